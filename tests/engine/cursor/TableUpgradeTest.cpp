// The upgrade of tables written in the older file formats, from fixtures
// laid out byte by byte, and the header of a closed older table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/FormatSettings.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableFileFormat.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"
#include "tests/engine/cursor/LegacyTableFixture.h"

namespace tarn {
namespace {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::LegacyBytes;
using testing::LegacyI32;
using testing::LegacyI64;
using testing::LegacyText;
using testing::TCursorShop;
using testing::TLegacyTableFixture;
using Bytes = std::vector<std::uint8_t>;
using TFileSet = std::map<std::string, Bytes>;

// Fields of the standard fixture, by position.
constexpr std::int32_t kName = 1, kPrice = 2, kQty = 3, kNotes = 4, kSeq = 5;

Bytes LongNote() {
  Bytes note(1200);
  for (std::size_t i = 0; i < note.size(); ++i) note[i] = static_cast<std::uint8_t>('a' + i % 26);
  return note;
}

// A price as the version stores it: a legacy number up to version 4, the
// stored BCD form after.
Bytes Price(std::uint8_t version, std::int64_t legacy, TCurrency value) {
  if (version <= 4) return LegacyI64(legacy);
  TStoredBCD bcd;
  CurrToStoredBCD(2, bcd, value);
  Bytes bytes(StoredBCDSize);
  bcd.StoreTo(bytes.data());
  return bytes;
}

// Name String(20), Price BCD(2), Qty Integer (the unique primary index),
// Notes memo, Seq auto-increment; records 1, 2 and 4 live (2 with a note
// of three blocks at the new size), 3 deleted and the head of the chain.
TLegacyTableFixture StandardTable(std::uint8_t version) {
  TLegacyTableFixture t(version);
  t.Fields = {{"Name", dt::String, st::None, 20},
              {"Price", dt::BCD, st::None, 0, 2},
              {"Qty", dt::Integer},
              {"Notes", dt::Blob, st::Memo},
              {"Seq", dt::Integer, st::AutoInc}};
  t.Indexes = {{"", {kQty}, true}, {"ByName", {kName}}};
  t.LastAutoIncValue = 4;
  t.BlobVersion = 40;
  t.FreeRecordHead = 3;
  t.Records = {
      {false, 0, 1, {LegacyText("Alpha", 20), Price(version, 123452, 1234500), LegacyI32(10), LegacyBytes("short note"), LegacyI32(1)}, {11}},
      {false, 0, 2, {LegacyText("Beta", 20), Price(version, -52, -500), LegacyI32(20), LongNote(), LegacyI32(2)}, {12}},
      {true, 0, 3, {}, {}},
      {false, 0, 4, {LegacyText("Gamma", 20), std::nullopt, LegacyI32(30), std::nullopt, std::nullopt}, {}},
  };
  return t;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class TableUpgradeTest : public ::testing::Test {
 protected:
  // Every file of the folder but the engine's lock file.
  TFileSet Files() const {
    TFileSet files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
      if (entry.path().extension() == ".lck") continue;
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
  }

  // Upgrades table T, collecting the log lines.
  void Upgrade(TCursorShop& shop) {
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    cursor.SetLogCallback(nullptr, [this](void*, const std::string& line) { Log.push_back(line); });
    cursor.UpgradeTable(false, true);
  }

  bool Logged(const std::string& line) const { return std::find(Log.begin(), Log.end(), line) != Log.end(); }

  TempDir Dir;
  std::vector<std::string> Log;
};

// The value of a memo field of the cursor's current record, read whole.
std::string NoteOf(TDataCursor& cursor, Bytes& record) {
  const std::uint32_t size = cursor.OpenBlob(kNotes, record);
  std::string text(size, '\0');
  EXPECT_EQ(cursor.GetBlob(kNotes, record, 0, static_cast<std::int32_t>(size), reinterpret_cast<std::uint8_t*>(text.data())),
            size);
  cursor.FreeBlob(kNotes, record);
  return text;
}

TEST_F(TableUpgradeTest, EveryOlderVersionComesOutWithItsRecordsAndBlobsWhole) {
  struct TCase {
    std::uint8_t Version;
    bool Encrypted;
  };
  for (const TCase c : {TCase{0, false}, TCase{1, false}, TCase{2, false}, TCase{3, false}, TCase{3, true},
                        TCase{4, false}, TCase{5, false}}) {
    SCOPED_TRACE(::testing::Message() << "version " << int{c.Version} << (c.Encrypted ? " encrypted" : ""));
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) std::filesystem::remove(entry.path());
    Log.clear();
    TLegacyTableFixture fixture = StandardTable(c.Version);
    fixture.Encrypted = c.Encrypted;
    fixture.Password = "Secret";
    fixture.Write(Dir.Path(), "t");
    const TFileSet before = Files();

    TCursorShop shop(Dir.Path().string());
    if (c.Encrypted) shop.session->AddPassword("Secret");
    Upgrade(shop);

    const TFileSet after = Files();
    EXPECT_EQ(after.at("t.dup"), before.at("t.dat"));
    EXPECT_EQ(after.at("t.iup"), before.at("t.idx"));
    EXPECT_EQ(after.at("t.bup"), before.at("t.blb"));
    EXPECT_EQ(after.size(), 6u) << "no temporary file is left";

    const std::string latest = " upgraded to latest table version 4.00";
    EXPECT_EQ(Log.front().rfind("Upgrade of table T to version 4.00 started at ", 0), 0u) << Log.front();
    for (const std::string& line : {"Field definitions of T" + latest, "4 records of T" + latest,
                                    "Index definitions of T" + latest, "BLOB header of T" + latest,
                                    "4 BLOB blocks of T" + latest}) {
      EXPECT_TRUE(Logged(line)) << line;
    }
    EXPECT_EQ(Log.back().rfind("Upgrade of table T to version 4.00 completed at ", 0), 0u) << Log.back();

    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    const TDataHeader header = cursor.ReadTableHeader();
    EXPECT_EQ(header.Version, TableFormatVersion);
    EXPECT_EQ(header.RecordCount, 3);
    EXPECT_EQ(header.NextRecordNumber, 5);
    EXPECT_EQ(header.LastRecordID, 4);
    EXPECT_EQ(header.BlobBlockSize, 504) << "500 rounded up to a multiple of 8";
    EXPECT_EQ(header.IndexPageSize, 4096);
    EXPECT_EQ(header.RecordSize % 8, 0);
    EXPECT_EQ(header.Description, "Older table");
    EXPECT_EQ(header.Encrypted, c.Encrypted);

    // The primary index (Qty) is filled and orders the records.
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    Bytes record(cursor.GetRecordSize());
    const std::vector<std::string> names = {"Alpha", "Beta", "Gamma"};
    const std::vector<std::int32_t> quantities = {10, 20, 30};
    const std::vector<TCurrency> prices = {1234500, -500};
    const std::vector<std::int32_t> stamps = c.Version <= 3 ? std::vector<std::int32_t>{1, 2} : std::vector<std::int32_t>{11, 12};
    std::size_t i = 0;
    for (cursor.SetToBegin(); cursor.GetNextRecord(record.data()) == ReadOK; ++i) {
      ASSERT_LT(i, names.size());
      Bytes value(64, 0);
      ASSERT_FALSE(cursor.GetFieldValue(kName, record, value.data()));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), names[i]);
      ASSERT_FALSE(cursor.GetFieldValue(kQty, record, value.data()));
      EXPECT_EQ(ReadI32LE(value.data()), quantities[i]);
      EXPECT_FALSE(cursor.GetFieldValue(kSeq, record)) << "auto-increment values are present";
      if (i < 2) {
        ASSERT_FALSE(cursor.GetFieldValue(kPrice, record, value.data()));
        TStoredBCD bcd;
        bcd.LoadFrom(value.data());
        EXPECT_EQ(StoredBCDToCurr(bcd), prices[i]);
        const Bytes longNote = LongNote();
        EXPECT_EQ(NoteOf(cursor, record), i == 0 ? "short note" : std::string(longNote.begin(), longNote.end()));
        EXPECT_EQ(cursor.GetBlobVersionStamp(kNotes, record), stamps[i]);
      } else {
        EXPECT_TRUE(cursor.GetFieldValue(kPrice, record));
        EXPECT_TRUE(cursor.GetFieldValue(kNotes, record));
      }
    }
    EXPECT_EQ(i, 3u);
    // The secondary index holds every record too.
    cursor.SetIndexName("ByName");
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
    EXPECT_EQ(ReadI32LE(record.data() + RecordIDOffset), 1);
    cursor.Close();

    // The deleted slot is the first a new record takes.
    cursor.Open();
    Bytes fresh(cursor.GetRecordSize(), 0);
    cursor.SetFieldValue(kQty, fresh, false, false, LegacyI32(40).data());
    cursor.AppendRecord(fresh.data());
    EXPECT_EQ(ReadI32LE(fresh.data() + RecordLinkOffset), 3);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
    EXPECT_EQ(ReadI32LE(record.data() + RecordIDOffset), 5) << "no RecordID is handed out twice";
  }
}

}  // namespace
}  // namespace tarn
