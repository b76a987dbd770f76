// Pairing the target columns of INSERT and UPDATE with their values at
// preparation: binding to the changed table, "*" expansion, the column
// count check with its position, value typing and the values of INSERT ...
// SELECT.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/expr/ExpressionToText.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/SelectListCheck.h"
#include "engine/sql/StatementParser.h"
#include "engine/sql/UpdateColumns.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

std::string ParseErrorText(const std::string& message, int line, int column, const std::string& context) {
  return "Tarn Engine Error # 11949 SQL parsing error - " + message + " in " + context + " SQL statement at line " +
         std::to_string(line) + ", column " + std::to_string(column);
}

// Fixture around one database and one current statement. Tests either fill the root query block by
// hand through Block, AddColumn, AddValue and SetContext, or let the parser fill it from a
// statement's text. Resolving and verifying then work on that block, and the assertions read the
// results back from it. A test that runs a table of cases replaces Statement for each case,
// because columns and values are appended to the block, while the tables in Db stay.
class UpdateColumnsTest : public ::testing::Test {
 protected:
  // The statement is made in the initialiser list, before the tables exist. That works because the
  // tests name tables in it only after this body has run.
  UpdateColumnsTest() : Statement(Db.NewStatement()) {
    Db.CreateCustomers();
    Db.CreateOrders();
    Db.CreateTable("events", {MakeField(0, "Day", dt::Date, 0, 0), MakeField(0, "Total", dt::Integer, 0, 0)});
  }

  // Sets the statement kind of the root block and adds its source tables in the given order. The
  // table being changed must come first: the tests expect targets to bind to SourceTables.front(),
  // and a later table is just a joined one. The reference returned belongs to the current
  // Statement, so fetch it again after replacing that.
  TDataQuery& Block(std::uint8_t kind, const std::vector<std::string>& tables) {
    TDataQuery& root = *Statement->RootQuery;
    root.StatementKind = kind;
    for (const std::string& table : tables) {
      // The first blank parts the table from its correlation name: "customer c" gives "customer"
      // and "c". Without a blank, find returns npos, substr(0, npos) takes the whole text and the
      // correlation name is empty.
      const auto blank = table.find(' ');
      AddSourceTable(root, table.substr(0, blank), blank == std::string::npos ? "" : table.substr(blank + 1));
    }
    return root;
  }

  // A target column written at the given column of line 1 ("o.Amount" or
  // "Name"; "*" for INSERT without a column list).
  void AddColumn(const std::string& written, int at = 1) {
    // The text is parsed behind at - 1 blanks, so the token gets the wanted column by itself: 13
    // puts 12 blanks before "*". Positions start at 1; an at of 0 would turn into a huge blank
    // count. The star is parsed as a select item, the other targets as update values.
    TDataQuery& root = *Statement->RootQuery;
    auto column = std::make_unique<TUpdateField>(root);
    column->Expression = ParseCondition(*Statement, root, std::string(at - 1, ' ') + written,
                                        written == "*" ? pp::SelectItem : pp::UpdateValue);
    column->ColumnName = column->Expression->Name;
    column->TableCorrelationName = column->Expression->TableName;
    column->Text = written;
    root.UpdateFields.push_back(std::move(column));
  }

  void AddValue(const std::string& written) {
    TDataQuery& root = *Statement->RootQuery;
    auto value = std::make_unique<TUpdateValue>(root);
    value->Expression = ParseCondition(*Statement, root, written, pp::UpdateValue);
    value->Text = written;
    root.UpdateValues.push_back(std::move(value));
  }

  // Hand-built blocks need this before resolving or verifying, since the error texts name the
  // context. It belongs to the statement's verifier, so it is set again after Statement is
  // replaced. The tests that parse a whole statement do without it.
  void SetContext(const std::string& context) { Statement->Verifier->ContextText = context + " SQL statement"; }

  // Makes a new object at each call. Tests resolve through one and verify through the next, so the
  // outcome of resolving has to be held in the query block and not in the TUpdateColumns object.
  TUpdateColumns Columns() { return TUpdateColumns(*Statement->RootQuery); }

  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    for (const auto& column : Statement->RootQuery->UpdateFields) names.push_back(column->ColumnName);
    return names;
  }

  // Must stay declared before Statement: the constructor calls Db.NewStatement(), and members are
  // destroyed in reverse order, so the statement goes before its database.
  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
};

TEST_F(UpdateColumnsTest, StarBecomesEveryFieldOfTheTableInOrder) {
  TDataQuery& block = Block(sk::Insert, {"customer"});
  AddColumn("*", 13);
  for (const char* value : {"1", "'Ann'", "'Leeds'", "TRUE", "'notes'"}) AddValue(value);
  SetContext("INSERT");
  Columns().ResolveUpdateColumns(true);
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"CustomerID", "Name", "City", "Paid", "Notes"}));
  const TUpdateField& name = *block.UpdateFields[1];
  // Field numbers count from 1, so the column at index 1 is field 2.
  EXPECT_EQ(name.FieldNumber, 2);
  EXPECT_EQ(name.DataType, dt::String);
  // One more than the 30 in the VARCHAR(30) that the dump shows for this column.
  EXPECT_EQ(name.Size, 31);
  EXPECT_EQ(name.TableCorrelationName, "customer");
  // The columns made from the star keep its position. A count error on an expanded list can
  // therefore still point into the statement's text.
  EXPECT_EQ(name.Expression->Column, 13);
  // std::get throws if the variant holds another alternative, so this checks the kind of source as
  // well as which table it is.
  EXPECT_EQ(std::get<TSourceTable*>(name.Expression->Source), block.SourceTables.front().get());
  // The memo column marks the block as writing BLOBs.
  EXPECT_TRUE(block.HasBlobColumns);
  Columns().VerifyUpdateValues();
}

// Targets are matched without regard to case and then rewritten to the field's own spelling, in
// Text as well as in ColumnName. The unqualified "city" also receives the correlation name "c"
// from the table it was found in.
TEST_F(UpdateColumnsTest, NamedColumnsTakeTheFieldsOwnNameAndType) {
  TDataQuery& block = Block(sk::Update, {"customer c"});
  AddColumn("city");
  AddColumn("c.PAID");
  AddValue("'York'");
  AddValue("FALSE");
  SetContext("UPDATE");
  Columns().ResolveUpdateColumns(false);
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"City", "Paid"}));
  EXPECT_EQ(block.UpdateFields[0]->Text, "City");
  EXPECT_EQ(block.UpdateFields[0]->TableCorrelationName, "c");
  EXPECT_EQ(block.UpdateFields[1]->FieldNumber, 4);
  EXPECT_EQ(block.UpdateFields[1]->DataType, dt::Boolean);
  // The table has a memo field, but it is not assigned here. The flag follows the target columns,
  // not the table's fields.
  EXPECT_FALSE(block.HasBlobColumns);
}

// Two refusals are told apart: a column that exists but belongs to a joined table, and a name that
// is not found at all. The second message repeats the target as written, qualifier included. The
// star is refused here because ResolveUpdateColumns is called with false, which leaves it
// unexpanded.
TEST_F(UpdateColumnsTest, ColumnsThatCannotBeAssignedAreRefusedWhereTheyStand) {
  struct TCase {
    std::uint8_t Kind;
    std::vector<std::string> Tables;
    std::string Column;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {sk::Update,
       {"customer c", "orders o"},
       "o.Amount",
       "Only columns from the table being updated can be assigned a value"},
      // Unqualified, a column only the joined table has is its column too.
      {sk::Update,
       {"customer c", "orders o"},
       "Amount",
       "Only columns from the table being updated can be assigned a value"},
      {sk::Update, {"customer"}, "Nope", "Expected column name but instead found Nope"},
      {sk::Update, {"customer c"}, "x.Name", "Expected column name but instead found x.Name"},
      {sk::Update, {"customer"}, "*", "Expected column name but instead found *"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Column);
    Statement = Db.NewStatement();
    Block(c.Kind, c.Tables);
    AddColumn(c.Column, 5);
    // One value for the one column keeps the counts equal, so the error can come only from binding
    // the target.
    AddValue("1");
    SetContext("UPDATE");
    EXPECT_EQ(MessageOf([&] { Columns().ResolveUpdateColumns(false); }), ParseErrorText(c.Message, 1, 5, "UPDATE"));
  }
}

// The count is checked while resolving, after the star has been expanded. "*" on customer stands
// for five columns, so 4 or 6 values fail at the star's column 1 and 5 values pass.
TEST_F(UpdateColumnsTest, ColumnAndValueCountsMustAgree) {
  struct TCase {
    std::vector<std::string> Columns;
    int Values;
    int ErrorColumn;  // 0: accepted
  };
  // Columns stand at columns 1, 11, 21 of the text.
  const std::vector<TCase> cases = {
      {{"CustomerID", "Name", "City"}, 3, 0},
      // Fewer values: at the first column left without one.
      {{"CustomerID", "Name", "City"}, 1, 11},
      {{"CustomerID", "Name", "City"}, 2, 21},
      // More values: at the last column.
      {{"CustomerID", "Name"}, 3, 11},
      {{"*"}, 4, 1},
      {{"*"}, 6, 1},
      {{"*"}, 5, 0},
  };
  for (const TCase& c : cases) {
    // The trace number joins both counts: three columns and one value show as 31.
    SCOPED_TRACE(c.Columns.size() * 10 + c.Values);
    Statement = Db.NewStatement();
    Block(sk::Insert, {"customer"});
    // Column i stands at 1 + 10 * i. With three columns and one value, the first column left over
    // is i = 1, hence the error at 11.
    for (std::size_t i = 0; i < c.Columns.size(); ++i) AddColumn(c.Columns[i], 1 + static_cast<int>(i) * 10);
    for (int i = 0; i < c.Values; ++i) AddValue("NULL");
    SetContext("INSERT");
    const std::string message = MessageOf([&] { Columns().ResolveUpdateColumns(true); });
    if (c.ErrorColumn == 0) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message, ParseErrorText("The number of columns must match match the number of values", 1, c.ErrorColumn,
                                        "INSERT"));
    }
  }
}

// Resolving succeeds in all these cases; the refusals come from VerifyUpdateValues. An unbound
// parameter and NULL are accepted, while a literal of an unsuitable type is refused with the list
// of types its column takes.
TEST_F(UpdateColumnsTest, ValuesAreTypedAndMustSuitTheirColumns) {
  // A date text assigned to a date column becomes a date.
  TDataQuery& insert = Block(sk::Insert, {"events"});
  AddColumn("*");
  AddValue("'2026-12-13'");
  AddValue("? + 1");
  SetContext("INSERT");
  Columns().ResolveUpdateColumns(true);
  Columns().VerifyUpdateValues();
  // Read before the loop below replaces the Statement that this block belongs to.
  EXPECT_EQ(insert.UpdateValues[0]->Expression->DataType, dt::Date);

  struct TCase {
    std::uint8_t Kind;
    std::string Column;
    std::string Value;
    std::string Message;  // empty: accepted
  };
  const std::vector<TCase> cases = {
      // INSERT ... VALUES has no row to take a column from.
      {sk::Insert, "Name", "City", "Expected column name but instead found City"},
      {sk::Update, "Name", "City", ""},
      {sk::Update, "Name", "customer.City", ""},
      {sk::Update, "Name", "Nope", "Expected column name but instead found Nope"},
      {sk::Update, "CustomerID", "'abc'",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'abc'"},
      {sk::Update, "Paid", "2.5",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 2.5"},
      {sk::Update, "CustomerID", "?", ""},
      {sk::Update, "Name", "NULL", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Column + " = " + c.Value);
    Statement = Db.NewStatement();
    TDataQuery& block = Block(c.Kind, {"customer"});
    AddColumn(c.Column);
    AddValue(c.Value);
    SetContext(c.Kind == sk::Insert ? "INSERT" : "UPDATE");
    // Left outside MessageOf on purpose of the check: an error raised here would fail the test
    // instead of passing for a verification message.
    Columns().ResolveUpdateColumns(c.Kind == sk::Insert);
    const std::string message = MessageOf([&] { Columns().VerifyUpdateValues(); });
    if (c.Message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message, ParseErrorText(c.Message, 1, 1, c.Kind == sk::Insert ? "INSERT" : "UPDATE"));
    }
    // A bare column name in an UPDATE value must be bound to the updated table itself. The INSERT
    // case with the same value is left out by the test for an empty message.
    if (c.Message.empty() && c.Value == "City") {
      EXPECT_EQ(std::get<TSourceTable*>(block.UpdateValues[0]->Expression->Source), block.SourceTables.front().get());
    }
  }
}

// Values are taken from the SELECT's result columns, leaving out hidden ones, and take one of two
// forms. For a live result the value is a copy of the column's expression; for a canned one it is
// a column reference to the result column.
TEST_F(UpdateColumnsTest, InsertSelectValuesComeFromTheVisibleResultColumns) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    Statement = Db.NewStatement();
    TDataQuery& block = Block(sk::Insert, {"orders"});
    AddColumn("*");
    // The SELECT hangs below the INSERT block as a subquery, and its role marks it as the source
    // of the values.
    TDataQuery& source = block.AddSubQuery(Statement->CreateDataQuery());
    source.SubQueryRole = role::InsertSource;
    source.StatementKind = sk::Select;
    source.ResultIsLive = live;
    AddSourceTable(source, "customer", "c");
    // The hidden second item checks that skipping it does not shift the others: the four items
    // must give three values, and the last must still refer to result column 4.
    const std::vector<std::tuple<std::string, TEngineDataType, bool>> items = {
        {"c.CustomerID", dt::Integer, false},
        {"SUM(c.CustomerID)", dt::LargeInt, true},
        {"c.CustomerID + 1", dt::Integer, false},
        {"c.CustomerID * 2", dt::Integer, false}};
    for (const auto& [text, type, hidden] : items) {
      auto column = std::make_unique<TResultColumn>(source);
      column->Expression = ParseCondition(*Statement, source, text, pp::SelectItem);
      column->Text = text;
      column->DataType = type;
      column->Size = type == dt::LargeInt ? 8 : 4;
      column->Hidden = hidden;
      column->TableCorrelationName = "c";
      // Name and number are taken before the column is pushed, so size() + 1 is its own place
      // counted from 1. Hidden columns count too, which gives r1 to r4.
      column->ResultName = "r" + std::to_string(source.ResultFields.size() + 1);
      column->ResultNumber = static_cast<std::uint16_t>(source.ResultFields.size() + 1);
      source.ResultFields.push_back(std::move(column));
    }
    TUpdateColumns columns(block);
    // The values must be in the block before ResolveUpdateColumns runs, because that call compares
    // their number with the number of columns.
    columns.AddInsertSelectValues();
    // ASSERT stops the test here, since the lines below index into the values.
    ASSERT_EQ(block.UpdateValues.size(), 3u);
    EXPECT_EQ(block.UpdateValues[1]->Text, "c.CustomerID + 1");
    const TExpToken& third = *block.UpdateValues[2]->Expression;
    if (live) {
      EXPECT_EQ(ExpressionToText(&third), "c.CustomerID * 2");
      // Equal text but a different token: the value must not share the expression that the
      // SELECT's column owns.
      EXPECT_NE(&third, source.ResultFields[3]->Expression.get());
    } else {
      // The third value keeps the name and number of the fourth result column, and its source is
      // that TResultColumn rather than a table.
      EXPECT_EQ(third.Kind, tk::ColumnName);
      EXPECT_EQ(third.Name, "r4");
      EXPECT_EQ(third.FieldNumber, 4);
      EXPECT_EQ(third.TableName, "c");
      EXPECT_EQ(third.DataType, dt::Integer);
      EXPECT_EQ(std::get<TResultColumn*>(third.Source), source.ResultFields[3].get());
    }
    // Three values for the three columns of orders; the values of a
    // SELECT are typed already and only checked against their columns.
    SetContext("INSERT");
    columns.ResolveUpdateColumns(true);
    columns.VerifyUpdateValues();
  }
}

// Statements as written, parsed, with their tables opened as preparation
// opens them: each row shows the dump lines of the paired columns and
// values, or the error.
TEST_F(UpdateColumnsTest, StatementsAsWritten) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Lines;
    std::string Error;  // the message, its position and context
  };
  const auto error = [](const std::string& message, int column, const std::string& context) {
    return ParseErrorText(message, 1, column, context);
  };
  const std::string mismatch = "The number of columns must match match the number of values";
  const std::vector<TCase> cases = {
      {"INSERT INTO customer VALUES (1, 'Ann', 'Leeds', FALSE, 'x')",
       {"update column customer.CustomerID field 1 INTEGER", "update column customer.Notes field 5 MEMO",
        "flags: blob-columns"},
       ""},
      // Without a column list the columns stand at the table's name.
      {"INSERT INTO customer VALUES (1, 'Ann')", {}, error(mismatch, 13, "INSERT")},
      {"INSERT INTO customer (CustomerID, Name) VALUES (1)", {}, error(mismatch, 35, "INSERT")},
      {"INSERT INTO customer (CustomerID) VALUES (1, 2)", {}, error(mismatch, 23, "INSERT")},
      {"INSERT INTO customer (Name) VALUES (City)",
       {},
       error("Expected column name but instead found City", 37, "INSERT")},
      {"INSERT INTO customer (name, customerid) VALUES (?, ?)",
       {"update column customer.Name field 2 VARCHAR(30)", "update column customer.CustomerID field 1 INTEGER"},
       ""},
      {"INSERT INTO events VALUES ('2026-12-13', ?)", {"update column events.Day field 1 DATE"}, ""},
      {"INSERT INTO events VALUES ('soon', 1)",
       {},
       error("Expected NULL, Date, Time, or Timestamp expression but instead found 'soon'", 28, "INSERT")},
      {"UPDATE customer c SET Name = City, c.Paid = TRUE WHERE CustomerID = 1",
       {"update column c.Name field 2 VARCHAR(30)", "update column c.Paid field 4 BOOLEAN"},
       ""},
      {"UPDATE customer SET o.Amount = 1 FROM customer, orders o",
       {},
       error("Only columns from the table being updated can be assigned a value", 21, "UPDATE")},
      {"UPDATE customer SET Amount = 1 FROM customer JOIN orders o ON o.CustomerID = customer.CustomerID",
       {},
       error("Only columns from the table being updated can be assigned a value", 21, "UPDATE")},
      {"UPDATE customer SET Nope = 1", {}, error("Expected column name but instead found Nope", 21, "UPDATE")},
      // A column given twice would take the later value.
      {"INSERT INTO customer (CustomerID, CustomerID) VALUES (50, 51)",
       {},
       error("Duplicate CustomerID column not allowed", 35, "INSERT")},
      {"UPDATE customer SET Paid = TRUE, paid = FALSE",
       {},
       error("Duplicate Paid column not allowed", 34, "UPDATE")},
      {"UPDATE customer c SET c.City = 'a', Name = 'b', city = 'c'",
       {},
       error("Duplicate City column not allowed", 49, "UPDATE")},
      // A refusal leaves every column in the block, the earlier ones bound.
      {"UPDATE customer SET Name = 'x', Nope = 1",
       {"update column customer.Name field 2 VARCHAR(30)", "update column Nope"},
       error("Expected column name but instead found Nope", 33, "UPDATE")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Statement = Db.NewStatement();
    TDataQuery& root = *Statement->RootQuery;
    const std::string message = MessageOf([&] {
      TStatementParser::ParseStatementText(*Statement, c.Text, 1, 1);
      // Targets are looked up among the fields of their tables, so the tables are opened between
      // parsing and resolving.
      for (auto& table : root.SourceTables) table->Open(true);
      TUpdateColumns columns(root);
      columns.ResolveUpdateColumns(root.StatementKind == sk::Insert);
      columns.VerifyUpdateValues();
    });
    EXPECT_EQ(message, c.Error);
    // Dumped after a refusal too, because the last case checks what the block holds then: Name
    // with its field number and type, Nope with its bare name.
    const std::string dump = DumpQuery(root);
    // The added line break makes the match reach the end of a dump line. "update column Nope"
    // would not match a line that went on with a field number.
    for (const std::string& line : c.Lines)
      EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line << "\n" << dump;
  }
}

// INSERT ... SELECT as written, its SELECT prepared first (canned): the
// values are the SELECT's visible result columns, paired and type-checked
// with the target's columns.
TEST_F(UpdateColumnsTest, InsertSelectStatementsAsWritten) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Lines;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO orders SELECT CustomerID, CustomerID, 1.5 FROM customer",
       {"update column orders.Amount field 3 FLOAT", "update value CustomerID", "update value CustomerID_1",
        "update value Expression"},
       ""},
      // The hidden COUNT(*) column that carries the expression is no value.
      {"INSERT INTO orders (Amount, OrderID) (SELECT COUNT(*) * 2, MAX(CustomerID) FROM customer)",
       {"update value Expression", "update value Max Of CustomerID"},
       ""},
      {"INSERT INTO orders SELECT CustomerID FROM customer",
       {},
       ParseErrorText("The number of columns must match match the number of values", 1, 13, "INSERT")},
      {"INSERT INTO orders (OrderID) SELECT Name FROM customer",
       {},
       ParseErrorText("Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                      "expression but instead found Name",
                      1, 37, "INSERT")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Statement = Db.NewStatement();
    TDataQuery& root = *Statement->RootQuery;
    // The steps depend on each other. The SELECT's tables are opened and its list checked first,
    // so that its result columns exist; then the target is opened, the values are added, the
    // columns are paired and counted, and the types are compared last.
    const std::string message = MessageOf([&] {
      TStatementParser::ParseStatementText(*Statement, c.Text, 1, 1);
      TDataQuery& source = *root.SubQueries.front();
      TColumnBinder(source).OpenSourceTables();
      TSelectListCheck(source).CheckSelectList();
      TColumnBinder(root).OpenSourceTables();
      TUpdateColumns columns(root);
      columns.AddInsertSelectValues();
      columns.ResolveUpdateColumns(true);
      columns.VerifyUpdateValues();
    });
    EXPECT_EQ(message, c.Error);
    const std::string dump = DumpQuery(root);
    for (const std::string& line : c.Lines)
      EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line << "\n" << dump;
    // A refused statement can stop before its values are complete, so the check of the value
    // sources is kept to the accepted ones.
    if (!c.Error.empty()) continue;
    for (const auto& value : root.UpdateValues)
      EXPECT_TRUE(std::holds_alternative<TResultColumn*>(value->Expression->Source)) << value->Text;
  }
}

// At each execution the values are verified again over the types their
// parameters were given.
TEST_F(UpdateColumnsTest, ValuesAreVerifiedAgainOverBoundParameters) {
  TStatementParser::ParseStatementText(*Statement, "UPDATE customer SET CustomerID = ? + 1", 1, 1);
  TDataQuery& root = *Statement->RootQuery;
  for (auto& table : root.SourceTables) table->Open(true);
  TUpdateColumns columns(root);
  columns.ResolveUpdateColumns(false);
  columns.VerifyUpdateValues();
  ASSERT_EQ(Statement->Params.size(), 1u);

  auto bind = [&](TEngineDataType type, std::vector<std::uint8_t> bytes) {
    TFieldDescriptor descriptor;
    descriptor.DataType = type;
    // The size is taken before the extra byte goes in front, so it covers the value alone: the
    // four bytes of the integer give 4, while the buffer holds 5.
    descriptor.PhysicalSize = static_cast<std::uint16_t>(bytes.size());
    bytes.insert(bytes.begin(), 1);
    // The descriptor is passed by address and is a local, as is the buffer, so both are valid just
    // for the length of this call.
    TParamBinder(*Statement).BindParams({.Count = 1, .Descriptors = {&descriptor, 1}, .Buffer = bytes});
  };
  bind(dt::Integer, {5, 0, 0, 0});
  columns.VerifyUpdateValues();
  EXPECT_EQ(root.UpdateValues[0]->Expression->DataType, dt::Integer);
  bind(dt::String, {'a', 'b', 0});
  // Compares the error code alone, so this check does not depend on the wording or position.
  EXPECT_EQ(ErrorCodeOf([&] { columns.VerifyUpdateValues(); }), err::SqlParseError);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
