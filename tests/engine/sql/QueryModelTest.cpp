// The query block's model: defaults, ownership of items, tables and
// results, the bounded descriptor lists, and the order in which a block
// lets go of what it holds.
#include <gtest/gtest.h>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/sql/SourceAliasList.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SourceColumnLookup.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Gives each test two tables, customer and orders, and a statement that has not been prepared. The
// tests fill its blocks by hand, so what they check is the model itself and not what the parser
// makes of a text.
class QueryModelTest : public ::testing::Test {
 protected:
  QueryModelTest() {
    Db.CreateCustomers();
    Db.CreateOrders();
    Statement = Db.NewStatement();
  }

  // Refers into Statement, so it must not be used after a test has reset it.
  TDataQuery& Root() { return *Statement->RootQuery; }

  TSqlTestDatabase Db;
  // Declared after Db so that it is destroyed first: its blocks close their cursors while the
  // session and the directory still exist.
  std::unique_ptr<TQueryStatement> Statement;
};

TEST_F(QueryModelTest, ANewBlockHasItsDefaultsAndEmptyLists) {
  // The caller owns the new block. It stands in none of the statement's lists until AddSubQuery or
  // AddSetQuery takes it.
  std::unique_ptr<TDataQuery> block = Statement->CreateDataQuery();
  EXPECT_EQ(block->MaxRowCount, -1);
  EXPECT_EQ(block->TopCount, -1);
  EXPECT_EQ(block->SubQueryRole, role::Statement);
  EXPECT_EQ(block->SetOperation, setop::None);
  EXPECT_EQ(block->LocaleId, 0u);
  EXPECT_EQ(block->IndexPageSize, 4096);
  EXPECT_EQ(block->BlobBlockSize, 512);
  EXPECT_EQ(block->UserMajorVersion, 1);
  EXPECT_EQ(block->UserMinorVersion, 0);
  // DumpQuery takes -1 as not set and leaves the line out, so a changed default would show up in
  // every dump.
  EXPECT_EQ(block->LastAutoInc, -1);
  EXPECT_EQ(block->DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(block->TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(block->DecimalSeparator, '.');
  EXPECT_FALSE(block->OrderByNoCase);
  EXPECT_TRUE(block->SpaceChars.IsEmpty());
  EXPECT_TRUE(block->IncludeChars.IsEmpty());
  EXPECT_TRUE(block->SourceTables.empty() && block->FunctionTables.empty() && block->ResultFields.empty());
  EXPECT_TRUE(block->SubQueries.empty() && block->SetQueries.empty());
  EXPECT_EQ(block->GetResultCursor(), nullptr);
  EXPECT_EQ(block->GetFirstSourceTable(), nullptr);
  // No column list at all is a different state from an empty one, hence the optional.
  EXPECT_FALSE(block->TransferColumns.has_value());
  EXPECT_EQ(block->TextIndex, nullptr);
  EXPECT_EQ(block->WhereCondition, nullptr);
  // The block knows its statement from creation on, though nothing has attached it to the root
  // yet.
  EXPECT_EQ(&block->GetStatement(), Statement.get());
  // Never parsed, it frees cleanly (the sanitizer build watches).
}

// Fills the lists and conditions of a block by hand, compares the whole dump and then frees
// everything at once. A new kind of item belongs here as well, so that its ownership is exercised.
TEST_F(QueryModelTest, ABlockHoldsAndFreesEveryKindOfItem) {
  TDataQuery& root = Root();
  root.StatementKind = sk::Select;
  TSourceTable& customer = AddSourceTable(root, "customer", "c");
  AddSourceTable(root, "orders", "o");
  // SourceTable stays null and the type unknown, so the dump takes the "c." from
  // TableCorrelationName and writes no type.
  auto column = std::make_unique<TResultColumn>(root);
  column->Expression = ParseCondition(*Statement, root, "c.Name", pp::SelectItem);
  column->AliasToken = ParseCondition(*Statement, root, "n", pp::GroupOrder);
  column->TableCorrelationName = "c";
  column->SetColumnName("Name");
  column->ResultName = "n";
  column->ResultNumber = 1;
  root.ResultFields.push_back(std::move(column));
  // ResultNumber and ResultName keep their defaults, which gives "hidden column 0" with an empty
  // name in the dump.
  auto hidden = std::make_unique<TResultColumn>(root);
  hidden->AggregateKind = agg::Count;
  hidden->CountAll = true;
  hidden->Hidden = true;
  hidden->SetColumnName("*");
  root.HiddenResultFields.push_back(std::move(hidden));
  // Holds the first of the two parameter markers; the second is in the update value further down.
  root.WhereCondition = ParseCondition(*Statement, root, "c.CustomerID = o.CustomerID AND o.Amount > ?");
  root.HavingCondition = ParseCondition(*Statement, root, "COUNT(*) > 1", pp::Having);
  root.ScanCondition = ParseCondition(*Statement, root, "c.City = 'x'");
  root.RowConditions = ParseCondition(*Statement, root, "c.Paid = TRUE");
  customer.RowCondition = ParseCondition(*Statement, root, "c.Name = 'y'");
  // The clause takes over its condition but merely refers to the table, which stays owned by the
  // block.
  root.JoinExpressions.push_back(std::make_unique<TJoinExpression>(
      root, customer, ParseCondition(*Statement, root, "c.CustomerID = 1", pp::On), jt::Inner));
  auto index = std::make_unique<TCreateIndex>(root);
  index->IndexName = "ByA";
  index->Columns.push_back(std::make_unique<TCreateIndexField>(root));
  index->Columns.back()->ColumnName = "a";
  index->Columns.back()->Descending = true;
  index->Columns.back()->Expression = ParseCondition(*Statement, root, "a", pp::Ddl);
  root.CreateIndexes.push_back(std::move(index));
  root.TextIndex = std::make_unique<TCreateIndex>(root);
  root.CreateFields.push_back(std::make_unique<TCreateField>(root));
  root.CreateFields.back()->ColumnName = "a";
  root.CreateFields.back()->NameToken = ParseCondition(*Statement, root, "a", pp::Ddl);
  root.UpdateFields.push_back(std::make_unique<TUpdateField>(root));
  root.UpdateFields.back()->ColumnName = "City";
  root.UpdateValues.push_back(std::make_unique<TUpdateValue>(root));
  root.UpdateValues.back()->Expression = ParseCondition(*Statement, root, "1 + ?", pp::UpdateValue);
  root.OrderByFields.push_back(std::make_unique<TOrderByField>(root));
  root.OrderByFields.back()->Position = 1;
  root.OrderByFields.back()->Descending = true;
  root.GroupByFields.push_back(std::make_unique<TGroupByField>(root));
  root.GroupByFields.back()->Text = "c.Name";
  root.TransferColumns = std::vector<std::string>{"a", "b"};
  // The root takes ownership and hands back a reference, so the sub-query can still be filled
  // after it has been attached.
  TDataQuery& sub = root.AddSubQuery(Statement->CreateDataQuery());
  sub.SubQueryRole = role::InSubQuery;
  AddSourceTable(sub, "orders");
  root.AddSetQuery(Statement->CreateDataQuery()).SetOperation = setop::UnionAll;
  // The name goes in as the quoted literal of the SQL text; the dump shows the table without its
  // quotes, with ordinal 0.
  root.AddFunctionTable("'customer'");
  // Markers are collected in the statement, not in a block: one from the WHERE condition and one
  // from the update value.
  EXPECT_EQ(Statement->Params.size(), 2u);
  // The lines follow the order of the dumper's sections and not that of the steps above: the
  // update column comes before the create column, though it was added later.
  EXPECT_EQ(DumpQuery(root), R"(kind 1 role 0 set operation 0
live requested 0 live 0 source cursor 0 max rows -1 top -1
table 1 position 0 <own>/customer as c open read-only
  row condition: c.Name = 'y'
table 2 position 0 <own>/orders as o open read-only
function table 0 position 0 <own>/customer as customer
join clause 1 c on c.CustomerID = 1
column 1 "n" from c.Name: c.Name
hidden column 0 "" from * aggregate 8 count-all hidden
update column City
update value 1 + ?
create column a
create index "ByA" (a desc)
text index "" ()
group by c.Name
order by #1 desc
where: c.CustomerID = o.CustomerID AND o.Amount > ?
having: COUNT(*) > 1
scan: c.City = 'x'
per row: c.Paid = TRUE
sub-query 1:
  kind 0 role 2 set operation 0
  live requested 0 live 0 source cursor 0 max rows -1 top -1
  table 1 position 0 <own>/orders as orders open read-only
set member 1:
  kind 0 role 0 set operation 2
  live requested 0 live 0 source cursor 0 max rows -1 top -1
)");
  // Everything goes with the statement; the sanitizer build reports any
  // leak or double free.
  Statement.reset();
}

// The 1,024th descriptor is accepted and the next one refused. The refusal must leave the list as
// it was, which the size and the last name check.
TEST_F(QueryModelTest, NewFieldDescriptorsStopAt1024) {
  TDataQuery& root = Root();
  root.TargetTable = "wide";
  for (int i = 1; i <= 1024; ++i) root.AddNewFieldDef(MakeField(static_cast<std::int16_t>(i), "f" + std::to_string(i), dt::Integer, 0, 0));
  EXPECT_EQ(ErrorCodeOf([&] { root.AddNewFieldDef(MakeField(1025, "f1025", dt::Integer, 0, 0)); }), err::FieldLimits);
  EXPECT_EQ(root.GetNewFieldDefs().size(), 1024u);
  EXPECT_EQ(root.GetNewFieldDefs().back().FieldName, "f1024");
  root.ClearNewFieldDefs();
  EXPECT_TRUE(root.GetNewFieldDefs().empty());
}

TEST_F(QueryModelTest, NewIndexDescriptorsStopAt31) {
  TDataQuery& root = Root();
  root.TargetTable = "wide";
  // The primary index counts towards the limit: with it, 30 more fill the 31 places, and "i31" is
  // the one too many.
  root.AddNewIndexDef(MakeRecordIDPrimaryIndex());
  for (int i = 1; i <= 30; ++i) root.AddNewIndexDef(MakeIndex("i" + std::to_string(i), {1}, false));
  EXPECT_EQ(ErrorCodeOf([&] { root.AddNewIndexDef(MakeIndex("i31", {1}, false)); }), err::IndexLimits);
  EXPECT_EQ(root.GetNewIndexDefs().size(), 31u);
  // Removing by position moves the rest up, so "i1" takes the place of the primary index.
  root.RemoveNewIndexDef(0);
  EXPECT_EQ(root.GetNewIndexDefs().front().Name, "i1");
  root.ClearNewIndexDefs();
  EXPECT_TRUE(root.GetNewIndexDefs().empty());
}

// A live result is borrowed: the block points at the source table's cursor and the table goes on
// owning it. Releasing must therefore clear the pointer and the visible count without closing the
// cursor.
TEST_F(QueryModelTest, ALiveResultStaysTheSourceTablesCursor) {
  TDataQuery& root = Root();
  TSourceTable& customer = AddSourceTable(root, "customer");
  // Kept as a plain pointer so that the checks after the release can tell that it is still the
  // same cursor.
  TDataCursor* cursor = customer.Cursor.get();
  TDataTable& table = cursor->GetTable();
  root.SetLiveResult(customer, true);
  EXPECT_EQ(root.GetResultCursor(), cursor);
  EXPECT_EQ(table.VisibleCursorCount, 1);
  root.ReleaseResult();
  EXPECT_EQ(root.GetResultCursor(), nullptr);
  EXPECT_EQ(table.VisibleCursorCount, 0);
  // Released, the cursor is still the table's and still open.
  ASSERT_EQ(customer.Cursor.get(), cursor);
  EXPECT_TRUE(cursor->IsOpen());
  // A nested block's live result does not count as seen by the user.
  root.SetLiveResult(customer, false);
  EXPECT_EQ(table.VisibleCursorCount, 0);
}

TEST_F(QueryModelTest, ABlockGivesBackItsLiveResultsVisibleCountWhenFreed) {
  // A cursor of the test's own keeps the shared table after the block goes.
  TDataCursor watcher(*Db.Directory);
  watcher.SetTableName("customer");
  watcher.Open();
  // The count is compared with this starting value, so the test does not depend on what else has
  // the table open.
  const std::uint16_t seen = watcher.GetTable().VisibleCursorCount;
  {
    // Lives in an inner scope: its destruction at the closing brace, with no ReleaseResult before
    // it, is what has to give the count back.
    std::unique_ptr<TDataQuery> block = Statement->CreateDataQuery();
    TSourceTable& customer = AddSourceTable(*block, "customer");
    block->SetLiveResult(customer, true);
    EXPECT_EQ(watcher.GetTable().VisibleCursorCount, seen + 1);
  }
  EXPECT_EQ(watcher.GetTable().VisibleCursorCount, seen);
}

// Unlike a live result, a canned one belongs to the block, together with a use of the directory
// its cursor works in.
TEST_F(QueryModelTest, ACannedResultIsFreedWithItsDirectory) {
  TDataQuery& root = Root();
  const std::uint32_t uses = Db.Directory->UseCount;
  // Opening the same folder again yields the directory that the fixture already has, with one more
  // use. That use is what the count further down measures.
  TOpenDirectory directory(&Db.Session->OpenDataDirectory("", Db.Folder.Path().string(), false, false));
  ASSERT_EQ(directory.get(), Db.Directory);
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->SetTableName("orders");
  cursor->Open();
  // Taken before the move, which leaves the unique pointer empty.
  TDataCursor* result = cursor.get();
  root.SetCannedResult(std::move(directory), std::move(cursor));
  EXPECT_EQ(root.GetResultCursor(), result);
  EXPECT_EQ(root.GetResultDirectory(), Db.Directory);
  EXPECT_EQ(Db.Directory->UseCount, uses + 1);
  // The cursor belongs to no source table, so the dump has no table line and no "(source)" mark.
  // Index 0 is keyed on -1, the record ID.
  EXPECT_EQ(DumpQuery(root), R"(kind 0 role 0 set operation 0
live requested 0 live 0 source cursor 0 max rows -1 top -1
result cursor
  field 1 OrderID INTEGER
  field 2 CustomerID INTEGER
  field 3 Amount FLOAT
  index 0 "" (-1) unique
)");
  // Both parts must go: the directory's use count falls back to its starting value.
  root.ReleaseResult();
  EXPECT_EQ(root.GetResultCursor(), nullptr);
  EXPECT_EQ(root.GetResultDirectory(), nullptr);
  EXPECT_EQ(Db.Directory->UseCount, uses);
}

TEST_F(QueryModelTest, AJoinClauseLeavesTheConditionItGaveToAJoin) {
  TDataQuery& root = Root();
  TSourceTable& customer = AddSourceTable(root, "customer", "c");
  TSourceTable& orders = AddSourceTable(root, "orders", "o");
  auto clause = std::make_unique<TJoinExpression>(
      root, orders, ParseCondition(*Statement, root, "c.CustomerID = o.CustomerID", pp::On), jt::LeftOuter);
  // The address is noted before TakeCondition, to show later that the join holds the same tree and
  // not a copy.
  TExpToken* condition = clause->Condition.get();
  customer.Joins.push_back(std::make_unique<TJoin>(customer, orders, clause->TakeCondition(), clause->JoinType));
  // The clause goes first on purpose: did it still own the condition, the text made below would
  // read freed memory.
  clause.reset();
  ASSERT_EQ(customer.Joins.back()->Condition.get(), condition);
  EXPECT_EQ(ExpressionToText(condition), "c.CustomerID = o.CustomerID");
}

TEST_F(QueryModelTest, FreeingAJoinDropsItsFilterFromTheTargetCursor) {
  TDataQuery& root = Root();
  TSourceTable& customer = AddSourceTable(root, "customer", "c");
  TSourceTable& orders = AddSourceTable(root, "orders", "o");
  // A join may come without a condition; here the filter alone matters.
  auto join = std::make_unique<TJoin>(customer, orders, nullptr, jt::Inner);
  // The filter lives in the target's cursor and the join just points at it, so the join has to
  // remove it when it is freed.
  join->Filter = &orders.Cursor->AddFilter({.FilterText = "CustomerID = 1"});
  customer.Joins.push_back(std::move(join));
  ASSERT_EQ(orders.Cursor->GetFilterCount(), 1u);
  customer.ClearJoins();
  EXPECT_EQ(orders.Cursor->GetFilterCount(), 0u);
}

TEST_F(QueryModelTest, ABlockFreesItsJoinsBeforeItClosesAnyTable) {
  // The join leads from the second table to the first: freeing the tables
  // one by one would close the target's cursor before the join drops its
  // filter there (the sanitizer build catches the use after free).
  std::unique_ptr<TDataQuery> block = Statement->CreateDataQuery();
  // Added first, so that the later table holds the join and the earlier one is its target. The
  // other way round, the wrong order of freeing could pass unnoticed.
  TSourceTable& orders = AddSourceTable(*block, "orders", "o");
  TSourceTable& customer = AddSourceTable(*block, "customer", "c");
  auto join = std::make_unique<TJoin>(customer, orders,
                                      ParseCondition(*Statement, *block, "c.CustomerID = o.CustomerID", pp::On), jt::Inner);
  join->Filter = &orders.Cursor->AddFilter({.FilterText = "CustomerID = 1"});
  customer.Joins.push_back(std::move(join));
  // The join's target is also the live result, so freeing the block has to release the result as
  // well while that cursor is open.
  block->SetLiveResult(orders, true);
  block.reset();
  // The one directory left is the fixture's own.
  EXPECT_EQ(Db.Session->DirectoryCount(), 1u);
}

TEST_F(QueryModelTest, ADuplicateCorrelationNameIsRefusedAtTheEarlierTable) {
  TDataQuery& root = Root();
  ParseCondition(*Statement, root, "x").reset();  // sets the statement's error context
  TSourceTable& first = AddSourceTable(root, "customer", "t", false);
  // The two tables get different columns, 15 and 18, so that the message shows which of them the
  // error points at.
  first.Line = 1;
  first.Column = 15;
  TSourceTable& second = AddSourceTable(root, "orders", "o", false);
  second.Line = 1;
  second.Column = 18;
  root.CheckDuplicateCorrelationName("o", second);  // its own name is no duplicate
  // "T" matches "t", as the comparison ignores case. The error carries column 15, the place of the
  // earlier table, though the check was made for the second.
  EXPECT_EQ(MessageOf([&] { root.CheckDuplicateCorrelationName("T", second); }),
            "Tarn Engine Error # 11949 SQL parsing error - Duplicate table or table correlation name T in SELECT SQL "
            "statement at line 1, column 15");
}

// Each row gives a qualifier and a name with the table and field number expected. Real fields
// count from 1, RecordID and RecordHash are -1 and -2, and 0 stands for the table as a whole, as
// with "*".
TEST_F(QueryModelTest, FindSourceColumnSearchesTheTablesInFromOrder) {
  TDataQuery& root = Root();
  TSourceTable& customer = AddSourceTable(root, "customer", "c");
  TSourceTable& orders = AddSourceTable(root, "orders", "o");
  struct TCase {
    std::string Correlation;
    std::string Name;
    bool AllowEmpty;
    TSourceTable* Table;
    std::int16_t Field;
  };
  const TCase cases[] = {
      {"", "CustomerID", false, &customer, 1},  // in both: the first in FROM order
      {"o", "CustomerID", false, &orders, 2},
      {"O", "amount", false, &orders, 3},       // names ignore case
      {"", "Amount", false, &orders, 3},
      {"", "RecordID", false, &customer, -1},
      {"o", "RecordHash", false, &orders, -2},
      {"", "*", false, &customer, 0},
      {"o", "*", false, &orders, 0},
      {"o", "", true, &orders, 0},
      {"o", "", false, nullptr, 0},
      {"", "Missing", false, nullptr, 0},
      {"x", "Name", false, nullptr, 0},
      {"o", "Name", false, nullptr, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Correlation + "." + c.Name);
    std::int16_t field = 0;
    EXPECT_EQ(FindSourceColumn(root, c.Correlation, c.Name, field, c.AllowEmpty), c.Table);
    // The field number means something only when a table was found, so the rows without one leave
    // it unchecked.
    if (c.Table != nullptr) {
      EXPECT_EQ(field, c.Field);
    }
  }
  // Goes by correlation name and not by table name: "C" finds customer, while "orders" finds
  // nothing because that table is called "o" here.
  EXPECT_EQ(FindSourceTable(root, "C"), &customer);
  EXPECT_EQ(FindSourceTable(root, "orders"), nullptr);
}

TEST_F(QueryModelTest, BindingAColumnQualifiesAndTypesIt) {
  TDataQuery& root = Root();
  TSourceTable& customer = AddSourceTable(root, "customer", "c");
  // Parsed without a qualifier, so the table name checked below can come only from the binding.
  TExpTokenPtr column = ParseCondition(*Statement, root, "Name", pp::GroupOrder);
  const TFieldDescriptor* field = customer.FindFieldDesc("name");
  ASSERT_NE(field, nullptr);
  BindSourceColumn(*column, customer, *field);
  EXPECT_EQ(std::get<TSourceTable*>(column->Source), &customer);
  EXPECT_EQ(column->TableName, "c");
  EXPECT_EQ(column->FieldNumber, 2);
  EXPECT_EQ(column->DataType, dt::String);
  // The stored size, one more than the string's declared length of 30 in the field descriptor.
  EXPECT_EQ(column->Size(), 31);
}

TEST(SourceAliasStringListTest, ComparesNamesAsSetsIgnoringCase) {
  TSourceAliasStringList a;
  TSourceAliasStringList b;
  // "ORDERS" repeats "orders" and is dropped, which leaves three names. The second list has the
  // same three in other case and order, and so compares equal.
  for (const char* name : {"orders", "Customer", "ORDERS", "items"}) a.Add(name);
  for (const char* name : {"ITEMS", "customer", "Orders"}) b.Add(name);
  EXPECT_EQ(a.Count(), 3u);
  EXPECT_TRUE(a == b);
  std::size_t index = 0;
  EXPECT_TRUE(a.Find("CUSTOMER", index));
  // The names are kept sorted without regard to case, as customer, items, orders, so the first
  // position is customer's.
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(a.Find("lines", index));
  // On a miss, Find still sets the index, to the place where the name would go.
  EXPECT_EQ(index, 2u);  // between items and orders
  b.Add("lines");
  EXPECT_FALSE(a == b);
  // Only the first 255 characters of a name count.
  TSourceAliasStringList c;
  // The stored and the sought name are 256 characters long and differ in case and in the last
  // character, so a match proves that the comparison stops at 255.
  c.Add(std::string(255, 'a') + "x");
  EXPECT_TRUE(c.Find(std::string(255, 'A') + "y", index));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
