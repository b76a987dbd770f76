// A swap marker beside a table that is not one (damaged bytes, or names of
// files outside the table's set) says nothing of which files are the table.
// When the table's own files open and verify as a table and no swap's aside
// file lies beside them, nothing can have moved: the open sets it aside,
// renamed and never removed, and so does a repair, which says so in its
// log; every record is then there with its values and a second verify is
// clean. Where the files are not a whole table, or a swap's aside files lie
// beside them, the open and the repair refuse it and change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableSwapMarker.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/NameCodeImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;
using testing::MessageOf;
using ::testing::Contains;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kMemo = 3;
constexpr std::int32_t kRecords = 10;

std::string NameOf(std::int32_t code) { return "Lily" + std::to_string(code); }

std::string MemoOf(std::int32_t code) {
  std::string text;
  for (int i = 0; text.size() < 150 + static_cast<std::size_t>(code) * 13; ++i) {
    text += "m" + std::to_string(code) + "." + std::to_string(i) + " ";
  }
  return text;
}

struct TRow {
  std::int32_t RecordID = 0;
  std::string Name;
  std::int32_t Code = 0;
  std::string Memo;
  bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
  return out << "{id " << row.RecordID << " " << row.Name << " " << row.Code << " memo " << row.Memo.size() << "}";
}

// The rows the test wrote, as every read must find them.
std::vector<TRow> Written() {
  std::vector<TRow> rows;
  for (std::int32_t code = 1; code <= kRecords; ++code) rows.push_back({code, NameOf(code), code, MemoOf(code)});
  return rows;
}

std::string Bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every file of the folder but the lock file, by name.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == "tarn.lck") continue;
    files[entry.path().filename().string()] = FileBytes(entry.path());
  }
  return files;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A plan as the rebuild of t's index file writes it, with its digest.
TSwapPlan RebuildPlan() {
  TSwapPlan plan;
  plan.Step = TSwapStep::Swapping;
  plan.Kinds[1] = {.Table = "t.idx", .Copy = "t.inw", .Aside = "t.isw"};
  return plan;
}

struct TRun {
  bool Result = false;
  int Error = 0;
  std::vector<std::string> Lines;
};

// Table t: Name String(20), Code Integer (index ByCode), Memo; records 1 to
// 10, record n with code n and a memo of its own.
class RepairSwapMarkerTest : public ::testing::Test {
 protected:
  RepairSwapMarkerTest() {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    session->SetLockRetryCount(1);
    session->SetLockWaitTime(1);
    folder = &session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    TTableStructure structure;
    structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                        MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
    structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode})};
    CreateTableFiles(*folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true});
    for (const TRow& row : Written()) {
      std::vector<std::uint8_t> image = testing::NameCodeImage(*cursor, kName, row.Name, kCode, row.Code);
      cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
      cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(row.Memo.size()),
                      reinterpret_cast<const std::uint8_t*>(row.Memo.data()));
      cursor->AppendRecord(image.data());
    }
    cursor->Close();
  }

  std::unique_ptr<TDataCursor> NewCursor() {
    auto cursor = std::make_unique<TDataCursor>(*folder);
    cursor->SetTableName("t");
    return cursor;
  }

  // Every record through the index given ("" natural order), memos whole.
  std::vector<TRow> Rows(const std::string& index = "") {
    auto cursor = NewCursor();
    cursor->Open({.NaturalOrderOnOpen = index.empty()});
    if (!index.empty()) cursor->SetIndexName(index);
    std::vector<TRow> rows;
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      TRow row;
      row.RecordID = ReadI32LE(record.data() + RecordIDOffset);
      char name[22] = {};
      if (!cursor->GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name))) row.Name = name;
      std::uint8_t value[4] = {};
      cursor->GetFieldValue(kCode, record, value);
      row.Code = ReadI32LE(value);
      std::vector<std::uint8_t> memo;
      if (cursor->ReadStoredBlob(cursor->GetFieldDesc(kMemo), record, memo)) row.Memo = Bytes(memo);
      rows.push_back(row);
    }
    return rows;
  }

  TRun Run(bool verifyOnly) {
    auto cursor = NewCursor();
    TRun run;
    cursor->SetLogCallback(&run.Lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    run.Error = ErrorCodeOf([&] { run.Result = cursor->RepairTable(verifyOnly, false); });
    return run;
  }

  fs::path PathOf(const std::string& name) const { return Dir.Path() / name; }

  TempDir Dir;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

TEST_F(RepairSwapMarkerTest, RepairSetsAMarkerThatIsNotOneAsideAndKeepsEveryRecord) {
  const std::string good = Bytes(EncodeSwapPlan(RebuildPlan()));
  TSwapPlan foreign = RebuildPlan();
  foreign.Kinds[0].Aside = "u.dat";
  const struct {
    const char* What;
    std::string Marker;
  } cases[] = {
      {"garbage", "no marker at all, only some bytes"},
      {"a flipped digest", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 0x01)},
      {"names outside the table's set", Bytes(EncodeSwapPlan(foreign))},
  };
  std::map<std::string, std::string> setAside;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(PathOf("t.swp"), c.Marker);
    // Each marker set aside takes a name of its own: none is overwritten.
    const std::string name = "t.swp.bad" + (setAside.empty() ? std::string() : std::to_string(setAside.size() + 1));
    const TRun repair = Run(false);
    EXPECT_EQ(repair.Error, 0);
    EXPECT_FALSE(repair.Result);
    EXPECT_THAT(repair.Lines, Contains("Invalid swap marker t.swp for table t set aside as " + name + ", error fixed"));
    setAside[name] = c.Marker;
    EXPECT_FALSE(fs::exists(PathOf("t.swp")));
    for (const auto& [kept, bytes] : setAside) EXPECT_EQ(FileBytes(PathOf(kept)), bytes) << kept;

    EXPECT_EQ(Rows(), Written());
    EXPECT_EQ(Rows("ByCode"), Written());
    const TRun again = Run(true);
    EXPECT_EQ(again.Error, 0);
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Lines);
  }
}

// The open does the same before a user ever asks for a repair: nothing can
// have moved beside a whole table with no file aside, so the marker is set
// aside and the table reads, every other file as it was.
TEST_F(RepairSwapMarkerTest, AnOpenSetsAMarkerThatIsNotOneAsideBesideAWholeTable) {
  const std::string good = Bytes(EncodeSwapPlan(RebuildPlan()));
  for (const std::string& marker : {std::string("no marker at all, only some bytes"),
                                    good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 0x01)}) {
    WriteFile(PathOf("t.swp"), marker);
    std::map<std::string, std::string> expected = FolderFiles(Dir.Path());
    expected.erase("t.swp");
    expected["t.swp.bad"] = marker;
    EXPECT_EQ(Rows(), Written());
    EXPECT_EQ(FolderFiles(Dir.Path()), expected);
    fs::remove(PathOf("t.swp.bad"));
  }
}

// A marker whose first step a power cut stopped before it reached the disk
// whole (zeros where its length reached the disk, a record cut short) says
// no step had begun: the open removes it, and verify and repair find the
// table sound.
TEST_F(RepairSwapMarkerTest, AMarkerCutShortBeforeItsFirstStepIsRemoved) {
  const std::string good = Bytes(EncodeSwapPlan(RebuildPlan()));
  for (const std::string& marker : {good.substr(0, 20), std::string(4096, '\0'), std::string(41, '\0')}) {
    const std::map<std::string, std::string> before = FolderFiles(Dir.Path());
    WriteFile(PathOf("t.swp"), marker);
    const TRun verify = Run(true);
    EXPECT_EQ(verify.Error, 0);
    EXPECT_TRUE(verify.Result) << ::testing::PrintToString(verify.Lines);
    EXPECT_EQ(FolderFiles(Dir.Path()), before);
    WriteFile(PathOf("t.swp"), marker);
    EXPECT_EQ(Rows("ByCode"), Written());
    EXPECT_EQ(FolderFiles(Dir.Path()), before);
  }
}

// Where the table's own files are no whole table, or a swap's aside files
// say it may be half swapped, the marker is all there is to tell: the
// repair refuses it as the open does and changes no file.
TEST_F(RepairSwapMarkerTest, RepairKeepsAMarkerThatIsNotOneWhereTheFilesAreNoWholeTable) {
  const std::map<std::string, std::string> table = FolderFiles(Dir.Path());
  const struct {
    const char* What;
    std::function<void()> Setup;
  } cases[] = {
      {"the index file aside", [&] { fs::rename(PathOf("t.idx"), PathOf("t.isw")); }},
      {"the data file missing", [&] { fs::remove(PathOf("t.dat")); }},
      {"an old file aside beside a whole set", [&] { WriteFile(PathOf("t.bsw"), table.at("t.blb")); }},
      {"a damaged BLOB file header", [&] { WriteFile(PathOf("t.blb"), "not a BLOB file"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    for (const auto& entry : fs::directory_iterator(Dir.Path())) {
      if (entry.path().filename() != "tarn.lck") fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : table) WriteFile(PathOf(name), bytes);
    c.Setup();
    WriteFile(PathOf("t.swp"), "no marker at all, only some bytes");
    const auto before = FolderFiles(Dir.Path());
    EXPECT_EQ(Run(false).Error, err::InvalidFile);
    EXPECT_EQ(FolderFiles(Dir.Path()), before);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
