// Deleting, renaming, optimising, copying and emptying whole tables through
// the record cursor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/cursor/FailingRenameFile.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::FileBytes;
using belvane::testing::FolderFiles;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;
using testing::MessageOf;
using testing::TFailingRenameFile;

// Field numbers are one-based and follow the order of Fields in ShopStructure. They serve both as
// positions for the cursor calls and as key fields of the indexes, so moving a field there means
// changing these too. The read-only test writes the number of Code as a plain 2 in its key.
constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kSerial = 3;
constexpr std::int16_t kMemo = 4;

#if BELVANE_ADDRESS_SANITIZER
// Both lengths must be multiples of 5, because the optimise test deletes each fifth record and
// expects exactly kRecords * 4 / 5 to remain: 200 of 250, or 800 of 1000. They must also stay
// below 10007, where NameOf would begin to repeat.
constexpr int kRecords = 250;  // the sanitizer build optimises a shorter table
#else
constexpr int kRecords = 1000;
#endif

// Name String(20), Code Integer (unique index ByCode), Serial an
// auto-increment field, Memo a memo BLOB in 64-byte blocks (46 usable), so
// that a value of a few hundred bytes takes a chain; ByName is not unique;
// the text index covers Name and Memo.
TTableStructure ShopStructure() {
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                      MakeField(kSerial, "Serial", dt::Integer, 0, 0, st::AutoInc),
                      MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
  // The first entry holds the place of the primary index, so ByCode and ByName are the two
  // secondary indexes the copy test counts. ByCode is unique, which obliges each test that appends
  // a record to pick a code not yet in the table.
  structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode}), MakeIndex("ByName", {kName}, false)};
  structure.TextIndex.KeyFields = {kName, kMemo};
  return structure;
}

TCharSet CharSetOf(const std::string& chars) {
  TCharSet set;
  // The cast keeps a character above 127 from arriving as a negative number where char is signed.
  for (char c : chars) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

// The tests depend on these values surviving a rewrite of the table: several expect a stop word
// count of exactly 3, and the emptying test compares the words in this order along with both
// character sets. Adding a word here means changing those counts.
TTextIndexSettings ShopWords() {
  TTextIndexSettings settings;
  settings.StopWords = std::vector<std::string>{"and", "or", "the"};
  settings.SpaceChars = CharSetOf(" .,;");
  settings.IncludeChars = CharSetOf("abcdefghijklmnopqrstuvwxyz0123456789-");
  return settings;
}

// Gives names whose order differs from the order of the codes, so that a walk by name cannot pass
// for one by code. Codes 1, 2 and 3 give N7919, N5831 and N3743. As 10007 is prime and does not
// divide 7919, codes from 0 to 10006 get distinct names, and sorting by name has one possible
// result.
std::string NameOf(int code) {
  char name[16];
  std::snprintf(name, sizeof name, "N%04d", (code * 7919) % 10007);
  return name;
}

// A value that does not repeat within a block, so a misplaced block shows.
std::string MemoOf(int code) {
  // Adds numbered words until the text reaches its least length, which varies with the code. Code
  // 3 asks for 150 + 3 * 20 = 210 bytes and stops at 215, which is five blocks of 46 usable bytes
  // with the last one partly filled.
  std::string text;
  for (int i = 0; text.size() < 150 + static_cast<std::size_t>(code % 7) * 20; ++i) {
    text += "word" + std::to_string(code) + "x" + std::to_string(i) + " ";
  }
  return text;
}

// One record as a test sees it.
struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  std::vector<std::uint8_t> Hash;
  std::string Name;
  std::int32_t Code = 0;
  std::int32_t Serial = 0;
  std::string Memo;
  // RecordNumber is left out on purpose: an optimise or a copy gives records new physical numbers
  // while the rest of their content must stay the same. Tests that care about the number compare
  // it separately.
  bool operator==(const TRow& other) const {
    return RecordID == other.RecordID && Hash == other.Hash && Name == other.Name && Code == other.Code &&
           Serial == other.Serial && Memo == other.Memo;
  }
};

// Sorts the names because a directory iterator gives them in no particular order. Subdirectories
// are listed as well, which the failed copy test uses when it puts a folder in the place of a BLOB
// file.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An engine, a session and the folder "Shop"; renames to the file named by
// FailRenameTo fail once. Configure sets the engine up before it starts.
struct TOpsShop {
  explicit TOpsShop(const std::string& path, const std::function<void(TDataEngine&)>& configure = {}) {
    // The factory has to be set before the engine starts, and it captures this, so the object must
    // stay at one address; the fixture therefore holds it by unique_ptr. The files work on
    // FailRenameTo itself rather than on a copy, which lets a test set the name later and see it
    // cleared once the rename has failed.
    engine.SetPhysicalFileFactory([this](TDataEngine& e, const std::string& name) -> std::unique_ptr<TBaseFile> {
      return std::make_unique<TFailingRenameFile>(e, name, FailRenameTo);
    });
    if (configure) configure(engine);
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }

  // Declared before the engine so that it is destroyed after it, since files made by the engine's
  // factory refer to this string.
  std::string FailRenameTo;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

class CursorTableOpsTest : public ::testing::Test {
 protected:
  // Dir is declared before Shop, so the folder exists when the engine starts in it and outlives
  // the engine at the end. Each test begins with an empty table.
  CursorTableOpsTest() : Shop(std::make_unique<TOpsShop>(Dir.Path().string())) {
    TTableStructure structure = ShopStructure();
    CreateTableFiles(*Shop->folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, ShopWords(), {});
  }

  // Returns a cursor that is not yet open, as optimising, renaming and deleting require. The table
  // was created as "t" and is asked for as "T" here: names match in any letter case, the files on
  // disk are in lower case, and error messages show the name as the cursor was given it.
  std::unique_ptr<TDataCursor> NewCursor(TDataDirectory* folder = nullptr, const std::string& name = "T") {
    auto cursor = std::make_unique<TDataCursor>(folder == nullptr ? *Shop->folder : *folder);
    cursor->SetTableName(name);
    return cursor;
  }

  // Appends count records (codes 0 .. count - 1, every tenth with a memo),
  // then deletes every record whose code is a multiple of deleteEvery.
  void Fill(int count, int deleteEvery = 0) {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    for (int code = 0; code < count; ++code) {
      std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
      const std::string name = NameOf(code);
      cursor->SetFieldValue(kName, image, false, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
      std::uint8_t value[4];
      WriteI32LE(value, code);
      cursor->SetFieldValue(kCode, image, false, false, value);
      // Codes 3, 13, 23 and so on get a memo. None of them is a multiple of 5, so the optimise
      // test, which deletes by fives, keeps all its memos and has to carry each chain over.
      if (code % 10 == 3) {
        const std::string memo = MemoOf(code);
        // The BLOB is opened and written against the image before the append, because the image
        // carries the field's link to its BLOB into the stored record.
        cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                        reinterpret_cast<const std::uint8_t*>(memo.data()));
      }
      cursor->AppendRecord(image.data());
    }
    if (deleteEvery > 0) {
      std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == ReadOK) {
        // The stored value follows a one-byte null flag, hence the + 1. Code 0 is a multiple of
        // any number, so it goes whenever deleteEvery is set: Fill(12, 4) removes codes 0, 4 and 8
        // and leaves 9 records, and Fill(30, 7) removes 0, 7, 14, 21 and 28 and leaves 25.
        if (ReadI32LE(record.data() + cursor->GetFieldDesc(kCode).Offset + 1) % deleteEvery == 0) {
          cursor->DeleteRecord(record.data(), false);
        }
      }
    }
    cursor->Close();
  }

  // The record must be the one the cursor fetched last, because the physical number is asked of
  // the cursor while the rest is taken from the bytes.
  static TRow RowOf(TDataCursor& cursor, std::vector<std::uint8_t>& record) {
    TRow row;
    row.RecordNumber = cursor.GetRecordNumber();
    row.RecordID = ReadI32LE(record.data() + RecordIDOffset);
    row.Hash.assign(record.begin() + RecordHashOffset, record.begin() + RecordHashOffset + RecordHashSize);
    char name[22] = {};
    // GetFieldValue returns true for a null field, so a null name leaves the row's Name empty.
    // ReadStoredBlob below works the other way round and returns true when there is a value; a
    // null memo and an empty one therefore look alike in a TRow.
    if (!cursor.GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name))) row.Name = name;
    std::uint8_t value[4] = {};
    cursor.GetFieldValue(kCode, record, value);
    row.Code = ReadI32LE(value);
    cursor.GetFieldValue(kSerial, record, value);
    row.Serial = ReadI32LE(value);
    std::vector<std::uint8_t> memo;
    if (cursor.ReadStoredBlob(cursor.GetFieldDesc(kMemo), record, memo)) row.Memo.assign(memo.begin(), memo.end());
    return row;
  }

  // The records a cursor sees, in its order.
  static std::vector<TRow> Rows(TDataCursor& cursor) {
    // Starts from the beginning whatever the cursor's position, and leaves the cursor past its
    // last record. The index and the filter in force on the cursor decide which rows come and in
    // what order.
    std::vector<TRow> rows;
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) rows.push_back(RowOf(cursor, record));
    return rows;
  }

  // The records of a table, in natural order.
  std::vector<TRow> TableRows(const std::string& name = "T", TDataDirectory* folder = nullptr) {
    // The cursor lives just for this call, so the table is free again when the rows are returned.
    // The tests count on that, as an optimise, rename or delete is refused while another cursor
    // has the table open.
    auto cursor = NewCursor(folder, name);
    cursor->Open({.NaturalOrderOnOpen = true});
    return Rows(*cursor);
  }

  TDataHeader Header(const std::string& name = "T") { return NewCursor(nullptr, name)->ReadTableHeader(); }

  TempDir Dir;
  std::unique_ptr<TOpsShop> Shop;
};

std::vector<TRow> SortedByCode(std::vector<TRow> rows) {
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Code < b.Code; });
  return rows;
}

// ---- Optimise -------------------------------------------------------------------------

TEST_F(CursorTableOpsTest, OptimiseRewritesTheLiveRecordsInIndexOrderKeepingTheirIdentities) {
  Fill(kRecords, 5);
  // Sorted by code because the optimise below goes by the ByCode index, so before[i] is the record
  // expected in slot i + 1. The header is taken now as well, since its counters are to survive
  // both passes.
  const std::vector<TRow> before = SortedByCode(TableRows());
  const TDataHeader header = Header();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kRecords * 4 / 5));

  // The keeping pass runs first and the discarding pass then optimises its result. The order by
  // code does not change between them, so the same list serves as the expectation for both.
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "old files discarded" : "old files kept");
    auto cursor = NewCursor();
    std::vector<std::uint16_t> reported;
    cursor->SetProgressCallback(&reported, [](void* data, std::uint16_t percent) {
      static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
    });
    EXPECT_EQ(cursor->OptimizeTable("bycode", discard), kRecords * 4 / 5);
    EXPECT_FALSE(cursor->IsOpen());
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
    // The closing report of 100 must come once: a caller that takes it as the end of the work
    // would otherwise see the work end twice.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), 100), 1);

    // Physical records 1 .. 800 in code order, each the record it was.
    const std::vector<TRow> after = TableRows();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].RecordNumber, static_cast<std::int32_t>(i + 1));
      EXPECT_EQ(after[i], before[i]) << "code " << before[i].Code;
    }
    const TDataHeader optimised = Header();
    EXPECT_EQ(optimised.NextRecordNumber, static_cast<std::int32_t>(after.size() + 1));
    EXPECT_EQ(optimised.RecordCount, static_cast<std::int32_t>(after.size()));
    // The counters are compared with the old header and not with the record count. With 1000
    // records, 800 remain, yet the last RecordID stays at 1000; a counter begun again at 800 would
    // hand out RecordIDs that live records hold.
    EXPECT_EQ(optimised.LastRecordID, header.LastRecordID);
    EXPECT_EQ(optimised.LastAutoIncValue, header.LastAutoIncValue);

    // Every index of the new files serves.
    auto reader = NewCursor();
    reader->Open();
    // Reading by name goes through an index other than the one that ordered the copy, so a
    // secondary index left empty or stale would show as missing or unsorted rows.
    reader->SetIndexName("ByName");
    std::vector<TRow> byName = Rows(*reader);
    ASSERT_EQ(byName.size(), before.size());
    EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end(),
                               [](const TRow& a, const TRow& b) { return a.Name < b.Name; }));
    EXPECT_EQ(reader->GetTextIndexParams().GetStopWords().Count(), 3);
    reader->Close();

    const std::vector<std::string> expected =
        discard ? std::vector<std::string>{"t.blb", "t.dat", "t.idx", "tarn.lck"}
                : std::vector<std::string>{"t.bbk", "t.blb", "t.dat", "t.dbk", "t.ibk", "t.idx", "tarn.lck"};
    EXPECT_EQ(FileNames(Dir.Path()), expected);
    // Clears the backups of the keeping pass, because the exact listing of the discarding pass has
    // no room for them. After the discarding pass there is nothing to remove, and fs::remove
    // reports a missing file by returning false without an error.
    for (const char* backup : {"t.dbk", "t.ibk", "t.bbk"}) fs::remove(Dir.Path() / backup);
  }

  // The next record continues the old numbering.
  auto cursor = NewCursor();
  cursor->Open();
  std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
  std::uint8_t code[4];
  // Live codes run below kRecords, so 5 * kRecords cannot collide in the unique ByCode index.
  WriteI32LE(code, 5 * kRecords);
  cursor->SetFieldValue(kCode, image, false, false, code);
  cursor->AppendRecord(image.data());
  EXPECT_EQ(ReadI32LE(cursor->CurrentRecord().data() + RecordIDOffset), header.LastRecordID + 1);
  std::uint8_t serial[4];
  ASSERT_FALSE(cursor->GetFieldValue(kSerial, cursor->CurrentRecord(), serial));
  EXPECT_EQ(ReadI32LE(serial), header.LastAutoIncValue + 1);
}

TEST_F(CursorTableOpsTest, OptimiseKeepsTheOldBackupFilesOnlyWhenTheyAreReplaced) {
  Fill(12, 4);
  std::ofstream(Dir.Path() / "t.dbk") << "older backup";
  // Deleting codes 0, 4 and 8 of 12 leaves the 9 records both optimises report.
  EXPECT_EQ(NewCursor()->OptimizeTable("", true), 9);
  EXPECT_EQ(FileBytes(Dir.Path() / "t.dbk"), "older backup") << "a discarding optimise leaves older backups be";
  // Read between the two optimises, because the backup made by the second one must be the data
  // file as the first one left it, not the file that Fill wrote.
  const std::string data = FileBytes(Dir.Path() / "t.dat");
  Shop->session->SetForceBufferFlush(true);
  EXPECT_EQ(NewCursor()->OptimizeTable("", false), 9);
  EXPECT_EQ(FileBytes(Dir.Path() / "t.dbk"), data) << "a keeping optimise replaces them";
}

// A swap whose rename fails at any step leaves the table's files exactly
// as they were and nothing of the copy.
TEST_F(CursorTableOpsTest, AFailedSwapLeavesTheTableWhole) {
  Fill(40, 3);
  const std::vector<TRow> before = TableRows();
  // A map from file name to content, so one comparison finds changed bytes, a lost file and a
  // leftover of the copy alike.
  const auto files = FolderFiles(Dir.Path());
  struct TCase {
    const char* FailOn;
    bool Discard;
  };
  // The backup names t.dbk and t.bbk are paired with a keeping optimise, since a discarding one
  // makes no backups and the rename to fail would not happen. The three table files stand for
  // faults in the later renames that put the copy in place.
  for (const TCase& c : {TCase{"t.dat", true}, TCase{"t.idx", true}, TCase{"t.blb", false}, TCase{"t.dbk", false},
                         TCase{"t.bbk", false}}) {
    SCOPED_TRACE(c.FailOn);
    Shop->FailRenameTo = c.FailOn;
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->OptimizeTable("ByName", c.Discard); }), err::AccessDenied);
    // The name is cleared when the rename fails. Without this check a refusal with the same error
    // code from an earlier step would pass for a failed swap.
    EXPECT_TRUE(Shop->FailRenameTo.empty()) << "the rename was tried";
    EXPECT_EQ(FolderFiles(Dir.Path()), files);
    EXPECT_EQ(TableRows(), before);
  }
}

// A backup extension set to a table extension (in any letter case) makes
// the old files' kept names those of the table's own files: a keeping
// optimise would remove a table file as an older backup, then lose the
// copy too. It is refused before anything moves, on disk and in memory,
// and the table stays whole.
TEST_F(CursorTableOpsTest, AKeepingOptimiseWhoseBackupNameIsATableFileIsRefused) {
  Fill(50, 0);
  const std::vector<TRow> before = TableRows();
  const auto files = FolderFiles(Dir.Path());
  const struct {
    const char* What;
    std::function<void(TDataEngine&)> Configure;
  } cases[] = {
      {"data backups as data files", [](TDataEngine& e) { e.SetTableDataBackupExtension("dat"); }},
      {"in capitals", [](TDataEngine& e) { e.SetTableDataBackupExtension(".DAT"); }},
      {"index backups as BLOB files", [](TDataEngine& e) { e.SetTableIndexBackupExtension(".blb"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The extensions have to be set before an engine starts, so each case needs a new one. The old
    // engine is destroyed first, so that two of them do not hold the folder at the same time.
    Shop.reset();
    Shop = std::make_unique<TOpsShop>(Dir.Path().string(), c.Configure);
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->OptimizeTable("ByName", false); }), err::AccessDenied);
    EXPECT_EQ(FolderFiles(Dir.Path()), files);
    EXPECT_EQ(TableRows(), before);
    // With these arguments the repair only checks the table, and true means it found no damage.
    EXPECT_TRUE(NewCursor()->RepairTable(true, false));

    auto source = NewCursor();
    source->Open({.NaturalOrderOnOpen = true});
    // The same refusal is tested on a table in the in-memory database, where no file system stands
    // behind the names. The copy is made in natural order, so its rows can be compared directly
    // with the list taken at the start.
    source->CopyTable("Memory", "mem", true);
    source->Close();
    TDataDirectory& memory = Shop->session->OpenDataDirectory("Memory", "", false, false);
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor(&memory, "mem")->OptimizeTable("ByName", false); }), err::AccessDenied);
    EXPECT_EQ(TableRows("mem", &memory), before);
  }
}

TEST_F(CursorTableOpsTest, OptimiseThatReachesFewerRecordsThanCountedSwapsNothing) {
  Fill(30, 7);
  {
    // A header that counts one record more than the index holds.
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true});
    // After the deletions 25 records are left, and the header now claims 26. The optimise reaches
    // 25 through the index and must take the difference as damage: swapping in the short copy
    // could lose a record for good.
    cursor->GetTable().IncRecordCount();
    cursor->FlushBuffers({.Force = true, .DataHeaderChanged = true});
  }
  const auto files = FolderFiles(Dir.Path());
  EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->OptimizeTable("", true); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(FolderFiles(Dir.Path()), files);
}

// A header whose counters lag behind the records (a crash, an old
// repair): the copy's counters follow the highest values it holds, so the
// next record never repeats an identity.
TEST_F(CursorTableOpsTest, OptimiseAfterStaleCountersNeverRepeatsAnIdentity) {
  Fill(10, 0);
  {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true});
    // The ten records hold RecordIDs and serials 1 to 10, while the header now says 3 and 2. A
    // copy that took these counters over would give the next record RecordID 4, which is in use;
    // the expected result is 10 for both.
    cursor->GetTable().SetLastRecordID(3);
    cursor->GetTable().SetLastAutoIncValue(2);
    cursor->FlushBuffers({.Force = true, .DataHeaderChanged = true});
  }
  EXPECT_EQ(NewCursor()->OptimizeTable("", true), 10);
  const TDataHeader header = Header();
  EXPECT_EQ(header.LastRecordID, 10);
  EXPECT_EQ(header.LastAutoIncValue, 10);
}

// ---- Guards --------------------------------------------------------------------------

// A table whose data file may not be written (its write permission taken
// away) refuses every request that would change it, before any file moves.
TEST_F(CursorTableOpsTest, AReadOnlyTableRefusesEveryChangeAndTouchesNoFile) {
  Fill(10, 2);
  const auto files = FolderFiles(Dir.Path());
  fs::permissions(Dir.Path() / "t.dat", fs::perms::owner_read);
  struct TCase {
    const char* What;
    std::function<void(TDataCursor&)> Request;
  };
  TIndexDescriptor byCode;
  // A new name over an existing field makes a valid request, so the refusal can come from nothing
  // but the missing write permission.
  byCode.Name = "ByCode2";
  byCode.KeyFields[0] = 2;
  const std::vector<TCase> cases = {
      {"optimise", [](TDataCursor& c) { c.OptimizeTable("", true); }},
      {"empty", [](TDataCursor& c) { c.Open({.Exclusive = true}); c.EmptyTable(); }},
      {"add an index", [&](TDataCursor& c) { c.Open({.Exclusive = true}); c.AddSecondaryIndex(byCode, false); }},
      {"delete an index", [](TDataCursor& c) { c.Open({.Exclusive = true}); c.DeleteIndex("ByName"); }},
      {"repair", [](TDataCursor& c) { c.RepairTable(false, true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto cursor = NewCursor();
    // Opening is part of the request where the operation needs an open table, so the refusal
    // counts whether the open or the change itself raises it.
    EXPECT_EQ(ErrorCodeOf([&] { c.Request(*cursor); }), err::AccessDenied);
  }
  fs::permissions(Dir.Path() / "t.dat", fs::perms::owner_read | fs::perms::owner_write);
  // Comparing file by file names the one that was written. The loop sees files that are new or
  // changed, and the size check after it catches a file that has vanished.
  for (const auto& [name, bytes] : FolderFiles(Dir.Path())) {
    EXPECT_TRUE(files.count(name) != 0 && files.at(name) == bytes) << name << " was written";
  }
  EXPECT_EQ(FolderFiles(Dir.Path()).size(), files.size());
}

TEST_F(CursorTableOpsTest, RefusedRequestsTouchNoFile) {
  Fill(10, 0);
  {
    TTableStructure structure = ShopStructure();
    // The session needs the password while the table is created. It is taken away again
    // afterwards, so the requests on "locked" run into the password check.
    Shop->session->AddPassword("secret");
    CreateTableFiles(*Shop->folder, "locked", {.Encrypted = true, .Password = "secret", .IndexPageSize = 1024},
                     structure, {}, {});
  }
  // From here on the session knows no password and declines to give one.
  Shop->session->DeleteAllPasswords();
  Shop->session->SetOnPassword([](TDataSession&) { return false; });
  // This cursor plays two parts. Requests made on it directly fail because it is itself open, with
  // TableInUse; requests from a fresh cursor fail because of it, with AccessDenied.
  auto openHere = NewCursor();
  openHere->Open();

  struct TCase {
    const char* What;
    std::function<void()> Request;
    int Code;
    const char* Message;
  };
  const auto onOther = [&](const std::string& table) { return NewCursor(nullptr, table); };
  const std::vector<TCase> cases = {
      {"delete of an open cursor", [&] { openHere->DeleteTable(); }, err::TableInUse,
       "The table 'T' is already in use"},
      {"rename of an open cursor", [&] { openHere->RenameTable("u"); }, err::TableInUse,
       "The table 'T' is already in use"},
      {"optimise of an open cursor", [&] { openHere->OptimizeTable("", true); }, err::TableInUse,
       "The table 'T' is already in use"},
      {"delete of a table another cursor uses", [&] { NewCursor()->DeleteTable(); }, err::AccessDenied,
       "Access denied to table or backup file"},
      {"rename of a table another cursor uses", [&] { NewCursor()->RenameTable("u"); }, err::AccessDenied,
       "Access denied to table or backup file"},
      {"optimise of a table another cursor uses", [&] { NewCursor()->OptimizeTable("", true); }, err::AccessDenied,
       "Access denied to table or backup file"},
      {"delete of an encrypted table", [&] { onOther("locked")->DeleteTable(); }, err::PasswordRequired,
       "Insufficient rights to the table 'locked', a password is required"},
      {"rename of an encrypted table", [&] { onOther("locked")->RenameTable("u"); }, err::PasswordRequired,
       "Insufficient rights to the table 'locked', a password is required"},
      {"optimise of an encrypted table", [&] { onOther("locked")->OptimizeTable("", true); }, err::PasswordRequired,
       "Insufficient rights to the table 'locked', a password is required"},
      {"delete of a missing table", [&] { onOther("none")->DeleteTable(); }, err::FileNotFound, "none"},
  };
  const auto files = FolderFiles(Dir.Path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ErrorCodeOf(c.Request), c.Code);
    // Each request runs twice, once for its code and once for its message. That works because a
    // refused request changes nothing, so the second run meets the same state as the first.
    EXPECT_THAT(MessageOf(c.Request), ::testing::HasSubstr(c.Message));
    EXPECT_EQ(FolderFiles(Dir.Path()), files);
  }
}

TEST_F(CursorTableOpsTest, ATableAnotherProcessHasOpenIsNeitherRenamedNorDeleted) {
  Fill(5, 0);
  belvane::testing::THoldingChild child([&] {
    // Both are held, the table open, until the child exits.
    auto* other = new TOpsShop(Dir.Path().string());
    auto* cursor = new TDataCursor(*other->folder);
    cursor->SetTableName("t");
    cursor->Open();
    return 0;
  });
  // The parent waits for the child's result, so the table is known to be open in the other process
  // before the first request is made.
  ASSERT_EQ(child.SetupResult(), 0);
  const auto files = FolderFiles(Dir.Path());
  EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->RenameTable("u"); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->DeleteTable(); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->OptimizeTable("", false); }), err::AccessDenied);
  EXPECT_EQ(FolderFiles(Dir.Path()), files);
}

// ---- Delete and rename ------------------------------------------------------------------

TEST_F(CursorTableOpsTest, DeleteAndRenameMoveEveryFileOfTheTable) {
  Fill(20, 0);
  const std::vector<TRow> before = TableRows();
  // A name another table's file holds is refused with every file in place.
  std::ofstream(Dir.Path() / "taken.idx") << "not ours";
  const auto files = FolderFiles(Dir.Path());
  EXPECT_EQ(ErrorCodeOf([&] { NewCursor()->RenameTable("taken"); }), err::AccessDenied);
  EXPECT_EQ(FolderFiles(Dir.Path()), files);
  fs::remove(Dir.Path() / "taken.idx");

  NewCursor()->RenameTable("renamed");
  EXPECT_EQ(FileNames(Dir.Path()), (std::vector<std::string>{"renamed.blb", "renamed.dat", "renamed.idx",
                                                             "tarn.lck"}));
  EXPECT_EQ(TableRows("renamed"), before);
  NewCursor(nullptr, "Renamed")->DeleteTable();
  EXPECT_EQ(FileNames(Dir.Path()), std::vector<std::string>{"tarn.lck"});
}

// ---- Copy -----------------------------------------------------------------------------

TEST_F(CursorTableOpsTest, ACopyHoldsTheVisibleRecordsInTheCursorsOrder) {
  Fill(60, 0);
  const std::vector<TRow> all = TableRows();
  auto source = NewCursor();
  source->Open();
  source->SetIndexName("ByName");
  const std::int32_t codeOffset = source->GetFieldDesc(kCode).Offset;
  TAddFilterOptions filter;
  filter.Callback = [codeOffset](void*, std::uint16_t, const std::uint8_t* record, std::int32_t) {
    // The offset points at the null flag, so the value begins one byte later. Of codes 0 to 59
    // this lets 20 through.
    return ReadI32LE(record + codeOffset + 1) % 3 == 0;
  };
  source->ActivateFilter(&source->AddFilter(filter));
  source->SetToBegin();
  // Moves off the beginning, so that a copy which left the source at either end of its order would
  // be noticed.
  source->MoveBy(4);
  const std::int32_t standing = source->GetRecordNumber();

  const TempDir elsewhere;
  // The closing slash and the capital letter are deliberate: the path must still name the same
  // folder, and the table is found below as "copy".
  source->CopyTable(elsewhere.Path().string() + "/", "Copy", true);
  EXPECT_EQ(source->GetRecordNumber(), standing) << "the source stays where it was";

  std::vector<TRow> expected;
  for (const TRow& row : all) {
    if (row.Code % 3 == 0) expected.push_back(row);
  }
  std::sort(expected.begin(), expected.end(), [](const TRow& a, const TRow& b) { return a.Name < b.Name; });
  TDataDirectory& target = Shop->session->OpenDataDirectory("Elsewhere", elsewhere.Path().string(), false, false);
  const std::vector<TRow> copied = TableRows("copy", &target);
  ASSERT_EQ(copied.size(), expected.size());
  for (std::size_t i = 0; i < copied.size(); ++i) {
    EXPECT_EQ(copied[i], expected[i]) << i;
    EXPECT_EQ(copied[i].RecordNumber, static_cast<std::int32_t>(i + 1));
  }
  auto copy = NewCursor(&target, "copy");
  const TDataHeader header = copy->ReadTableHeader();
  // The copy takes the source's counters even though the filter hides records. The highest copied
  // code is 57 with RecordID 58, yet the copy's last RecordID is 60, like the source's.
  EXPECT_EQ(header.LastRecordID, Header().LastRecordID);
  EXPECT_EQ(header.LastAutoIncValue, Header().LastAutoIncValue);
  copy->Open();
  EXPECT_EQ(copy->GetSecondaryIndexCount(), 2);
  EXPECT_TRUE(copy->IndexExists("ByCode"));
  EXPECT_EQ(copy->GetIndexDesc(TextIndexNumber).KeyFields[1], kMemo);
  EXPECT_EQ(copy->GetTextIndexParams().GetStopWords().Count(), 3);
}

TEST_F(CursorTableOpsTest, ACopyWithoutIndexesHasOnlyTheRecordIDIndex) {
  Fill(15, 4);
  auto source = NewCursor();
  source->Open();
  source->CopyTable("", "bare", false);
  auto copy = NewCursor(nullptr, "bare");
  copy->Open();
  EXPECT_EQ(copy->GetSecondaryIndexCount(), 0);
  EXPECT_TRUE(copy->HasRecordIDPrimaryIndex());
  // A first key field of 0 means that the table has no text index.
  EXPECT_EQ(copy->GetIndexDesc(TextIndexNumber).KeyFields[0], 0);
  EXPECT_EQ(Rows(*copy), Rows(*source)) << "every record, in RecordID order";
}

TEST_F(CursorTableOpsTest, ACopyIntoTheInMemoryDatabaseReadsBackWhole) {
  Fill(25, 6);
  auto source = NewCursor();
  source->Open({.NaturalOrderOnOpen = true});
  source->CopyTable("Memory", "mem", true);
  TDataDirectory& memory = Shop->session->OpenDataDirectory("Memory", "", false, false);
  const std::vector<TRow> rows = Rows(*source);
  EXPECT_EQ(TableRows("mem", &memory), rows);

  // An optimise there copies and swaps inside the in-memory database.
  EXPECT_EQ(NewCursor(&memory, "mem")->OptimizeTable("ByName", false), static_cast<std::int32_t>(rows.size()));
  std::vector<TRow> byName = rows;
  // The rows were in natural order; an optimise by name must leave them in name order as the new
  // natural order, which is how TableRows reads them.
  std::stable_sort(byName.begin(), byName.end(), [](const TRow& a, const TRow& b) { return a.Name < b.Name; });
  EXPECT_EQ(TableRows("mem", &memory), byName);
}

TEST_F(CursorTableOpsTest, AFailedCopyRemovesWhatItWrote) {
  Fill(10, 0);
  auto source = NewCursor();
  source->Open();
  // The target is the source itself, which is in use: its creation fails.
  EXPECT_EQ(ErrorCodeOf([&] { source->CopyTable("", "t", true); }), err::AccessDenied);
  const TempDir elsewhere;
  // A folder with the name of the BLOB file makes its creation fail. The data and index files made
  // for the same table must be gone afterwards, while the folder, which the copy did not make,
  // stays.
  fs::create_directory(elsewhere.Path() / "copy.blb");  // the BLOB file cannot be made
  EXPECT_NE(ErrorCodeOf([&] { source->CopyTable(elsewhere.Path().string(), "copy", true); }), 0);
  EXPECT_EQ(FileNames(elsewhere.Path()), (std::vector<std::string>{"copy.blb", "tarn.lck"}));
}

TEST_F(CursorTableOpsTest, ACopyThatFailsPartWayRemovesItsTable) {
  Fill(30, 0);
  {
    // Every BLOB block past the header damaged: the first memo read fails.
    std::fstream blob(Dir.Path() / "t.blb", std::ios::binary | std::ios::in | std::ios::out);
    blob.seekp(0, std::ios::end);
    const std::streamoff size = blob.tellp();
    // The header is left intact so that the table still opens. The first memo belongs to code 3,
    // so the copy has passed codes 0 to 2 when it fails and there is a partly filled table to
    // remove. The enclosing block closes the stream, so the damage is on disk before the cursor
    // opens.
    blob.seekp(TableFileHeaderSize);
    blob << std::string(static_cast<std::size_t>(size - TableFileHeaderSize), '\xEE');
  }
  auto source = NewCursor();
  source->Open({.NaturalOrderOnOpen = true});
  const TempDir elsewhere;
  EXPECT_NE(ErrorCodeOf([&] { source->CopyTable(elsewhere.Path().string(), "copy", true); }), 0);
  EXPECT_EQ(FileNames(elsewhere.Path()), std::vector<std::string>{"tarn.lck"});
}

// ---- Empty ------------------------------------------------------------------------------

TEST_F(CursorTableOpsTest, EmptyingKeepsTheTextIndexParameters) {
  Fill(30, 0);
  auto cursor = NewCursor();
  EXPECT_EQ(ErrorCodeOf([&] {
              // The open itself succeeds without exclusive use; it is EmptyTable that refuses. The
              // cursor is therefore still open and must be closed before it can be opened
              // exclusively.
              cursor->Open();
              cursor->EmptyTable();
            }),
            err::MustBeExclusive);
  cursor->Close();
  cursor->Open({.Exclusive = true});
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_TRUE(cursor->AtEOF());
  cursor->Close();

  // The BLOB file shrinks to its bare header, so emptying gives the space of the memos back and
  // does not merely unlink them.
  EXPECT_EQ(fs::file_size(Dir.Path() / "t.blb"), static_cast<std::uintmax_t>(TableFileHeaderSize));
  cursor->Open();
  const TTextIndexParams& params = cursor->GetTextIndexParams();
  const TTextIndexSettings words = ShopWords();
  ASSERT_EQ(params.GetStopWords().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(params.GetStopWords().Strings(i), (*words.StopWords)[i]);
  EXPECT_EQ(params.GetSpaceChars(), words.SpaceChars);
  EXPECT_EQ(params.GetIncludeChars(), words.IncludeChars);
  EXPECT_TRUE(Rows(*cursor).empty());
}

// ---- Moves across file systems ----------------------------------------------------------

TEST_F(CursorTableOpsTest, AMoveToAnotherFileSystemCopiesEveryFileWhole) {
  struct stat here {};
  struct stat shm {};
  // A rename within one file system needs no copying, so the test has a meaning only when the two
  // folders lie on different devices.
  if (::stat(Dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  Fill(20, 0);
  const auto files = FolderFiles(Dir.Path());
  // A writable array, because mkdtemp replaces the closing X characters in place with the name it
  // made.
  char pattern[] = "/dev/shm/belvane-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path target = pattern;
  {
    TDataDirectory& folder = Shop->session->OpenDataDirectory("Other", target.string(), false, false);
    NewCursor()->MoveTableTo(folder, "moved");
    const auto moved = FolderFiles(target);
    EXPECT_EQ(FileNames(target), (std::vector<std::string>{"moved.blb", "moved.dat", "moved.idx", "tarn.lck"}));
    // The files are compared byte for byte under their new names, and the old folder must keep
    // nothing but the lock file: the originals go once the copies are made.
    EXPECT_EQ(moved.at("moved.dat"), files.at("t.dat"));
    EXPECT_EQ(moved.at("moved.idx"), files.at("t.idx"));
    EXPECT_EQ(moved.at("moved.blb"), files.at("t.blb"));
    EXPECT_EQ(FileNames(Dir.Path()), std::vector<std::string>{"tarn.lck"});
  }
  fs::remove_all(target);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
