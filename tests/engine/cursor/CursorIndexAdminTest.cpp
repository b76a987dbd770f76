// Adding indexes to a table that holds records, and deleting them: what a
// build that stops leaves (the index file byte for byte, every record), what
// the data-lost routine is asked and what its answers remove, and what a
// deleted index gives back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"
#include "engine/storage/DataEngine.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MessageOf;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kMemo = 3;

// Name String(20), Code Integer, Memo a memo BLOB of 128-byte blocks (a
// value of a few hundred bytes takes several); the RecordID primary index,
// ByName (not unique), and the text index on Name and Memo.
TTableStructure Customers() {
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                      MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFields[0] = kName;
  structure.Indexes = {MakeRecordIDPrimaryIndex(), byName};
  structure.TextIndex.KeyFields = {kName, kMemo};
  return structure;
}

TIndexDescriptor IndexOn(const std::string& name, std::int16_t field, bool unique) {
  TIndexDescriptor index;
  index.Name = name;
  index.KeyFields[0] = field;
  index.Unique = unique;
  return index;
}

// A memo long enough for three blocks, different for each record.
std::string MemoOf(std::int32_t id) { return "memo " + std::to_string(id) + " " + std::string(280, 'a' + id % 26); }

// One live record as read back: RecordID, name, code, memo.
using TRow = std::tuple<std::int32_t, std::string, std::int32_t, std::string>;

struct TQuestion {
  TDataLossCause Cause;
  std::string Context;
};

// The data-lost routine's script: its continue and stop-asking answers,
// and what it was asked.
struct TLossScript {
  bool Continue = true;
  bool StopAsking = false;
  std::vector<TQuestion> Asked;
};

class CursorIndexAdminTest : public ::testing::Test {
 protected:
  CursorIndexAdminTest() {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    Create("T");
  }

  // A new table of that name, open for this cursor alone.
  void Create(const std::string& name) {
    Cursor.reset();
    TTableStructure structure = Customers();
    CreateTableFiles(*Folder, name, {.IndexPageSize = 1024, .BlobBlockSize = 128}, structure, {}, {});
    TableName = name;
    Open();
  }
  void Open(const TCursorOpenOptions& options = {.Exclusive = true}) {
    Cursor = std::make_unique<TDataCursor>(*Folder);
    Cursor->SetTableName(TableName);
    Cursor->Open(options);
  }
  // Writes everything and opens the table again, so the files on disk are
  // what the next step starts from.
  void Reopen(const TCursorOpenOptions& options = {.Exclusive = true}) {
    Cursor->Close();
    Open(options);
  }

  // Appends a record with its memo; its RecordID.
  std::int32_t Append(const std::string& name, std::int32_t code) {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    PutField(image, kName, name.data(), name.size());
    PutField(image, kCode, &code, 4);
    const std::int32_t id = Cursor->GetTable().GetLastRecordID() + 1;
    const std::string memo = MemoOf(id);
    Cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite});
    Cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                    reinterpret_cast<const std::uint8_t*>(memo.data()));
    Cursor->AppendRecord(image.data(), {.Reposition = false});
    Cursor->FreeBlob(kMemo, image);
    return id;
  }
  void PutField(std::vector<std::uint8_t>& image, std::int16_t number, const void* value, std::size_t size) {
    const TFieldDescriptor& field = *Cursor->GetTable().GetFieldDefByNumber(number);
    image[field.Offset] = 1;
    std::memcpy(image.data() + field.Offset + 1, value, size);
  }

  // Every live record in physical order.
  std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    TDataTable& table = Cursor->GetTable();
    const TFieldDescriptor& name = *table.GetFieldDefByNumber(kName);
    const TFieldDescriptor& code = *table.GetFieldDefByNumber(kCode);
    const TFieldDescriptor& memo = *table.GetFieldDefByNumber(kMemo);
    Cursor->SetIndexNumber(NaturalOrderIndex);
    Cursor->SetToBegin();
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      std::vector<std::uint8_t> value;
      Cursor->ReadStoredBlob(memo, record, value);
      rows.emplace_back(ReadI32LE(record.data() + RecordIDOffset),
                        std::string(reinterpret_cast<const char*>(record.data() + name.Offset + 1)),
                        ReadI32LE(record.data() + code.Offset + 1), std::string(value.begin(), value.end()));
    }
    return rows;
  }

  // The record numbers index number's entries name, in key order.
  std::vector<std::int32_t> EntryRecords(std::uint8_t number) {
    TDataTable& table = Cursor->GetTable();
    const auto field = [&](std::int16_t n) -> const TFieldDescriptor* { return table.GetFieldDef(n); };
    const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(number, table.GetIndexDef(number), field, 0);
    TIndexFilePageStore store(table.Standard().Index, number, nullptr);
    TBTreeSearch search(store, keys);
    std::vector<std::int32_t> records;
    TCursorPosition position;
    if (search.MoveToFirst(position).Found) {
      do records.push_back(position.GetCurrentRecordNumber());
      while (search.StepNext(position).Moved);
    }
    return records;
  }

  // Every B-tree sound and holding one key per live record; every text
  // index entry naming a live record, and every live record's words there.
  void ExpectTableSound() {
    TDataTable& table = Cursor->GetTable();
    const std::int32_t live = table.GetRecordCount();
    const auto field = [&](std::int16_t n) -> const TFieldDescriptor* { return table.GetFieldDef(n); };
    for (std::uint8_t n = 0; n <= table.GetSecondaryIndexCount(); ++n) {
      const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(n, table.GetIndexDef(n), field, 0);
      TIndexFilePageStore store(table.Standard().Index, n, nullptr);
      EXPECT_TRUE(TBTreeSearch(store, keys).VerifyIndex(
          {.RecordCount = static_cast<std::int32_t>(table.GetPhysicalRecordCount()), .KeyCount = live}))
          << "index " << int(n);
    }
    std::set<std::int32_t> liveNumbers;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetIndexNumber(NaturalOrderIndex);
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      liveNumbers.insert(Cursor->GetRecordNumber());
      EXPECT_TRUE(Cursor->CheckRecordWords(record, Cursor->GetRecordNumber())) << Cursor->GetRecordNumber();
    }
    EXPECT_EQ(static_cast<std::int32_t>(liveNumbers.size()), live);
    for (const std::int32_t number : EntryRecords(TextIndexNumber)) {
      EXPECT_TRUE(liveNumbers.count(number)) << "a word of deleted record " << number;
    }
  }

  void SetScript(TLossScript& script) {
    Cursor->SetDataLostCallback(&script, [](void* data, TDataLossCause cause, const std::string& context,
                                            bool& stopAsking, bool& continueOperation) {
      auto& s = *static_cast<TLossScript*>(data);
      s.Asked.push_back({cause, context});
      continueOperation = s.Continue;
      stopAsking = s.StopAsking;
    });
  }

  std::vector<std::uint16_t> ReportsOf(const std::function<void()>& action) {
    std::vector<std::uint16_t> reports;
    Cursor->SetProgressCallback(&reports, [](void* data, std::uint16_t percent) {
      static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
    });
    action();
    Cursor->SetProgressCallback(nullptr, nullptr);
    return reports;
  }

  std::filesystem::path IndexFile() const { return Dir.Path() / (Lower(TableName) + ".idx"); }
  bool BackupLeft() const { return std::filesystem::exists(Dir.Path() / (Lower(TableName) + ".ibk")); }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Codes 1, 2, 2, 3, 3, 3, 4: three records collide with an earlier one.
  void AppendDuplicates() {
    for (const std::int32_t code : {1, 2, 2, 3, 3, 3, 4}) Append("N" + std::to_string(code), code);
    Reopen();
  }

  TempDir Dir;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
  std::string TableName;
  std::unique_ptr<TDataCursor> Cursor;
};

// A unique index over duplicates that may not lose them, or whose routine
// says stop: 9729, the index file as it was byte for byte, every record
// with its memo and its keys.
TEST_F(CursorIndexAdminTest, AStoppedBuildLeavesTheIndexFileAndEveryRecord) {
  AppendDuplicates();
  const std::vector<TRow> before = Rows();
  Reopen();
  const std::string indexBytes = FileBytes(IndexFile());
  struct TCase {
    const char* Name;
    bool AllowDataLoss;
    bool WithRoutine;
    std::size_t Asked;
  };
  for (const TCase& c : {TCase{"loss not allowed, no routine", false, false, 0},
                         TCase{"loss not allowed, routine says stop", false, true, 1},
                         TCase{"loss allowed, routine says stop", true, true, 1}}) {
    SCOPED_TRACE(c.Name);
    TLossScript script{.Continue = false};
    if (c.WithRoutine) SetScript(script);
    const std::string message = MessageOf([&] { Cursor->AddSecondaryIndex(IndexOn("UCode", kCode, true), c.AllowDataLoss); });
    EXPECT_EQ(message, "Tarn Engine Error # 9729 Duplicate key found in the index 'UCode' of the table 'T'");
    ASSERT_EQ(script.Asked.size(), c.Asked);
    if (c.Asked > 0) {
      EXPECT_EQ(script.Asked[0].Cause, TDataLossCause::dlKeyViolation);
      EXPECT_EQ(script.Asked[0].Context, "UCode");
    }
    EXPECT_EQ(FileBytes(IndexFile()), indexBytes) << "restored at once";
    EXPECT_FALSE(BackupLeft());
    EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
    EXPECT_EQ(Cursor->GetIndexNumber(), 0) << "the index that was active";
    EXPECT_EQ(Rows(), before);
    ExpectTableSound();
    Cursor->SetDataLostCallback(nullptr, nullptr);
    Reopen();
    EXPECT_EQ(FileBytes(IndexFile()), indexBytes) << "and as closed";
  }
}

// What goes on after each answer: the records left out are the later ones
// of each duplicate set, removed with their memos, keys and words; the
// index is built over the rest.
TEST_F(CursorIndexAdminTest, ContinuingRemovesTheLaterDuplicates) {
  struct TCase {
    const char* Name;
    bool AllowDataLoss;
    bool WithRoutine;
    bool StopAsking;
    std::size_t Asked;
  };
  int table = 0;
  for (const TCase& c : {TCase{"loss allowed, no routine", true, false, false, 0},
                         TCase{"loss allowed, continue and stop asking", true, true, true, 1},
                         TCase{"loss not allowed, routine says continue", false, true, false, 3}}) {
    SCOPED_TRACE(c.Name);
    Create("C" + std::to_string(++table));
    AppendDuplicates();
    const std::vector<TRow> before = Rows();
    TLossScript script{.Continue = true, .StopAsking = c.StopAsking};
    if (c.WithRoutine) SetScript(script);
    Cursor->AddSecondaryIndex(IndexOn("UCode", kCode, true), c.AllowDataLoss);
    EXPECT_EQ(script.Asked.size(), c.Asked);
    for (const TQuestion& question : script.Asked) {
      EXPECT_EQ(question.Cause, TDataLossCause::dlKeyViolation);
      EXPECT_EQ(question.Context, "UCode");
    }
    EXPECT_FALSE(BackupLeft());
    EXPECT_EQ(Cursor->GetTableRecordCount(), 4);
    EXPECT_EQ(Rows(), (std::vector<TRow>{before[0], before[1], before[3], before[6]}));
    ExpectTableSound();
    Cursor->SetIndexName("UCode");
    Cursor->SetToBegin();
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      codes.push_back(ReadI32LE(record.data() + Cursor->GetTable().GetFieldDefByNumber(kCode)->Offset + 1));
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{1, 2, 3, 4}));
    // The freed slots and blocks are reused, not lost.
    Reopen();
    const std::uint32_t slots = Cursor->GetTable().GetPhysicalRecordCount();
    const std::uint32_t blocks = Cursor->GetTable().GetBlobBlockCount();
    for (int i = 0; i < 3; ++i) Append("More", 10 + i);
    EXPECT_EQ(Cursor->GetTable().GetPhysicalRecordCount(), slots);
    EXPECT_EQ(Cursor->GetTable().GetBlobBlockCount(), blocks);
    ExpectTableSound();
  }
}

// A non-unique index keeps both records of a pair: their keys differ in
// the RecordID suffix.
TEST_F(CursorIndexAdminTest, ANonUniqueIndexKeepsEveryRecord) {
  AppendDuplicates();
  TLossScript script;
  SetScript(script);
  Cursor->AddSecondaryIndex(IndexOn("Code", kCode, false), false);
  EXPECT_TRUE(script.Asked.empty());
  EXPECT_EQ(Cursor->GetTable().GetIndexDef(2).KeyLength, 1 + 4 + 4);
  EXPECT_EQ(EntryRecords(2), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
  ExpectTableSound();
  // The built index is on disk before its backup goes, though the cursor
  // is exclusive and still open: the header counts it and names its root.
  const std::string onDisk = FileBytes(IndexFile());
  constexpr std::size_t kSecondaryCount = 33;
  constexpr std::size_t kRoots = 34;
  ASSERT_GT(onDisk.size(), kRoots + 12);
  EXPECT_EQ(onDisk[kSecondaryCount], 2);
  EXPECT_EQ(ReadI32LE(reinterpret_cast<const std::uint8_t*>(onDisk.data()) + kRoots + 8),
            Cursor->GetTable().GetIndexRoot(2));
  EXPECT_FALSE(BackupLeft());
}

// Progress in whole percent, truncated: three records report 33, 66 and
// 100 (never 67); an empty table reports 100 once.
TEST_F(CursorIndexAdminTest, ProgressIsTruncatedAndEndsAtOneHundredOnce) {
  EXPECT_EQ(ReportsOf([&] { Cursor->AddSecondaryIndex(IndexOn("Empty", kCode, true), false); }),
            (std::vector<std::uint16_t>{100}));
  for (const std::int32_t code : {1, 2, 3}) Append("N", code);
  EXPECT_EQ(ReportsOf([&] { Cursor->AddSecondaryIndex(IndexOn("Three", kCode, true), false); }),
            (std::vector<std::uint16_t>{33, 66, 100}));
  Session->SetProgressSteps(0);
  EXPECT_EQ(ReportsOf([&] { Cursor->AddSecondaryIndex(IndexOn("Once", kCode, false), false); }),
            (std::vector<std::uint16_t>{100}));
}

// Definitions refused before any record is read: the index file stays as
// it was and no backup is left.
TEST_F(CursorIndexAdminTest, RefusedDefinitionsChangeNothing) {
  for (const std::int32_t code : {1, 2}) Append("N", code);
  Reopen();
  const std::string indexBytes = FileBytes(IndexFile());
  TIndexDescriptor noFields;
  noFields.Name = "Nothing";
  // Cut to 60 characters it would be a name no statement gave.
  const std::string longName(61, 'L');
  const std::string longRefused =
      "Tarn Engine Error # 10022 Invalid secondary index name '" + longName + "' specified for the table 'T'";
  struct TCase {
    const char* Name;
    bool Primary;
    TIndexDescriptor Definition;
    const char* Message;
  };
  for (const TCase& c : {
           TCase{"primary without key fields", true, TIndexDescriptor{},
                 "Tarn Engine Error # 10026 Invalid key size specified in the index 'Primary' for the table 'T'"},
           TCase{"secondary without key fields", false, noFields,
                 "Tarn Engine Error # 10026 Invalid key size specified in the index 'Nothing' for the table 'T'"},
           TCase{"secondary without a name", false, IndexOn("", kCode, false),
                 "Tarn Engine Error # 10010 The secondary index name is missing or not specified for the table 'T'"},
           TCase{"a name taken in other letters", false, IndexOn("BYNAME", kCode, false),
                 "Tarn Engine Error # 10027 The secondary index 'BYNAME' already exists for the table 'T'"},
           TCase{"a 61-character name", false, IndexOn(longName, kCode, false), longRefused.c_str()},
           TCase{"a memo key field", false, IndexOn("ByMemo", kMemo, false),
                 "Tarn Engine Error # 12292 Invalid field 'Memo' specified for the index 'ByMemo' in the table 'T'"},
       }) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf([&] {
                if (c.Primary) {
                  Cursor->AddPrimaryIndex(c.Definition, false);
                } else {
                  Cursor->AddSecondaryIndex(c.Definition, false);
                }
              }),
              c.Message);
    EXPECT_EQ(FileBytes(IndexFile()), indexBytes);
    EXPECT_FALSE(BackupLeft());
    EXPECT_TRUE(Cursor->HasRecordIDPrimaryIndex());
    EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
  }
  Reopen();
  EXPECT_EQ(FileBytes(IndexFile()), indexBytes);
  ExpectTableSound();
}

// A primary index takes the RecordID index's place, whose pages go to the
// free chain; a second one is refused; deleting it (empty name) brings the
// RecordID index back, built from the records with the count recounted.
TEST_F(CursorIndexAdminTest, APrimaryIndexReplacesTheRecordIDIndexAndGivesItBack) {
  for (const std::int32_t code : {30, 10, 20}) Append("N", code);
  Reopen();
  TDataTable& table = Cursor->GetTable();
  ASSERT_EQ(table.GetFreePageNumber(), static_cast<std::int32_t>(table.GetIndexPageCount()) + 1) << "no free page";
  const std::int32_t recordIDRoot = table.GetIndexRoot(0);
  Cursor->AddPrimaryIndex(IndexOn("ignored", kCode, false), false);
  EXPECT_FALSE(Cursor->HasRecordIDPrimaryIndex());
  EXPECT_EQ(table.GetIndexDef(0).Name, "");
  EXPECT_TRUE(table.GetIndexDef(0).Unique);
  EXPECT_EQ(EntryRecords(0), (std::vector<std::int32_t>{2, 3, 1})) << "in code order";
  Reopen();
  EXPECT_EQ(Cursor->GetTable().GetFreePageNumber(), recordIDRoot) << "the RecordID index's page is free";
  ExpectTableSound();

  EXPECT_EQ(MessageOf([&] { Cursor->AddPrimaryIndex(IndexOn("", kName, true), false); }),
            "Tarn Engine Error # 9993 A primary index is already defined for the table 'T' and cannot be added again");
  EXPECT_FALSE(BackupLeft());

  Cursor->GetTable().SetRecordCount(99);
  Cursor->DeleteIndex("  ");
  EXPECT_TRUE(Cursor->HasRecordIDPrimaryIndex());
  EXPECT_EQ(Cursor->GetTableRecordCount(), 3);
  EXPECT_EQ(EntryRecords(0), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Cursor->GetIndexNumber(), 0);
  ExpectTableSound();
}

TEST_F(CursorIndexAdminTest, DeleteIndexFindsTheNameInAnyLetterCase) {
  for (int code = 1; code <= 40; ++code) Append("Name " + std::to_string(code), code);
  Cursor->AddSecondaryIndex(IndexOn("ByCode", kCode, true), false);
  Cursor->SetIndexName("ByCode");
  Reopen();
  const std::int32_t freeBefore = Cursor->GetTable().GetFreePageNumber();
  const std::int32_t byNameRoot = Cursor->GetTable().GetIndexRoot(1);

  EXPECT_EQ(MessageOf([&] { Cursor->DeleteIndex("x"); }),
            "Tarn Engine Error # 10022 Invalid secondary index name 'x' specified for the table 'T'");
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 2);

  Cursor->DeleteIndex(" byname ");
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
  EXPECT_EQ(Cursor->GetTable().GetIndexDef(1).Name, "ByCode") << "the later index moved down";
  EXPECT_EQ(Cursor->GetIndexNumber(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 40);
  Reopen();
  EXPECT_NE(Cursor->GetTable().GetFreePageNumber(), freeBefore);
  EXPECT_NE(byNameRoot, 0);
  ExpectTableSound();
  // The freed pages serve the next index before the file grows.
  const std::uint32_t pages = Cursor->GetTable().GetIndexPageCount();
  Cursor->AddSecondaryIndex(IndexOn("Again", kName, false), false);
  EXPECT_EQ(Cursor->GetTable().GetIndexPageCount(), pages);

  Cursor->DeleteAllIndexes();
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 0);
  EXPECT_TRUE(Cursor->HasRecordIDPrimaryIndex());
  EXPECT_EQ(Cursor->GetIndexDesc(TextIndexNumber).KeyFieldCount, 2) << "the text index stays";
  ExpectTableSound();
}

// A tree whose branch names one leaf twice would put that page on the free
// chain twice: the delete is refused before any page is freed.
TEST_F(CursorIndexAdminTest, DeletingADamagedIndexFreesNothing) {
  for (int code = 1; code <= 40; ++code) Append("Name " + std::to_string(code), code);
  TDataTable& table = Cursor->GetTable();
  {
    TIndexFilePageStore store(table.Standard().Index, 1, nullptr);
    TPinnedIndexPage root;
    ASSERT_TRUE(store.PinPage(table.GetIndexRoot(1), root));
    ASSERT_TRUE(root->IsBranch());
    ASSERT_GE(root->GetKeyCount(), 2);
    root->SetEntryReference(2, root->GetEntryReference(1));
  }
  Cursor->FlushBuffers({.Force = true, .IndexHeaderChanged = true});
  Reopen();
  const std::string indexBytes = FileBytes(IndexFile());
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->DeleteIndex("ByName"); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
  Reopen();
  EXPECT_EQ(FileBytes(IndexFile()), indexBytes);
}

TEST_F(CursorIndexAdminTest, IndexChangesNeedTheTableAloneAndWritable) {
  Append("N", 1);
  const std::vector<std::function<void()>> changes = {
      [&] { Cursor->AddPrimaryIndex(IndexOn("", kCode, true), false); },
      [&] { Cursor->AddSecondaryIndex(IndexOn("X", kCode, true), false); },
      [&] { Cursor->DeleteIndex("ByName"); },
      [&] { Cursor->DeleteAllIndexes(); },
  };
  Reopen({});
  for (const auto& change : changes) {
    EXPECT_EQ(MessageOf(change), "Tarn Engine Error # 10253 The table 'T' must be opened exclusively");
  }
  Reopen({.Exclusive = true, .ReadOnly = true});
  for (const auto& change : changes) {
    EXPECT_EQ(MessageOf(change), "Tarn Engine Error # 11013 Access denied to table or backup file 'T'");
  }
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
  EXPECT_FALSE(BackupLeft());
}

// A key that cannot go in for another reason than a duplicate (here the
// free-page chain names a page of another index, so no page can be taken
// for the new one) is asked about with no context. Stop ends the build with
// that error, the index file as it was and every record in place; it is
// never passed over, which would leave a record without its key.
TEST_F(CursorIndexAdminTest, AnotherErrorIsAskedAboutAndStopsTheBuild) {
  for (const std::int32_t code : {1, 2, 3}) Append("N" + std::to_string(code), code);
  Cursor->GetTable().SetFreePageNumber(Cursor->GetTable().GetIndexRoot(1));
  Cursor->FlushBuffers({.Force = true, .IndexHeaderChanged = true});
  Reopen();
  const std::vector<TRow> before = Rows();
  Reopen();
  const std::string indexBytes = FileBytes(IndexFile());
  struct TCase {
    const char* Name;
    bool AllowDataLoss;
    bool WithRoutine;
    std::size_t Asked;
  };
  for (const TCase& c : {TCase{"loss allowed, routine says stop", true, true, 1},
                         TCase{"loss not allowed, no routine", false, false, 0}}) {
    SCOPED_TRACE(c.Name);
    TLossScript script{.Continue = false};
    if (c.WithRoutine) SetScript(script);
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->AddSecondaryIndex(IndexOn("Code", kCode, true), c.AllowDataLoss); }),
              err::IndexBuffersCorrupt);
    ASSERT_EQ(script.Asked.size(), c.Asked);
    if (c.Asked > 0) {
      EXPECT_EQ(script.Asked[0].Cause, TDataLossCause::dlUnknown);
      EXPECT_EQ(script.Asked[0].Context, "");
    }
    EXPECT_EQ(FileBytes(IndexFile()), indexBytes);
    EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
    EXPECT_EQ(Rows(), before);
    Cursor->SetDataLostCallback(nullptr, nullptr);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
