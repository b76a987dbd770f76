// The descriptors that CREATE TABLE, CREATE INDEX and ALTER TABLE hand to
// the record cursor: fields numbered and filled from their definitions,
// the primary index and its RecordID default, the text index, the limits,
// and ALTER TABLE's alterations over the table's own structure and options.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCreate.h"
#include "engine/sql/StatementParser.h"
#include "engine/sql/TableDefinitionBuilder.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// These tests build a statement block by hand, run one preparation call of TTableDefinitionBuilder
// on it, and read the outcome from the same block: new field and index descriptors, the text
// index, the filled-in options and the TableChanged flag. Column and index items must be on the
// block before preparation, and the context text for error messages is set after them. Some tests
// go on to hand the prepared structure to CreateTableFiles or AlterTable and reopen the table, to
// show that the descriptors are usable. The last test takes SQL text through the parser instead
// and compares a dump of the block.
std::string ParseErrorText(const std::string& message, int line, int column, const std::string& context) {
  return "Tarn Engine Error # 11949 SQL parsing error - " + message + " in " + context + " SQL statement at line " +
         std::to_string(line) + ", column " + std::to_string(column);
}

// Holds one statement at a time, and the helpers work on its root block. The members are public
// because the case lambdas of the ALTER TABLE tests reach them through an AlterTableTest
// reference, which protected access from a test body would not allow.
class TableDefinitionBuilderTest : public ::testing::Test {
 public:
  TableDefinitionBuilderTest() { NewStatement(sk::CreateTable, "t"); }

  // A fresh statement of the kind on the target table, with its target
  // cursor made as preparation makes it.
  TDataQuery& NewStatement(std::uint8_t kind, const std::string& target) {
    // The assignment destroys the previous statement, so references obtained earlier from Root(),
    // Field() or Index() must not be used after this call.
    Statement = Db.NewStatement();
    TDataQuery& root = *Statement->RootQuery;
    root.StatementKind = kind;
    root.TargetTable = target;
    auto cursor = std::make_unique<TDataCursor>(*Db.Directory);
    cursor->SetTableName(target);
    // The block takes over the cursor, which has only been given a name and is not open. The table
    // therefore need not exist yet, as with "t" in the CREATE TABLE tests.
    root.SetCannedResult(nullptr, std::move(cursor));
    return root;
  }
  TDataQuery& Root() { return *Statement->RootQuery; }

  // A column definition whose name stands at the given column of line 1.
  TCreateField& Field(const std::string& name, TEngineDataType type = dt::Integer, std::uint16_t size = 0, int at = 1) {
    auto field = std::make_unique<TCreateField>(Root());
    // The leading blanks give the token its place in the line: with at = 21, twenty blanks come
    // first and an error about this name is expected at column 21.
    field->NameToken = ParseCondition(*Statement, Root(), std::string(at - 1, ' ') + name, pp::Ddl);
    field->ColumnName = name;
    field->Text = name;
    field->DataType = type;
    field->Size = size;
    Root().CreateFields.push_back(std::move(field));
    // The reference is to the object on the heap, not to the vector's slot, so it stays good while
    // more fields are added.
    return *Root().CreateFields.back();
  }

  // An index definition starting at the given column of line 1; its
  // columns (a leading "-" for descending) stand after it.
  TCreateIndex& Index(const std::vector<std::string>& columns, const std::string& name = "", int at = 1) {
    auto index = std::make_unique<TCreateIndex>(Root());
    index->IndexName = name;
    index->Line = 1;
    // The index has a position of its own, apart from those of its columns. A refusal that
    // concerns the whole index, such as adding a second primary key, is reported here.
    index->Column = at;
    // The first column name stands ten places after the index and the next ones ten further each.
    // With at = 5 the names stand at columns 15 and 25.
    int place = at + 10;
    for (const std::string& written : columns) {
      auto column = std::make_unique<TCreateIndexField>(Root());
      // The sign only sets the flag. It is taken off before the name is stored and parsed, so the
      // token's position is that of the name itself.
      column->Descending = written[0] == '-';
      column->ColumnName = column->Descending ? written.substr(1) : written;
      column->Expression =
          ParseCondition(*Statement, Root(), std::string(place - 1, ' ') + column->ColumnName, pp::Ddl);
      place += 10;
      index->Columns.push_back(std::move(column));
    }
    Root().CreateIndexes.push_back(std::move(index));
    return *Root().CreateIndexes.back();
  }

  void SetContext(const std::string& context) { Statement->Verifier->ContextText = context + " SQL statement"; }

  // Names come in the order of the prepared descriptors, which is the column order of the table.
  // Read together with NewFieldNumbers, this tells a moved column from a renumbered one.
  std::vector<std::string> NewFieldNames() {
    std::vector<std::string> names;
    for (const TFieldDescriptor& field : Root().GetNewFieldDefs()) names.push_back(field.FieldName);
    return names;
  }
  std::vector<int> NewFieldNumbers() {
    std::vector<int> numbers;
    for (const TFieldDescriptor& field : Root().GetNewFieldDefs()) numbers.push_back(field.FieldNumber);
    return numbers;
  }

  // The prepared descriptors as a table structure.
  TTableStructure PreparedStructure() {
    // The descriptors are copied out of the block, so a test may change the structure, for example
    // remove an index, without touching what was prepared.
    TTableStructure structure;
    auto fields = Root().GetNewFieldDefs();
    structure.Fields.assign(fields.begin(), fields.end());
    auto indexes = Root().GetNewIndexDefs();
    structure.Indexes.assign(indexes.begin(), indexes.end());
    if (Root().NewTextIndexDef) structure.TextIndex = *Root().NewTextIndexDef;
    return structure;
  }

  // Declared before Statement so that it is destroyed after it: the statement's cursor is built on
  // this database's directory.
  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
};

// ---- CREATE TABLE ------------------------------------------------------------------------------

TEST_F(TableDefinitionBuilderTest, ColumnsBecomeNumberedFieldDescriptors) {
  TCreateField& name = Field("Name", dt::String, 20);
  // Longer than a description may be: of the 120 characters, 100 are expected to remain.
  name.Description = std::string(120, 'd');
  name.IsRequired = true;
  name.CharCase = 2;
  name.DefaultValue = "abc";
  name.MinValue = "a";
  name.MaxValue = "z";
  // The size of 7 here and the 9 on the last integer column are given on purpose. The zeros
  // expected below then show that a size is discarded for these types, not merely left unset.
  TCreateField& amount = Field("Amount", dt::BCD, 7);
  amount.Scale = 2;
  TCreateField& notes = Field("Notes", dt::Blob);
  notes.SubType = st::Memo;
  notes.Compression = 5;
  Field(std::string(60, 'L'), dt::Integer, 9);
  TTableDefinitionBuilder(Root()).PrepareCreateTable();

  auto fields = Root().GetNewFieldDefs();
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(NewFieldNumbers(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(fields[0].Size, 20);
  EXPECT_EQ(fields[0].Description.size(), 100u);
  EXPECT_TRUE(fields[0].Required);
  EXPECT_EQ(fields[0].CharCase, TFieldCharCase::fcUpperCase);
  EXPECT_EQ(fields[0].DefaultValue, "abc");
  EXPECT_EQ(fields[0].MinValue, "a");
  EXPECT_EQ(fields[0].MaxValue, "z");
  // The size belongs to strings and byte arrays, the scale to BCD alone.
  EXPECT_EQ(fields[1].DataType, dt::BCD);
  EXPECT_EQ(fields[1].Size, 0);
  EXPECT_EQ(fields[1].Scale, 2);
  EXPECT_EQ(fields[2].SubType, st::Memo);
  EXPECT_EQ(fields[2].CompressionLevel, 5);
  EXPECT_EQ(fields[3].FieldName, std::string(60, 'L'));
  EXPECT_EQ(fields[3].Size, 0);

  // No key: a primary index on RecordID alone, and an empty text index.
  ASSERT_EQ(Root().GetNewIndexDefs().size(), 1u);
  EXPECT_TRUE(IsRecordIDPrimaryIndex(Root().GetNewIndexDefs()[0]));
  ASSERT_TRUE(Root().NewTextIndexDef.has_value());
  EXPECT_EQ(Root().NewTextIndexDef->KeyFields[0], 0);

  // The descriptors make a table.
  TTableStructure structure = PreparedStructure();
  // Writes the table from the descriptors and reads it back through a new cursor, so a descriptor
  // that looks right but cannot be stored would still fail the test.
  CreateTableFiles(*Db.Directory, "t", {}, structure, {}, {});
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  cursor.Open();
  EXPECT_EQ(cursor.GetFieldCount(), 4);
  EXPECT_EQ(cursor.GetFieldDesc(1).FieldName, "Name");
  EXPECT_EQ(cursor.GetFieldDesc(2).Scale, 2);
}

TEST_F(TableDefinitionBuilderTest, IndexesResolveTheirColumnsAmongTheNewFields) {
  Field("a");
  Field("b", dt::String, 10);
  Field("m", dt::Blob).SubType = st::Memo;
  // "-B" must find the field "b" whatever the case, giving key field 2, and RecordID resolves
  // although no such column was defined. Unique is left unset here, yet the descriptor is expected
  // to be unique because this is the primary key.
  TCreateIndex& primary = Index({"-B", "RecordID"});
  primary.IsPrimaryKey = true;
  primary.Compression = 2;
  TCreateIndex& unique = Index({"a"}, "a");
  unique.Unique = true;
  unique.NoCase = true;
  Index({"recordhash", "a"}, "loose");
  // The text index has its own place on the block and is not one of CreateIndexes, so it does not
  // count among the three index descriptors below.
  Root().TextIndex = std::make_unique<TCreateIndex>(Root());
  for (const char* name : {"m", "b"}) {
    auto column = std::make_unique<TCreateIndexField>(Root());
    column->ColumnName = name;
    Root().TextIndex->Columns.push_back(std::move(column));
  }
  TTableDefinitionBuilder(Root()).PrepareCreateTable();

  auto indexes = Root().GetNewIndexDefs();
  ASSERT_EQ(indexes.size(), 3u);
  EXPECT_EQ(indexes[0].KeyFieldCount, 2);
  EXPECT_EQ(indexes[0].KeyFields[0], 2);
  EXPECT_EQ(indexes[0].KeyFields[1], RecordIDFieldNumber);
  // One descending column is enough to mark the whole index descending; the per-column flags, 1
  // for b and 0 for RecordID, tell which one it is.
  EXPECT_TRUE(indexes[0].Descending);
  EXPECT_EQ(indexes[0].FieldDescending[0], 1);
  EXPECT_EQ(indexes[0].FieldDescending[1], 0);
  EXPECT_TRUE(indexes[0].Unique);
  EXPECT_EQ(indexes[0].Compression, 2);
  EXPECT_EQ(indexes[1].Name, "a");
  EXPECT_TRUE(indexes[1].Unique && indexes[1].CaseInsensitive);
  EXPECT_EQ(indexes[2].KeyFields[0], RecordHashFieldNumber);
  EXPECT_FALSE(indexes[2].Unique);

  const TIndexDescriptor& text = *Root().NewTextIndexDef;
  EXPECT_EQ(text.Name, "Sys Text");
  EXPECT_FALSE(text.Unique || text.CaseInsensitive);
  EXPECT_EQ(text.Compression, kc::Full);
  // Key fields keep the order in which the columns were written, m (3) before b (2), not the order
  // of the fields in the table.
  EXPECT_EQ(text.KeyFields[0], 3);
  EXPECT_EQ(text.KeyFields[1], 2);

  TTableStructure structure = PreparedStructure();
  CreateTableFiles(*Db.Directory, "t", {}, structure, {}, {});
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  cursor.Open();
  EXPECT_TRUE(cursor.HasTextIndex());
  EXPECT_TRUE(cursor.IndexExists("loose"));
}

// The first index definition is the primary index: a UNIQUE column written
// before the PRIMARY KEY clause takes that place, and the key's own index,
// among the secondary ones, still refuses duplicates.
TEST_F(TableDefinitionBuilderTest, AUniqueColumnBeforeThePrimaryKeyBecomesThePrimaryIndex) {
  Field("a");
  Field("b");
  TCreateIndex& unique = Index({"a"}, "a");
  unique.Unique = true;
  // Only the key flag is set, without Unique or a name. Both are expected on the descriptor all
  // the same, as the index ends up in second place.
  Index({"b"}).IsPrimaryKey = true;
  TTableDefinitionBuilder(Root()).PrepareCreateTable();
  auto indexes = Root().GetNewIndexDefs();
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(indexes[0].KeyFields[0], 1);
  EXPECT_EQ(indexes[1].KeyFields[0], 2);
  EXPECT_TRUE(indexes[1].Unique);
  // A secondary index needs a name: the key's takes its column's.
  EXPECT_EQ(indexes[1].Name, "b");

  // The table is made, and its primary key refuses a second b of 7.
  TTableStructure structure = PreparedStructure();
  CreateTableFiles(*Db.Directory, "t", {}, structure, {}, {});
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  cursor.Open();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  const std::int32_t seven = 7;
  // The two records differ in a and share b = 7. The index on a accepts both, so the refusal of
  // the second can only come from the index on b.
  for (std::int32_t a : {1, 2}) {
    cursor.InitRecord(record);
    cursor.SetFieldValue(1, record, false, false, reinterpret_cast<const std::uint8_t*>(&a));
    cursor.SetFieldValue(2, record, false, false, reinterpret_cast<const std::uint8_t*>(&seven));
    if (a == 1) {
      cursor.AppendRecord(record.data());
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { cursor.AppendRecord(record.data()); }), err::DuplicateKey);
    }
  }
}

TEST_F(TableDefinitionBuilderTest, AnIndexColumnThatNamesNoFieldIsRefusedAtTheColumn) {
  Field("a");
  // Starting at 5, "a" stands at column 15 and "nope" at 25. The expected error names 25, the
  // place of the offending column and not that of the index.
  Index({"a", "nope"}, "i", 5);
  SetContext("CREATE TABLE");
  EXPECT_EQ(MessageOf([&] { TTableDefinitionBuilder(Root()).PrepareCreateTable(); }),
            ParseErrorText("Expected column name but instead found nope", 1, 25, "CREATE TABLE"));
}

TEST_F(TableDefinitionBuilderTest, CountsPastTheTableLimitsAreRefusedWithoutWrapping) {
  const std::size_t fields = 1024;
  for (std::size_t i = 0; i < fields; ++i) {
    // The items are made directly, without Field(), so they carry no parsed name token; a name and
    // a type are enough when nothing is refused by name.
    auto field = std::make_unique<TCreateField>(Root());
    field->ColumnName = "f" + std::to_string(i + 1);
    field->DataType = dt::Integer;
    Root().CreateFields.push_back(std::move(field));
  }
  // Exactly 1024 fields are accepted, and the last one keeps its full number 1024. The same block
  // is then prepared again with one field more, which must raise the limit error.
  TTableDefinitionBuilder(Root()).PrepareCreateTable();
  EXPECT_EQ(Root().GetNewFieldDefs().back().FieldNumber, 1024);
  auto field = std::make_unique<TCreateField>(Root());
  field->ColumnName = "more";
  field->DataType = dt::Integer;
  Root().CreateFields.push_back(std::move(field));
  EXPECT_EQ(ErrorCodeOf([&] { TTableDefinitionBuilder(Root()).PrepareCreateTable(); }), err::FieldLimits);

  // A primary and 30 secondary indexes; one more is refused.
  NewStatement(sk::CreateTable, "t");
  Field("a");
  // The names i0 to i30 differ but all the indexes use column a, so sharing a column is no ground
  // for refusal. The first of the 31 takes the primary place and the other 30 are secondary.
  for (int i = 0; i < 31; ++i) Index({"a"}, "i" + std::to_string(i));
  TTableDefinitionBuilder(Root()).PrepareCreateTable();
  EXPECT_EQ(Root().GetNewIndexDefs().size(), 31u);
  Index({"a"}, "last");
  EXPECT_EQ(ErrorCodeOf([&] { TTableDefinitionBuilder(Root()).PrepareCreateTable(); }), err::IndexLimits);

  // An index of more key columns than an index can hold.
  NewStatement(sk::CreateTable, "t");
  Field("a");
  // The same column is repeated to pass the limit by one. The expected error is the one for
  // limits, so the number of key columns decides here and not the repetition.
  Index(std::vector<std::string>(MaxIndexKeyFields + 1, "a"), "wide");
  EXPECT_EQ(ErrorCodeOf([&] { TTableDefinitionBuilder(Root()).PrepareCreateTable(); }), err::IndexLimits);
}

// ---- CREATE INDEX ------------------------------------------------------------------------------

TEST_F(TableDefinitionBuilderTest, CreateIndexResolvesColumnsAmongTheTablesFields) {
  Db.CreateCustomers();
  // The block has no column definitions of its own, so the names can only be resolved against the
  // stored table: "name" finds its field 2 in spite of the case.
  TDataQuery& block = NewStatement(sk::CreateIndex, "customer");
  TCreateIndex& index = Index({"-name", "RecordID"}, "ByName");
  index.Unique = true;
  TTableDefinitionBuilder(block).PrepareCreateIndex();
  // Only the index being created is listed; the block does not repeat the indexes the table
  // already has.
  ASSERT_EQ(block.GetNewIndexDefs().size(), 1u);
  const TIndexDescriptor& def = block.GetNewIndexDefs()[0];
  EXPECT_EQ(def.Name, "ByName");
  EXPECT_EQ(def.KeyFields[0], 2);
  EXPECT_EQ(def.KeyFields[1], RecordIDFieldNumber);
  EXPECT_TRUE(def.Descending && def.Unique);
  EXPECT_FALSE(block.GetResultCursor()->IsOpen());

  NewStatement(sk::CreateIndex, "customer");
  Index({"Name", "Missing"}, "ByName");
  SetContext("CREATE INDEX");
  EXPECT_EQ(MessageOf([&] { TTableDefinitionBuilder(Root()).PrepareCreateIndex(); }),
            ParseErrorText("Expected column name but instead found Missing", 1, 21, "CREATE INDEX"));
  // The cursor must be left closed after a refusal too, just as after the successful preparation
  // above.
  EXPECT_FALSE(Root().GetResultCursor()->IsOpen());
}

// ---- ALTER TABLE -------------------------------------------------------------------------------

class AlterTableTest : public TableDefinitionBuilderTest {
 public:
  // items: a Integer, b String(10), c Float; index "byb" on b; described
  // "stock", index pages of 1024 bytes. keyed: the same with a primary key
  // on a.
  AlterTableTest() {
    for (const char* name : {"items", "keyed"}) {
      TTableStructure structure;
      structure.Fields = {MakeField(1, "a", dt::Integer, 0, 0), MakeField(2, "b", dt::String, 10, 0),
                          MakeField(3, "c", dt::Float, 0, 0)};
      // The two tables differ only here: "items" has the RecordID index in the primary place,
      // "keyed" a key on field 1. The primary key tests rest on this difference.
      structure.Indexes = {std::string(name) == "keyed" ? MakeIndex("", {1}) : MakeRecordIDPrimaryIndex(),
                           MakeIndex("byb", {2}, false)};
      CreateTableFiles(*Db.Directory, name, {.UserMajorVersion = 3, .Description = "stock", .IndexPageSize = 1024},
                       structure, {}, {});
    }
    // Replaces the CREATE TABLE statement that the base constructor made, so a test that needs
    // "items" can add its alterations at once.
    NewStatement(sk::AlterTable, "items");
  }

  // The context is set last: building items with the parser resets it.
  void Prepare() {
    SetContext("ALTER TABLE");
    TTableDefinitionBuilder(Root()).PrepareAlterTable();
  }
};

// With no items and no options given, preparation has to fill the block from the stored table:
// three fields, two indexes, "stock", 1024 and 3. TableChanged stays false, since what was filled
// in is no change.
TEST_F(AlterTableTest, NothingToChangeTakesTheTablesOwnStructureAndOptions) {
  Prepare();
  EXPECT_FALSE(Root().TableChanged);
  EXPECT_EQ(NewFieldNames(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(Root().GetNewIndexDefs().size(), 2u);
  EXPECT_EQ(Root().GetNewIndexDefs()[1].Name, "byb");
  EXPECT_EQ(Root().Description, "stock");
  EXPECT_EQ(Root().IndexPageSize, 1024);
  EXPECT_EQ(Root().UserMajorVersion, 3);
  EXPECT_FALSE(Root().Encrypted);
  EXPECT_FALSE(Root().GetResultCursor()->IsOpen());

  // A given option keeps its value and marks the table changed.
  NewStatement(sk::AlterTable, "items");
  Root().Description = "new";
  Root().DescriptionGiven = true;
  Prepare();
  EXPECT_TRUE(Root().TableChanged);
  EXPECT_EQ(Root().Description, "new");
  EXPECT_EQ(Root().IndexPageSize, 1024);
}

TEST_F(AlterTableTest, ColumnAlterations) {
  struct TCase {
    const char* Name;
    std::function<void(AlterTableTest&)> Alter;
    std::vector<std::string> Fields;
    // The field number identifies a column and the place in the list is its position, so a move
    // reorders the numbers without changing them. "d" added at 2 gives a, d, b, c with the numbers
    // 1, 4, 2, 3.
    std::vector<int> Numbers;
    bool Changed;
  };
  const std::vector<TCase> cases = {
      {"add at the end",
       [](AlterTableTest& t) { t.Field("d").IsAdd = true; },
       {"a", "b", "c", "d"},
       {1, 2, 3, 4},
       true},
      {"add at 2",
       [](AlterTableTest& t) {
         TCreateField& d = t.Field("d");
         d.IsAdd = true;
         // The new column takes the second place and pushes b and c back by one.
         d.Position = 2;
       },
       {"a", "d", "b", "c"},
       {1, 4, 2, 3},
       true},
      {"add past the fields",
       [](AlterTableTest& t) {
         TCreateField& d = t.Field("d");
         d.IsAdd = true;
         // A position beyond the last column is no error: 9 in a table of three columns means the
         // end.
         d.Position = 9;
       },
       {"a", "b", "c", "d"},
       {1, 2, 3, 4},
       true},
      {"add an existing column if not there",
       [](AlterTableTest& t) {
         // Written in capitals, the name still matches column a. IfNotExists then turns what would
         // be a duplicate error into no change at all.
         TCreateField& a = t.Field("A");
         a.IsAdd = true;
         a.IfNotExists = true;
       },
       {"a", "b", "c"},
       {1, 2, 3},
       false},
      {"drop, then add: numbers keep growing",
       [](AlterTableTest& t) {
         // Dropping c frees number 3, but the column added after it gets 4: a number that was in
         // use before the statement is not handed out again within it.
         t.Field("c").IsDrop = true;
         t.Field("e").IsAdd = true;
       },
       {"a", "b", "e"},
       {1, 2, 4},
       true},
      {"rename and retype",
       [](AlterTableTest& t) {
         TCreateField& b = t.Field("b", dt::String, 30);
         b.IsRedefine = true;
         // The renamed column keeps its number 2 and its place; only the name, type and size are
         // new.
         b.NewName = "x";
       },
       {"a", "x", "c"},
       {1, 2, 3},
       true},
      {"move to the front",
       [](AlterTableTest& t) {
         // dt::Unknown means that no new type is given, so the alteration only moves the column; c
         // goes to the front and keeps its number 3.
         TCreateField& c = t.Field("c", dt::Unknown);
         c.IsRedefine = true;
         c.Position = 1;
       },
       {"c", "a", "b"},
       {3, 1, 2},
       true},
      {"move past the fields",
       [](AlterTableTest& t) {
         TCreateField& a = t.Field("a", dt::Unknown);
         a.IsRedefine = true;
         a.Position = 7;
       },
       {"b", "c", "a"},
       {2, 3, 1},
       true},
      {"redefine a missing column if there",
       [](AlterTableTest& t) {
         TCreateField& z = t.Field("z", dt::Unknown);
         z.IsRedefine = true;
         // No column z exists, and IfExists makes the alteration pass without effect, leaving
         // TableChanged false.
         z.IfExists = true;
       },
       {"a", "b", "c"},
       {1, 2, 3},
       false},
      {"drop", [](AlterTableTest& t) { t.Field("B").IsDrop = true; }, {"a", "c"}, {1, 3}, true},
      {"drop a missing column if there",
       [](AlterTableTest& t) {
         TCreateField& z = t.Field("z");
         z.IsDrop = true;
         z.IfExists = true;
       },
       {"a", "b", "c"},
       {1, 2, 3},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Preparation leaves the stored table as it is, so a new statement is enough for the next case
    // to start again from a, b and c.
    NewStatement(sk::AlterTable, "items");
    c.Alter(*this);
    Prepare();
    EXPECT_EQ(NewFieldNames(), c.Fields);
    EXPECT_EQ(NewFieldNumbers(), c.Numbers);
    EXPECT_EQ(Root().TableChanged, c.Changed);
  }

  // A retyped column takes the new type's size and loses what the old
  // type had; an untouched option stays.
  NewStatement(sk::AlterTable, "items");
  TCreateField& b = Field("b", dt::Integer);
  b.IsRedefine = true;
  Prepare();
  EXPECT_EQ(Root().GetNewFieldDefs()[1].DataType, dt::Integer);
  EXPECT_EQ(Root().GetNewFieldDefs()[1].Size, 0);
  // No NewName was set, so the column keeps the name it had.
  EXPECT_EQ(Root().GetNewFieldDefs()[1].FieldName, "b");
}

TEST_F(AlterTableTest, ColumnAlterationsThatNameTheWrongColumnAreRefused) {
  struct TCase {
    const char* Name;
    std::function<void(TCreateField&)> Mark;
    const char* Column;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"add an existing column", [](TCreateField& f) { f.IsAdd = true; }, "a", "Duplicate a column not allowed"},
      {"redefine a missing column", [](TCreateField& f) { f.IsRedefine = true; }, "z",
       "Expected column name but instead found z"},
      {"drop a missing column", [](TCreateField& f) { f.IsDrop = true; }, "z",
       "Expected column name but instead found z"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewStatement(sk::AlterTable, "items");
    // The name is placed at column 21, which the expected message must repeat. Prepare sets the
    // context afterwards, so its "ALTER TABLE" is what appears in the message.
    c.Mark(Field(c.Column, dt::Integer, 0, 21));
    EXPECT_EQ(MessageOf([&] { Prepare(); }), ParseErrorText(c.Message, 1, 21, "ALTER TABLE"));
    EXPECT_FALSE(Root().TableChanged);
    EXPECT_FALSE(Root().GetResultCursor()->IsOpen());
  }
}

TEST_F(AlterTableTest, PrimaryKeyAlterations) {
  const std::string redefineRefusal =
      ParseErrorText("Cannot REDEFINE an existing primary index using the ADD keyword", 1, 17, "ALTER TABLE");
  struct TCase {
    const char* Name;
    const char* Table;
    std::function<void(AlterTableTest&)> Alter;
    std::string Message;  // empty: accepted, and the primary index is on b
  };
  // Shared by three cases. The index starts at column 17, and that is the position the refusal
  // reports, since it concerns the key and not the column b.
  auto add = [](AlterTableTest& t) {
    TCreateIndex& index = t.Index({"b"}, "", 17);
    index.IsAdd = true;
    index.IsPrimaryKey = true;
  };
  const std::vector<TCase> cases = {
      {"add over the RecordID index", "items", add, ""},
      {"add over an own primary key", "keyed", add, redefineRefusal},
      {"drop, then add", "keyed",
       [&](AlterTableTest& t) {
         // A drop without a name or columns means the primary key. Alterations apply in the order
         // written, so the RecordID index is back in the primary place when the add is reached,
         // and that one may be replaced.
         t.Index({}).IsDrop = true;
         add(t);
       },
       ""},
      {"redefine an own primary key", "keyed",
       [](AlterTableTest& t) {
         TCreateIndex& index = t.Index({"b"});
         index.IsRedefine = true;
         index.IsPrimaryKey = true;
       },
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewStatement(sk::AlterTable, c.Table);
    c.Alter(*this);
    const std::string message = MessageOf([&] { Prepare(); });
    EXPECT_EQ(message, c.Message);
    if (!c.Message.empty()) continue;
    // IsPrimaryKey alone must have made the index unique, and "byb" must still follow it in second
    // place: replacing the key does not disturb the secondary indexes.
    const TIndexDescriptor& primary = Root().GetNewIndexDefs()[0];
    EXPECT_EQ(primary.KeyFields[0], 2);
    EXPECT_TRUE(primary.Unique);
    EXPECT_TRUE(Root().TableChanged);
    EXPECT_EQ(Root().GetNewIndexDefs()[1].Name, "byb");
  }

  NewStatement(sk::AlterTable, "keyed");
  Index({}).IsDrop = true;
  Prepare();
  // A table is not left without a primary index: dropping its own key puts the RecordID index in
  // that place.
  EXPECT_TRUE(IsRecordIDPrimaryIndex(Root().GetNewIndexDefs()[0]));
}

TEST_F(AlterTableTest, TextIndexAndAMissingTable) {
  // Uses the statement on "items" from the constructor. Giving a text index counts as a change of
  // the table, and "B" resolves to field 2.
  Root().TextIndex = std::make_unique<TCreateIndex>(Root());
  auto column = std::make_unique<TCreateIndexField>(Root());
  column->ColumnName = "B";
  Root().TextIndex->Columns.push_back(std::move(column));
  Prepare();
  EXPECT_TRUE(Root().TableChanged);
  EXPECT_EQ(Root().NewTextIndexDef->Name, "Sys Text");
  EXPECT_EQ(Root().NewTextIndexDef->KeyFields[0], 2);

  // IF EXISTS on a table that is not there: nothing to prepare or change.
  NewStatement(sk::AlterTable, "absent");
  Root().IfExists = true;
  // The added column shows that the missing table ends preparation early: no field descriptor is
  // made even for d.
  Field("d").IsAdd = true;
  Prepare();
  EXPECT_FALSE(Root().TableChanged);
  EXPECT_TRUE(Root().GetNewFieldDefs().empty());
  EXPECT_FALSE(Root().NewTextIndexDef.has_value());
}

// What preparation builds is what the cursor's alteration takes.
TEST_F(AlterTableTest, ThePreparedStructureAltersTheTable) {
  TCreateField& d = Field("d", dt::String, 5);
  d.IsAdd = true;
  d.Position = 1;
  Field("b").IsDrop = true;
  Prepare();
  // The options are copied from the block, where preparation has put the table's own values, so
  // "stock" is expected to survive the alteration.
  TAlterTableArguments arguments;
  arguments.Description = Root().Description;
  arguments.IndexPageSize = Root().IndexPageSize;
  arguments.BlobBlockSize = Root().BlobBlockSize;
  arguments.UserMajorVersion = Root().UserMajorVersion;
  // The structure still holds two indexes, the RecordID one and then "byb", so "byb" is the last
  // entry.
  arguments.Structure = PreparedStructure();
  // The index on the dropped field goes with it.
  arguments.Structure.Indexes.pop_back();
  TDataCursor& cursor = *Root().GetResultCursor();
  ASSERT_TRUE(cursor.AlterTable(arguments));
  cursor.Open();
  ASSERT_EQ(cursor.GetFieldCount(), 3);
  // Descriptors are fetched by position: d was added at place 1, so a moves to 2, and c comes
  // third now that b is gone.
  EXPECT_EQ(cursor.GetFieldDesc(1).FieldName, "d");
  EXPECT_EQ(cursor.GetFieldDesc(2).FieldName, "a");
  EXPECT_EQ(cursor.GetFieldDesc(3).FieldName, "c");
  EXPECT_EQ(cursor.GetTableDescription(), "stock");
}

// Statements as written, parsed and prepared: each row shows lines the
// block's dump must hold and whether the table is to change, or the error.
TEST_F(AlterTableTest, StatementsAsWritten) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Lines;
    // Checked after a refusal as well. A refused column leaves it false, while adding a key over
    // the existing one on "keyed" is expected to leave it true together with the error. The CREATE
    // statements leave it false.
    bool Changed;
    std::string Error;  // the message, its position and context
  };
  // In the dump, -1 as a key field is RecordID. Error positions count from 1 in the text: in
  // "ALTER TABLE keyed ADD PRIMARY KEY (b)" the word PRIMARY starts after 22 characters, so the
  // refusal names column 23.
  const std::vector<TCase> cases = {
      {"CREATE TABLE t (a INTEGER, b INTEGER)",
       {"new field 1 a INTEGER", "new field 2 b INTEGER", "new index 0 \"\" (-1) unique"},
       false,
       ""},
      {"CREATE TABLE t (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))",
       {"new index 0 \"a\" (1) unique", "new index 1 \"b\" (2) unique"},
       false,
       ""},
      {"CREATE TABLE t (a INTEGER, b MEMO TEXT INDEX (b))",
       {"new index 0 \"\" (-1) unique", "new text index \"Sys Text\" (2)"},
       false,
       ""},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a, z))",
       {},
       false,
       ParseErrorText("Expected column name but instead found z", 1, 44, "CREATE TABLE")},
      {"CREATE UNIQUE NOCASE INDEX i ON items (b DESC, a)",
       {"new index 0 \"i\" (2 desc, 1) unique nocase descending"},
       false,
       ""},
      {"CREATE INDEX i ON items (a, zz)",
       {},
       false,
       ParseErrorText("Expected column name but instead found zz", 1, 29, "CREATE INDEX")},
      {"ALTER TABLE items ADD a INTEGER",
       {},
       false,
       ParseErrorText("Duplicate a column not allowed", 1, 23, "ALTER TABLE")},
      {"ALTER TABLE items ADD IF NOT EXISTS a INTEGER",
       {"new field 1 a INTEGER", "new field 3 c FLOAT", "new index 1 \"byb\" (2)"},
       false,
       ""},
      {"ALTER TABLE items ADD d INTEGER UNIQUE",
       {"new field 4 d INTEGER", "new index 0 \"\" (-1) unique", "new index 2 \"d\" (4) unique"},
       true,
       ""},
      {"ALTER TABLE items REDEFINE zz INTEGER",
       {},
       false,
       ParseErrorText("Expected column name but instead found zz", 1, 28, "ALTER TABLE")},
      {"ALTER TABLE items DROP COLUMN IF EXISTS zz", {"new field 3 c FLOAT"}, false, ""},
      {"ALTER TABLE items ADD PRIMARY KEY (c)", {"new index 0 \"\" (3) unique"}, true, ""},
      {"ALTER TABLE keyed ADD PRIMARY KEY (b)",
       {},
       true,
       ParseErrorText("Cannot REDEFINE an existing primary index using the ADD keyword", 1, 23, "ALTER TABLE")},
      {"ALTER TABLE keyed DROP PRIMARY KEY, ADD PRIMARY KEY (c)", {"new index 0 \"\" (3) unique"}, true, ""},
      {"ALTER TABLE keyed REDEFINE PRIMARY KEY (c)", {"new index 0 \"\" (3) unique"}, true, ""},
      {"ALTER TABLE keyed DROP PRIMARY KEY", {"new index 0 \"\" (-1) unique"}, true, ""},
      {"ALTER TABLE IF EXISTS absent ADD d INTEGER", {"flags: if-exists"}, false, ""},
      {"ALTER TABLE IF EXISTS items ADD d INTEGER", {"new field 4 d INTEGER"}, true, ""},
      {"ALTER TABLE items DESCRIPTION 'x'", {"new field 1 a INTEGER"}, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Statement = Db.NewStatement();
    // Parsing and preparing both run inside the call, so an error from either is compared with the
    // expected text; an empty text means that neither raised one.
    const std::string error = MessageOf([&] {
      TStatementParser::ParseStatementText(*Statement, c.Text, 1, 1);
      TDataQuery& root = Root();
      auto cursor = std::make_unique<TDataCursor>(*Db.Directory);
      // The cursor can only be made after parsing, because the target table is not known before.
      // No context is set here either: the one in the messages comes from parsing the statement.
      cursor->SetTableName(root.TargetTable);
      root.SetCannedResult(nullptr, std::move(cursor));
      TTableDefinitionBuilder builder(root);
      if (root.StatementKind == sk::CreateTable) builder.PrepareCreateTable();
      if (root.StatementKind == sk::AlterTable) builder.PrepareAlterTable();
      if (root.StatementKind == sk::CreateIndex) builder.PrepareCreateIndex();
    });
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(Root().TableChanged, c.Changed);
    const std::string dump = DumpQuery(Root());
    // The line break is part of the search, so a line must end where the expected text ends: "(2)"
    // does not match "(2) unique".
    for (const std::string& line : c.Lines)
      EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line << "\n" << dump;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
