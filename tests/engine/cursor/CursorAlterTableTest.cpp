// Altering a table: which way each change takes (definitions only, an index
// rebuild, a full rebuild), what the data-lost routine is asked and what its
// answers keep, and what a stopped alteration leaves (the table as it was).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCopy.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"
#include "tests/engine/cursor/FailingRenameFile.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::FileBytes;
using belvane::testing::FolderFiles;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::TFailingRenameFile;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kMemo = 3;
constexpr std::int16_t kNote = 4;

// The records at the end of a data file's bytes.
std::string RecordsOf(const std::string& bytes, std::size_t size) {
  return {bytes.end() - static_cast<std::ptrdiff_t>(std::min(size, bytes.size())), bytes.end()};
}

// Name String(20), Code Integer, Memo a memo BLOB of 128-byte blocks (a
// few hundred bytes take several), Note String(10); the RecordID primary
// index, ByName (not unique) and the text index on Name and Memo.
TTableStructure Customers() {
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                      MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo),
                      MakeField(kNote, "Note", dt::String, 10, 0)};
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFields[0] = kName;
  structure.Indexes = {MakeRecordIDPrimaryIndex(), byName};
  structure.TextIndex.KeyFields = {kName, kMemo};
  return structure;
}

std::string MemoOf(std::int32_t id) { return "memo " + std::to_string(id) + " " + std::string(280, 'a' + id % 26); }

// One live record as read back: RecordID, name, code (nullopt for null),
// memo, note (nullopt for null).
using TRow = std::tuple<std::int32_t, std::string, std::optional<std::int32_t>, std::string, std::optional<std::string>>;

struct TQuestion {
  TDataLossCause Cause;
  std::string Context;
  bool operator==(const TQuestion&) const = default;
};

struct TLossScript {
  bool Continue = true;
  bool StopAsking = false;
  std::vector<TQuestion> Asked;
};

struct TInput {
  std::string Name;
  std::optional<std::int32_t> Code;
  std::optional<std::string> Note;
};

class CursorAlterTableTest : public ::testing::Test {
 protected:
  CursorAlterTableTest() {
    Engine.SetPhysicalFileFactory([this](TDataEngine& e, const std::string& name) -> std::unique_ptr<TBaseFile> {
      return std::make_unique<TFailingRenameFile>(e, name, FailRenameTo);
    });
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    TTableStructure structure = Customers();
    CreateTableFiles(*Folder, "T", {.IndexPageSize = 1024, .BlobBlockSize = 128}, structure, {}, {});
    Open();
  }

  void Open() {
    Cursor = std::make_unique<TDataCursor>(*Folder);
    Cursor->SetTableName("T");
    Cursor->Open({.Exclusive = true});
  }
  void Reopen() {
    Cursor->Close();
    Open();
  }

  std::int32_t Append(const TInput& input) {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    Put(image, kName, input.Name.data(), input.Name.size());
    if (input.Code) Put(image, kCode, &*input.Code, 4);
    if (input.Note) Put(image, kNote, input.Note->data(), input.Note->size());
    const std::int32_t id = Cursor->GetTable().GetLastRecordID() + 1;
    const std::string memo = MemoOf(id);
    Cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite});
    Cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                    reinterpret_cast<const std::uint8_t*>(memo.data()));
    Cursor->AppendRecord(image.data(), {.Reposition = false});
    Cursor->FreeBlob(kMemo, image);
    return id;
  }
  void Put(std::vector<std::uint8_t>& image, std::int16_t number, const void* value, std::size_t size) {
    const TFieldDescriptor& field = *Cursor->GetTable().GetFieldDefByNumber(number);
    image[field.Offset] = 1;
    std::memcpy(image.data() + field.Offset + 1, value, size);
  }
  void AppendAll(const std::vector<TInput>& inputs) {
    for (const TInput& input : inputs) Append(input);
    Reopen();
  }

  // Every live record in physical order, its fields found by name (a
  // field that is gone reads as null).
  std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    Cursor->SetIndexNumber(NaturalOrderIndex);
    Cursor->SetToBegin();
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      TRow row;
      std::get<0>(row) = ReadI32LE(record.data() + RecordIDOffset);
      std::get<1>(row) = Text(record, NameField());
      if (Cursor->HasField("Code")) {
        std::uint8_t value[8] = {};
        if (!Cursor->GetFieldValue(PositionOf("Code"), record, value)) std::get<2>(row) = ReadI32LE(value);
      }
      if (Cursor->HasField("Memo")) {
        std::vector<std::uint8_t> value;
        Cursor->ReadStoredBlob(Cursor->GetFieldDescByName("Memo"), record, value);
        std::get<3>(row) = std::string(value.begin(), value.end());
      }
      if (Cursor->HasField("Note")) {
        const TFieldDescriptor& note = Cursor->GetFieldDescByName("Note");
        if (note.DataType == dt::String && record[note.Offset] != 0) std::get<4>(row) = Text(record, note.FieldName);
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::int32_t PositionOf(const std::string& name) const {
    for (std::int32_t p = 1; p <= Cursor->GetFieldCount(); ++p) {
      if (Cursor->GetFieldDesc(p).FieldName == name) return p;
    }
    return 0;
  }
  std::string NameField() const { return Cursor->HasField("Name") ? "Name" : "FullName"; }
  std::string Text(const std::vector<std::uint8_t>& record, const std::string& field) {
    const TFieldDescriptor& desc = Cursor->GetFieldDescByName(field);
    return std::string(reinterpret_cast<const char*>(record.data() + desc.Offset + 1));
  }

  // The table's definition as it stands, ready to be changed and passed
  // to AlterTable; the cursor is closed.
  TAlterTableArguments Current() {
    TTableCopyDefinition definition = DefineTableCopy(*Cursor, true);
    Cursor->Close();
    TAlterTableArguments arguments;
    arguments.LocaleID = definition.Properties.LocaleID;
    arguments.Description = definition.Properties.Description;
    arguments.IndexPageSize = definition.Properties.IndexPageSize;
    arguments.BlobBlockSize = definition.Properties.BlobBlockSize;
    arguments.Structure = definition.Structure;
    return arguments;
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

  // Alters with the routine of script (none when null) and opens the
  // table again; AlterTable's answer.
  bool Alter(const TAlterTableArguments& arguments, TLossScript* script = nullptr) {
    if (script != nullptr) SetScript(*script);
    const bool completed = Cursor->AlterTable(arguments);
    Cursor->SetDataLostCallback(nullptr, nullptr);
    Open();
    return completed;
  }

  // The table's files in the folder, by extension.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name != "tarn.lck") names.insert(name);
    }
    return names;
  }
  std::filesystem::path PathOf(const std::string& name) const { return Dir.Path() / name; }

  // Every B-tree sound with one key per live record, and every live
  // record's words in the text index.
  void ExpectTableSound() {
    TDataTable& table = Cursor->GetTable();
    const std::int32_t live = table.GetRecordCount();
    const auto field = [&](std::int16_t n) -> const TFieldDescriptor* { return table.GetFieldDef(n); };
    for (std::uint8_t n = 0; n <= table.GetSecondaryIndexCount(); ++n) {
      const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(n, table.GetIndexDef(n), field, table.GetLocaleID());
      TIndexFilePageStore store(table.Standard().Index, n, nullptr);
      EXPECT_TRUE(TBTreeSearch(store, keys).VerifyIndex(
          {.RecordCount = static_cast<std::int32_t>(table.GetPhysicalRecordCount()), .KeyCount = live}))
          << "index " << int(n);
    }
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetIndexNumber(NaturalOrderIndex);
    Cursor->SetToBegin();
    std::int32_t seen = 0;
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      ++seen;
      EXPECT_TRUE(Cursor->CheckRecordWords(record, Cursor->GetRecordNumber())) << Cursor->GetRecordNumber();
    }
    EXPECT_EQ(seen, live);
  }

  TempDir Dir;
  // Renames to this file name fail, once.
  std::string FailRenameTo;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
};

const std::vector<TInput> kFour = {{"Alice", 1, "12"}, {"Bob", 2, "abc"}, {"Carol", 3, "7"}, {"Dave", 4, {}}};

// A renamed field keeps its number, type and size: only the definitions
// are written, no record moves, no backup or work file is left, and the
// values read back under the new name.
TEST_F(CursorAlterTableTest, RenamingAFieldRewritesOnlyTheDefinitions) {
  AppendAll(kFour);
  const std::vector<TRow> before = Rows();
  TAlterTableArguments arguments = Current();
  const std::set<std::string> files = Files();
  arguments.Structure.Fields[0].FieldName = "FullName";
  arguments.Description = "Customers";
  TLossScript script;
  ASSERT_TRUE(Alter(arguments, &script));
  EXPECT_TRUE(script.Asked.empty());
  EXPECT_EQ(Files(), files) << "no backup, no work table";
  EXPECT_FALSE(Cursor->HasField("Name"));
  EXPECT_TRUE(Cursor->HasField("FullName"));
  EXPECT_EQ(Cursor->GetTableDescription(), "Customers");
  EXPECT_EQ(Rows(), before);
  ExpectTableSound();
  Cursor->Close();
  const std::string data = FileBytes(PathOf("t.dat"));
  const std::string fullName = "FullName";
  EXPECT_NE(std::search(data.begin(), data.end(), fullName.begin(), fullName.end()), data.end()) << "on disk";
  Open();
}

// A new unique index over duplicate codes asks about each later duplicate
// with the index's name; continue removes the later record of each pair,
// stop leaves every record and the index file as they were.
TEST_F(CursorAlterTableTest, ANewUniqueIndexOverDuplicates) {
  AppendAll({{"A", 1, {}}, {"B", 2, {}}, {"C", 2, {}}, {"D", 3, {}}, {"E", 3, {}}});
  const std::vector<TRow> before = Rows();
  Cursor->Close();
  const std::string indexBytes = FileBytes(PathOf("t.idx"));
  Open();
  TAlterTableArguments arguments = Current();
  TIndexDescriptor byCode;
  byCode.Name = "UCode";
  byCode.KeyFields[0] = kCode;
  byCode.Unique = true;
  arguments.Structure.Indexes.push_back(byCode);
  const std::vector<TQuestion> twice = {{TDataLossCause::dlKeyViolation, "UCode"},
                                        {TDataLossCause::dlKeyViolation, "UCode"}};

  TLossScript stop{.Continue = false};
  EXPECT_FALSE(Alter(arguments, &stop));
  EXPECT_EQ(stop.Asked, (std::vector<TQuestion>{twice[0]}));
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
  Cursor->Close();
  EXPECT_EQ(FileBytes(PathOf("t.idx")), indexBytes);
  EXPECT_FALSE(std::filesystem::exists(PathOf("t.ibk")));
  Open();
  ExpectTableSound();

  Cursor->Close();
  TLossScript go;
  EXPECT_TRUE(Alter(arguments, &go));
  EXPECT_EQ(go.Asked, twice);
  EXPECT_EQ(Rows(), (std::vector<TRow>{before[0], before[1], before[3]}));
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 2);
  EXPECT_TRUE(Cursor->IndexExists("UCode"));
  ExpectTableSound();
}

// A removed field is a question per record (cause 3, the field's name)
// until the routine stops the asking; without a routine the alteration
// completes; stop leaves the table and no work files. The other values,
// the RecordIDs and the numbering stay.
TEST_F(CursorAlterTableTest, RemovingAField) {
  struct TCase {
    const char* Name;
    bool WithRoutine;
    bool Continue;
    bool StopAsking;
    std::size_t Asked;
    bool Completes;
  };
  for (const TCase& c : {TCase{"asked per record", true, true, false, 4, true},
                         TCase{"stop asking", true, true, true, 1, true},
                         TCase{"no routine", false, true, false, 0, true},
                         TCase{"stop", true, false, false, 1, false}}) {
    SCOPED_TRACE(c.Name);
    Cursor->Close();
    for (const std::string& name : Files()) std::filesystem::remove(PathOf(name));
    TTableStructure structure = Customers();
    CreateTableFiles(*Folder, "T", {.IndexPageSize = 1024, .BlobBlockSize = 128}, structure, {}, {});
    Open();
    AppendAll(kFour);
    const std::vector<TRow> before = Rows();
    const std::string dataBytes = FileBytes(PathOf("t.dat"));
    TAlterTableArguments arguments = Current();
    arguments.Structure.Fields.pop_back();
    TLossScript script{.Continue = c.Continue, .StopAsking = c.StopAsking};
    EXPECT_EQ(Alter(arguments, c.WithRoutine ? &script : nullptr), c.Completes);
    EXPECT_EQ(script.Asked.size(), c.Asked);
    for (const TQuestion& question : script.Asked) {
      EXPECT_EQ(question, (TQuestion{TDataLossCause::dlFieldDeletion, "Note"}));
    }
    if (!c.Completes) {
      EXPECT_EQ(Rows(), before);
      EXPECT_EQ(Files(), (std::set<std::string>{"t.dat", "t.idx", "t.blb"}));
      Cursor->Close();
      EXPECT_EQ(FileBytes(PathOf("t.dat")), dataBytes);
      Open();
      continue;
    }
    EXPECT_FALSE(Cursor->HasField("Note"));
    std::vector<TRow> expected = before;
    for (TRow& row : expected) std::get<4>(row).reset();
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Files(), (std::set<std::string>{"t.dat", "t.idx", "t.blb", "t.dbk", "t.ibk", "t.bbk"}));
    EXPECT_EQ(FileBytes(PathOf("t.dbk")), dataBytes) << "the old data file kept as it was";
    ExpectTableSound();
    EXPECT_EQ(Append({"Eve", 5, {}}), 5) << "the numbering goes on";
  }
}

// A string field that becomes an integer converts the numeric texts; the
// others are questions of cause 4 naming the field and become null.
TEST_F(CursorAlterTableTest, AStringBecomingAnIntegerReportsWhatDoesNotConvert) {
  AppendAll(kFour);
  TAlterTableArguments arguments = Current();
  TFieldDescriptor& note = arguments.Structure.Fields[3];
  note.DataType = dt::Integer;
  note.Size = 0;
  TLossScript script;
  ASSERT_TRUE(Alter(arguments, &script));
  EXPECT_EQ(script.Asked, (std::vector<TQuestion>{{TDataLossCause::dlFieldConversion, "Note"}}));
  std::vector<std::optional<std::int32_t>> notes;
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetIndexNumber(NaturalOrderIndex);
  Cursor->SetToBegin();
  while (Cursor->GetNextRecord(record.data()) == ReadOK) {
    std::uint8_t value[8] = {};
    notes.push_back(Cursor->GetFieldValue(4, record, value) ? std::nullopt : std::optional(ReadI32LE(value)));
  }
  EXPECT_EQ(notes, (std::vector<std::optional<std::int32_t>>{12, std::nullopt, 7, std::nullopt}));
}

// An integer field made narrower keeps the values it can hold; one it cannot
// hold whole is a question of cause 4 (one per record) and becomes null,
// never its low bits.
TEST_F(CursorAlterTableTest, ANarrowedIntegerLosesOnlyWhatItCannotHold) {
  AppendAll({{"Alice", 70000, {}}, {"Bob", -32768, {}}, {"Carol", 32767, {}}, {"Dave", 32768, {}}});
  TAlterTableArguments arguments = Current();
  TFieldDescriptor& code = arguments.Structure.Fields[1];
  code.DataType = dt::SmallInt;
  code.Size = 0;
  TLossScript script;
  ASSERT_TRUE(Alter(arguments, &script));
  EXPECT_EQ(script.Asked, (std::vector<TQuestion>{{TDataLossCause::dlFieldConversion, "Code"},
                                                   {TDataLossCause::dlFieldConversion, "Code"}}));
  std::vector<std::optional<std::int16_t>> codes;
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetIndexNumber(NaturalOrderIndex);
  Cursor->SetToBegin();
  while (Cursor->GetNextRecord(record.data()) == ReadOK) {
    std::uint8_t value[8] = {};
    codes.push_back(Cursor->GetFieldValue(kCode, record, value) ? std::nullopt : std::optional(ReadI16LE(value)));
  }
  EXPECT_EQ(codes, (std::vector<std::optional<std::int16_t>>{std::nullopt, -32768, 32767, std::nullopt}));
}

// A record the new structure refuses (a value now required, below a new
// minimum) is a question of cause 2 naming the field; continue leaves the
// record out.
TEST_F(CursorAlterTableTest, ARecordFailingANewCheckIsLeftOut) {
  struct TCase {
    const char* Name;
    std::size_t Field;
    bool Required;
    const char* Minimum;
    std::vector<std::string> Kept;
  };
  for (const TCase& c : {TCase{"required", 3, true, "", {"Alice", "Bob", "Carol"}},
                         TCase{"minimum", 1, false, "2", {"Bob", "Carol", "Dave"}}}) {
    SCOPED_TRACE(c.Name);
    Cursor->Close();
    for (const std::string& name : Files()) std::filesystem::remove(PathOf(name));
    TTableStructure structure = Customers();
    CreateTableFiles(*Folder, "T", {.IndexPageSize = 1024, .BlobBlockSize = 128}, structure, {}, {});
    Open();
    AppendAll(kFour);
    TAlterTableArguments arguments = Current();
    TFieldDescriptor& field = arguments.Structure.Fields[c.Field];
    field.Required = c.Required;
    field.MinValue = c.Minimum;
    TLossScript script;
    ASSERT_TRUE(Alter(arguments, &script));
    EXPECT_EQ(script.Asked, (std::vector<TQuestion>{{TDataLossCause::dlValidityCheckFail, field.FieldName}}));
    std::vector<std::string> kept;
    for (const TRow& row : Rows()) kept.push_back(std::get<1>(row));
    EXPECT_EQ(kept, c.Kept);
    ExpectTableSound();
  }
}

// New stop words rebuild the text index alone: the records, the BLOB file
// and the other indexes' pages stay byte for byte, a stop word has no entries any
// more, and every other word is there.
TEST_F(CursorAlterTableTest, NewStopWordsRebuildOnlyTheTextIndex) {
  AppendAll(kFour);
  const std::size_t recordBytes = Cursor->GetTable().GetPhysicalRecordCount() * Cursor->GetRecordSize();
  Cursor->Close();
  const std::string dataBytes = RecordsOf(FileBytes(PathOf("t.dat")), recordBytes);
  const std::string blobBytes = FileBytes(PathOf("t.blb"));
  Open();
  const std::int32_t byNameRoot = Cursor->GetTable().GetIndexRoot(1);
  TAlterTableArguments arguments = Current();
  arguments.TextSettings.StopWords = std::vector<std::string>{"alice", "memo"};
  ASSERT_TRUE(Alter(arguments));
  EXPECT_TRUE(Cursor->GetTextIndexParams().IsStopWord("Memo"));
  EXPECT_EQ(Cursor->GetTable().GetIndexRoot(1), byNameRoot);
  TRecordsBitmap bitmap;
  bitmap.SetSize(static_cast<std::int32_t>(Cursor->GetTable().GetPhysicalRecordCount()));
  bitmap.SetAll();
  EXPECT_FALSE(Cursor->TextSearchRecords(kName, "alice", bitmap)) << "a stop word is not looked up";
  EXPECT_TRUE(Cursor->TextSearchRecords(kName, "bob", bitmap));
  EXPECT_EQ(bitmap.CountSetBits(), 1u);
  EXPECT_TRUE(bitmap.TestBit(2));
  ExpectTableSound();
  Cursor->Close();
  EXPECT_EQ(RecordsOf(FileBytes(PathOf("t.dat")), recordBytes), dataBytes);
  EXPECT_EQ(FileBytes(PathOf("t.blb")), blobBytes);
  EXPECT_FALSE(std::filesystem::exists(PathOf("t.dbk")));
  Open();
}

// A full rebuild (a new block size and compressed memos) over a table with
// deleted records: every memo reads back whole, the RecordIDs stay, the
// next record continues the numbering; without backups no old file stays.
TEST_F(CursorAlterTableTest, AFullRebuildKeepsValuesAndIdentities) {
  AppendAll(kFour);
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetIndexNumber(NaturalOrderIndex);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  Cursor->DeleteRecord(record.data());
  Reopen();
  const std::vector<TRow> before = Rows();
  TAlterTableArguments arguments = Current();
  arguments.BlobBlockSize = 250;  // rounded to 256
  arguments.Structure.Fields[2].CompressionLevel = 6;
  arguments.NoBackup = true;
  ASSERT_TRUE(Alter(arguments));
  EXPECT_EQ(Cursor->GetBlobBlockSize(), 256);
  EXPECT_EQ(Cursor->GetFieldDescByName("Memo").CompressionLevel, 6);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Files(), (std::set<std::string>{"t.dat", "t.idx", "t.blb"}));
  ExpectTableSound();
  EXPECT_EQ(Append({"Eve", 5, {}}), 5);
}

// Removing a field in the middle and adding one: the new field takes its
// default in every record, the fields are numbered by position again and
// the indexes (the text index among them) follow, also once reopened.
TEST_F(CursorAlterTableTest, FieldsAreNumberedByPositionAfterARebuild) {
  AppendAll(kFour);
  const std::vector<TRow> before = Rows();
  TAlterTableArguments arguments = Current();
  std::vector<TFieldDescriptor>& fields = arguments.Structure.Fields;
  fields.erase(fields.begin() + 1);
  fields.push_back(MakeField(5, "Since", dt::Integer, 0, 0));
  fields.back().DefaultValue = "7";
  arguments.Structure.TextIndex.KeyFields = {kName, kMemo};
  TLossScript script{.StopAsking = true};
  ASSERT_TRUE(Alter(arguments, &script));
  EXPECT_EQ(script.Asked, (std::vector<TQuestion>{{TDataLossCause::dlFieldDeletion, "Code"}}));
  Reopen();
  std::vector<std::string> names;
  for (std::int32_t p = 1; p <= Cursor->GetFieldCount(); ++p) {
    EXPECT_EQ(Cursor->GetTable().GetFieldDef(p)->FieldNumber, p);
    names.push_back(Cursor->GetFieldDesc(p).FieldName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Memo", "Note", "Since"}));
  const TIndexDescriptor& text = Cursor->GetIndexDesc(TextIndexNumber);
  EXPECT_EQ(text.KeyFields[0], 1);
  EXPECT_EQ(text.KeyFields[1], 2);
  std::vector<TRow> expected = before;
  for (TRow& row : expected) std::get<2>(row).reset();
  EXPECT_EQ(Rows(), expected);
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  while (Cursor->GetNextRecord(record.data()) == ReadOK) {
    std::uint8_t value[8] = {};
    ASSERT_FALSE(Cursor->GetFieldValue(4, record, value));
    EXPECT_EQ(ReadI32LE(value), 7);
  }
  ExpectTableSound();
}

// A full rebuild whose swap fails at a rename leaves the table's files as
// they were and nothing of the new table.
TEST_F(CursorAlterTableTest, AFailedSwapLeavesTheTableWhole) {
  AppendAll(kFour);
  const std::vector<TRow> before = Rows();
  TAlterTableArguments arguments = Current();
  arguments.Structure.Fields.pop_back();
  const std::set<std::string> files = Files();
  const std::string dataBytes = FileBytes(PathOf("t.dat"));
  for (const char* failOn : {"t.dat", "t.blb", "t.dbk"}) {
    SCOPED_TRACE(failOn);
    FailRenameTo = failOn;
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->AlterTable(arguments); }), err::AccessDenied);
    EXPECT_TRUE(FailRenameTo.empty()) << "the rename was tried";
    EXPECT_FALSE(Cursor->IsOpen());
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(FileBytes(PathOf("t.dat")), dataBytes);
  }
  Open();
  EXPECT_EQ(Rows(), before);
}

// Two new unique indexes that both refuse the same record: no single
// removal could take it out, so the rebuild stops with the index file as
// it was and every record in place.
TEST_F(CursorAlterTableTest, ARecordRefusedByTwoNewIndexesStopsTheRebuild) {
  AppendAll({{"A", 1, "x"}, {"B", 2, "y"}, {"C", 2, "y"}});
  const std::vector<TRow> before = Rows();
  TAlterTableArguments arguments = Current();
  const std::string indexBytes = FileBytes(PathOf("t.idx"));
  for (const auto& [name, field] : {std::pair{"UCode", kCode}, std::pair{"UNote", kNote}}) {
    TIndexDescriptor index;
    index.Name = name;
    index.KeyFields[0] = field;
    index.Unique = true;
    arguments.Structure.Indexes.push_back(index);
  }
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AlterTable(arguments); }), err::DuplicateKey);
  EXPECT_EQ(FileBytes(PathOf("t.idx")), indexBytes);
  Open();
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Cursor->GetSecondaryIndexCount(), 1);
  ExpectTableSound();
}

// Encrypting a table rebuilds it under the password; it opens and reads
// back as before.
TEST_F(CursorAlterTableTest, EncryptingATableRebuildsIt) {
  AppendAll(kFour);
  const std::vector<TRow> before = Rows();
  TAlterTableArguments arguments = Current();
  arguments.Encrypted = true;
  arguments.Password = "secret";
  arguments.NoBackup = true;
  ASSERT_TRUE(Alter(arguments));
  EXPECT_TRUE(Cursor->IsTableEncrypted());
  EXPECT_EQ(Cursor->GetTablePassword(), "secret");
  EXPECT_EQ(Rows(), before);
  ExpectTableSound();
  Cursor->Close();
  const std::string data = FileBytes(PathOf("t.blb"));
  const std::string memo = MemoOf(1);
  EXPECT_EQ(std::search(data.begin(), data.end(), memo.begin(), memo.end()), data.end()) << "no plain text on disk";
  Open();
}

// A field that becomes auto-increment numbers its nulls above the highest
// value it holds, whatever the table's counter says.
TEST_F(CursorAlterTableTest, AFieldBecomingAutoIncrementNumbersNullsAboveItsValues) {
  AppendAll({{"A", 5, {}}, {"B", {}, {}}, {"C", 9, {}}, {"D", {}, {}}});
  TAlterTableArguments arguments = Current();
  arguments.Structure.Fields[1].SubType = st::AutoInc;
  ASSERT_TRUE(Alter(arguments));
  std::vector<std::optional<std::int32_t>> codes;
  for (const TRow& row : Rows()) codes.push_back(std::get<2>(row));
  EXPECT_EQ(codes, (std::vector<std::optional<std::int32_t>>{5, 10, 9, 11}));
}

// Refusals before anything changes: an open cursor, a structure the checks
// refuse, a key field the new fields lack.
TEST_F(CursorAlterTableTest, RefusalsTouchNoFile) {
  AppendAll(kFour);
  TAlterTableArguments arguments = Current();
  const std::string dataBytes = FileBytes(PathOf("t.dat"));
  const std::string indexBytes = FileBytes(PathOf("t.idx"));
  Open();
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AlterTable(arguments); }), err::TableInUse);
  Cursor->Close();
  TAlterTableArguments duplicate = arguments;
  duplicate.Structure.Fields[3].FieldName = "name";
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AlterTable(duplicate); }), err::DuplicateFieldName);
  EXPECT_FALSE(Cursor->IsOpen());
  EXPECT_EQ(FileBytes(PathOf("t.dat")), dataBytes);
  EXPECT_EQ(FileBytes(PathOf("t.idx")), indexBytes);
  EXPECT_EQ(Files(), (std::set<std::string>{"t.dat", "t.idx", "t.blb"}));
  Open();
}

// A key field the new fields lack (caught by the structure checks, before
// the index comparison) and a table whose files are read-only are refused
// before any file is touched.
TEST_F(CursorAlterTableTest, AMissingKeyFieldAndAReadOnlyTableAreRefused) {
  AppendAll(kFour);
  TAlterTableArguments arguments = Current();
  const std::map<std::string, std::string> files = FolderFiles(Dir.Path());
  TAlterTableArguments lostKey = arguments;
  TIndexDescriptor byNote;
  byNote.Name = "ByNote";
  byNote.KeyFields[0] = 9;
  lostKey.Structure.Indexes.push_back(byNote);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AlterTable(lostKey); }), err::InvalidIndexFieldNumber);
  EXPECT_FALSE(Cursor->IsOpen());

  std::filesystem::permissions(PathOf("t.dat"), std::filesystem::perms::owner_read);
  arguments.Structure.Fields.pop_back();
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AlterTable(arguments); }), err::AccessDenied);
  EXPECT_FALSE(Cursor->IsOpen());
  std::filesystem::permissions(PathOf("t.dat"), std::filesystem::perms::owner_all);
  EXPECT_TRUE(FolderFiles(Dir.Path()) == files);
  Open();
}

// A new locale rebuilds the table: the secondary index is ordered by the
// new collation (letters before case), the old files stay as backups.
TEST_F(CursorAlterTableTest, ANewLocaleReordersTheIndexesByItsCollation) {
  AppendAll({{"bob", 1, {}}, {"Alice", 2, {}}, {"alice", 3, {}}, {"Bob", 4, {}}});
  const std::vector<TRow> before = Rows();
  const auto namesByName = [&] {
    std::vector<std::string> names;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetIndexName("ByName");
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) names.push_back(Text(record, "Name"));
    return names;
  };
  EXPECT_EQ(namesByName(), (std::vector<std::string>{"Alice", "Bob", "alice", "bob"})) << "byte order";
  TAlterTableArguments arguments = Current();
  const TLocaleId englishUS = MakeLocaleId(0x0409, 0);
  ASSERT_TRUE(IsLocaleInstalled(englishUS));
  arguments.LocaleID = englishUS;
  ASSERT_TRUE(Alter(arguments));
  EXPECT_EQ(Cursor->GetTable().GetLocaleID(), englishUS);
  EXPECT_EQ(Files(), (std::set<std::string>{"t.dat", "t.idx", "t.blb", "t.dbk", "t.ibk", "t.bbk"}));
  std::vector<std::string> folded = namesByName();
  for (std::string& name : folded) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  EXPECT_EQ(folded, (std::vector<std::string>{"alice", "alice", "bob", "bob"}));
  EXPECT_EQ(Rows(), before);
  ExpectTableSound();
}

// Progress of a full rebuild ends with 100, reported once.
TEST_F(CursorAlterTableTest, ProgressEndsAtAHundred) {
  AppendAll(kFour);
  TAlterTableArguments arguments = Current();
  arguments.Structure.Fields.pop_back();
  std::vector<std::uint16_t> reports;
  Cursor->SetProgressCallback(&reports, [](void* data, std::uint16_t percent) {
    static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
  });
  ASSERT_TRUE(Alter(arguments));
  EXPECT_EQ(reports, (std::vector<std::uint16_t>{25, 50, 75, 100}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
