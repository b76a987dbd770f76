// The counters the table files keep in their headers stay defined whatever
// value a damaged header hands them: change counters wrap to 1 after the
// largest integer, and the record count never steps past the integer range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableFilesSupport.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Plants extreme integers in the headers of closed table files, then opens the table and checks
// how the counters step. The fixture creates an empty table and closes it, so the tests start from
// sound files on disk. Each test edits the bytes while no engine has the files open, because an
// open table keeps its counters in memory and would not see the edit. Results are read from the
// open table and, for the change counters, from the file as well.
constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();

// Name String(10) at 25, Notes memo BLOB at 37.
TTableDefinition Ledger() {
  TTableDefinition definition;
  // Name starts at 25 and takes one flag byte, ten characters and one more byte of string storage,
  // 12 in all, which puts Notes at 37.
  definition.Fields = {testing::MakeField(1, "Name", dt::String, 10, 25),
                       testing::MakeField(2, "Notes", dt::Blob, 0, 37, st::Memo)};
  definition.IndexPageSize = 1024;
  definition.BlobBlockSize = 512;
  return definition;
}

// The calls must run in this order: the engine starts, then gives a session, and the session opens
// the directory. session and folder point to objects reached through engine, so they must not be
// used once the shop is gone.
struct TShop {
  explicit TShop(const std::string& path) {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  TDataTable& Open(bool verify) { return folder->OpenTable("ledger", "", verify, false, false, false, false, true); }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

class HeaderCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TShop shop(Path());
    TDataTable& table = shop.folder->CreateTable("ledger", MakeTableWriter(Ledger()), false);
    shop.folder->CloseTable(table, false, false, false, false);
  }

  std::string Path() const { return dir.Path().string(); }
  std::string FileOf(const char* extension) const { return dir.File(std::string("ledger") + extension); }

  std::int32_t ReadI32At(const char* extension, std::size_t offset) const {
    return ReadI32LE(ReadWholeFile(FileOf(extension)).data() + offset);
  }
  // Reads the whole file, changes four bytes and writes it all back, so the other header fields
  // keep their values.
  void WriteI32At(const char* extension, std::size_t offset, std::int32_t value) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(FileOf(extension));
    WriteI32LE(bytes.data() + offset, value);
    WriteWholeFile(FileOf(extension), bytes);
  }

  TempDir dir;
};

struct TCounterFile {
  TTableFileKind kind;
  const char* extension;
};
const TCounterFile kCounterFiles[] = {
    {TTableFileKind::Data, ".dat"}, {TTableFileKind::Index, ".idx"}, {TTableFileKind::Blob, ".blb"}};

TEST_F(HeaderCountersTest, ChangeCountersWrapToOneAfterTheLargestInteger) {
  // A forced write of every header.
  for (const TCounterFile& f : kCounterFiles) WriteI32At(f.extension, 0, kLargest);
  {
    TShop shop(Path());
    TDataTable& table = shop.Open(true);
    // Nothing in the table has changed, so the counters move only because the write is forced.
    // Each goes from 2,147,483,647 to 1, in memory and at offset 0 of its file.
    table.FlushBuffers(false, true, true, true, false);
    for (const TCounterFile& f : kCounterFiles) {
      EXPECT_EQ(table.File(f.kind).GetChangeCount(), 1) << f.extension;
      EXPECT_EQ(ReadI32At(f.extension, 0), 1) << f.extension;
    }
  }
  // Marking a header changed raises the counter too; the write then raises
  // it once more.
  for (const TCounterFile& f : kCounterFiles) WriteI32At(f.extension, 0, kLargest);
  TShop shop(Path());
  TDataTable& table = shop.Open(true);
  table.MarkHeadersChanged(true, true, true);
  // Marking alone takes the counter from the largest integer to 1, before anything is written; the
  // flush below then stores 2.
  for (const TCounterFile& f : kCounterFiles) EXPECT_EQ(table.File(f.kind).GetChangeCount(), 1) << f.extension;
  table.FlushBuffers(false, false, false, false, false);
  for (const TCounterFile& f : kCounterFiles) EXPECT_EQ(ReadI32At(f.extension, 0), 2) << f.extension;
}

TEST_F(HeaderCountersTest, AnUnverifiedOpenKeepsARecordCountTheFileCannotHoldWithinTheIntegerRange) {
  // Repair opens without verifying and recounts; until then the count
  // steps no further than the integer range allows.
  struct Case {
    std::int32_t stored;
    std::int32_t afterIncrement;
    std::int32_t afterDecrement;
  };
  // The largest count stays put on an increment and drops to 2,147,483,646 on a decrement. The
  // smallest rises to -2,147,483,647 on an increment and stays put on a decrement.
  for (const Case& c : {Case{kLargest, kLargest, kLargest - 1}, Case{kSmallest, kSmallest + 1, kSmallest}}) {
    WriteI32At(".dat", 41, c.stored);
    {
      TShop shop(Path());
      // The checked open refuses the count, and the same shop must still be able to open the table
      // unchecked on the next line.
      EXPECT_EQ(testing::ErrorCodeOf([&] { shop.Open(true); }), err::HeaderCorrupt) << c.stored;
      TDataTable& table = shop.Open(false);
      ASSERT_EQ(table.GetRecordCount(), c.stored);
      table.IncRecordCount();
      EXPECT_EQ(table.GetRecordCount(), c.afterIncrement) << c.stored;
    }
    // The value is planted again so that the decrement starts from the stored count, whatever the
    // first shop left in the file.
    WriteI32At(".dat", 41, c.stored);
    TShop shop(Path());
    TDataTable& table = shop.Open(false);
    table.DecRecordCount();
    EXPECT_EQ(table.GetRecordCount(), c.afterDecrement) << c.stored;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
