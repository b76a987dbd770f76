// Select lists, column binding, aggregates and the ORDER BY, GROUP BY,
// HAVING and DISTINCT checks of a SELECT block. Blocks are built here the
// way the SELECT grammar builds them: each item is parsed with the
// statement's own parser at the place it would stand in
// "SELECT item, item, ..." (line 1; a set-operation member's items on
// line 2), so every refusal carries the line and column the statement
// would show.
#include <gtest/gtest.h>

#include <optional>

#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/sql/AggregateColumns.h"
#include "engine/sql/ClauseColumns.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/SelectListCheck.h"
#include "engine/storage/DataLocale.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Runs small SELECT blocks through parsing, column binding and the list and clause checks, then
// compares either the error text or the resulting columns with what is expected. The base fixture
// opens the tables, appends the items and runs the select-list check; the derived fixtures add
// clause resolution, HAVING binding or grouping on top of it. The order matters: tables are opened
// before items are checked, and the list is checked before a clause looks up its result columns.
// State lives in one statement and its root block, so table-driven tests make a new statement for
// each case while the database stays.
std::string ParseError(const std::string& message, int line, int column) {
  return "Tarn Engine Error # 11949 SQL parsing error - " + message + " in SELECT SQL statement at line " +
         std::to_string(line) + ", column " + std::to_string(column);
}

// Base fixture for the whole suite. The helpers write into the root block of the current statement
// and clear nothing, so a second run on the same statement would add its tables and items to those
// already there. Tests that loop over cases replace Statement first.
class SelectListTest : public ::testing::Test {
 protected:
  // The tests below rely on these field orders: customer has CustomerID, Name, City, Paid, Notes,
  // and orders has OrderID, CustomerID, Amount. CustomerID stands in both on purpose, for the
  // duplicate-name and first-table cases. Reordering the fields would change the expected field
  // numbers.
  SelectListTest() {
    Db.CreateCustomers();
    Db.CreateOrders();
    Statement = Db.NewStatement();
  }

  TDataQuery& Root() { return *Statement->RootQuery; }

  // Parses an expression of the block at the given place.
  TExpTokenPtr Parse(TDataQuery& block, const std::string& text, std::int32_t line, std::int32_t column,
                     std::uint8_t flags) {
    // The parser belongs to the statement and is reused for every item, so its state is set again
    // on each call. Parser and verifier get the same error code, database name and context text,
    // because either may raise the error and ParseError expects one wording for both.
    TExpressionParser& parser = *Statement->Parser;
    parser.ErrorCode = Statement->Verifier->ErrorCode = err::SqlParseError;
    parser.DatabaseName = Statement->Verifier->DatabaseName = Statement->GetDatabaseName();
    parser.ContextText = Statement->Verifier->ContextText = "SELECT SQL statement";
    // The block becomes the parser's current query here, so a set member's or sub-query's items
    // are parsed for that block and not for the root, although the parser is shared.
    parser.CurrentQuery = static_cast<IExprQuery*>(&block);
    // The text is given its place in the imagined statement, which makes token positions come out
    // as statement positions: in "SUM(Amount) + OrderID" placed at column 8, OrderID lies 14
    // characters in and is reported at column 22.
    parser.SetText(text, line, column);
    parser.NextToken();
    return parser.ParseExpression(flags);
  }

  // Tables as "name" or "name correlation", in FROM order.
  void From(TDataQuery& block, const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
      // Splits at the first blank: "customer c" gives table customer with correlation c, and
      // "orders" without a blank gives an empty correlation. A table name with a blank in it can't
      // be written this way.
      const std::size_t blank = table.find(' ');
      if (blank == std::string::npos) {
        AddSourceTable(block, table, {}, false);
      } else {
        AddSourceTable(block, table.substr(0, blank), table.substr(blank + 1), false);
      }
    }
    // Kind and live request are set before the tables are opened, and opening waits until the
    // whole FROM list has been added, so that OpenSourceTables sees the complete block.
    block.StatementKind = sk::Select;
    block.RequestLive = true;
    TColumnBinder(block).OpenSourceTables();
  }

  // Appends the select items ("expression" or "expression AS alias") as
  // the SELECT grammar classifies them.
  void Items(TDataQuery& block, const std::vector<std::string>& items, std::int32_t line = 1) {
    std::int32_t column = 8;  // after "SELECT "
    for (const std::string& item : items) {
      // The last " AS " outside parentheses starts an alias.
      std::size_t as = item.rfind(" AS ");
      // A closing parenthesis after the last " AS " means it belongs to a CAST, so there is no
      // alias. "CAST(Name AS BYTES(512))" stays whole, while "COUNT(*) * 2 AS twice" is split
      // because its parenthesis closes earlier. An alias containing ")" would therefore be taken
      // as part of the expression.
      if (as != std::string::npos && item.find(')', as) != std::string::npos) as = std::string::npos;
      // With no alias, as is npos and substr returns the whole item.
      const std::string text = item.substr(0, as);
      // The column joins ResultFields only at the end of the loop body, so an item whose parsing
      // or classification raises an error is dropped and the block keeps just the items before it.
      auto result = std::make_unique<TResultColumn>(block);
      result->Text = text;
      TExpTokenPtr expression = Parse(block, text, line, column, pp::SelectItem);
      if (expression->Kind == tk::ColumnName) {
        result->TableCorrelationName = expression->TableName;
        result->SetColumnName(expression->Name);
        result->Expression = std::move(expression);
      } else if (IsAggregateCall(*expression)) {
        // The call is moved into the column before AddAggregateColumn runs, as that method is
        // handed the column and needs the expression in place. Without it the column is left as a
        // bare expression holder, with neither IsExpression nor HasAggregates set here, for the
        // select-list check to classify.
        result->Expression = std::move(expression);
        if (ClassifyWhileParsing) TAggregateColumns(block).AddAggregateColumn(*result, text);
      } else {
        if (ContainsAggregate(expression.get())) {
          if (ClassifyWhileParsing) TAggregateColumns(block).CollectAggregates(*expression);
          // These flags are set in both modes; what ClassifyWhileParsing decides is whether the
          // inner aggregates are collected now or by the check.
          result->ContainsAggregates = true;
          block.HasAggregates = true;
        }
        result->IsExpression = true;
        block.HasExpressions = true;
        result->Expression = std::move(expression);
      }
      if (as != std::string::npos) {
        auto alias = std::make_unique<TExpToken>();
        alias->Kind = tk::ColumnName;
        // Skips the four characters of " AS ". The alias keeps its own token so that errors can
        // point at it: for "* AS x" at column 8, as is 1, and the alias lands at 8 + 1 + 4 = 13.
        alias->Name = alias->Text = item.substr(as + 4);
        alias->Line = line;
        alias->Column = column + static_cast<std::int32_t>(as + 4);
        result->ResultName = alias->Name;
        result->AliasToken = std::move(alias);
      }
      block.ResultFields.push_back(std::move(result));
      // The 2 stands for the comma and blank between items. After "Name" at column 8 the next item
      // starts at 8 + 4 + 2 = 14, a column many expected errors below name.
      column += static_cast<std::int32_t>(item.size()) + 2;
    }
  }

  template <typename TItem>
  void ClauseItems(TDataQuery& block, std::vector<std::unique_ptr<TItem>>& list,
                   const std::vector<std::string>& items) {
    for (const std::string& text : items) {
      auto item = std::make_unique<TItem>(block);
      item->Text = text;
      item->Expression = Parse(block, text, 3, 1, pp::GroupOrder);
      if (item->Expression->Kind == tk::ColumnName) {
        item->ColumnName = item->Expression->Name;
        item->TableCorrelationName = item->Expression->TableName;
      } else {
        // Anything that isn't a column name is taken as an integer position in the select list.
        // Nothing is checked here: "0" and an out-of-range "3" are stored as they are, and the
        // clause resolution has to refuse them.
        item->Position = static_cast<std::uint16_t>(item->Expression->GetIntegerValue());
      }
      list.push_back(std::move(item));
    }
  }

  // The root block over the tables with the items, checked; "" or the
  // error the check (or the classification of an item) raises.
  std::string CheckList(const std::vector<std::string>& items, const std::vector<std::string>& tables = {"customer"},
                        bool groupBy = false) {
    return MessageOf([&] {
      From(Root(), tables);
      // Only the flag is set; no group items are added. That is enough to let plain columns stand
      // beside aggregates in the select-list check.
      Root().HasGroupBy = groupBy;
      Items(Root(), items);
      TSelectListCheck(Root()).CheckSelectList();
    });
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& column : Root().ResultFields) names.push_back(column->ResultName);
    return names;
  }

  // Declared before Statement so that it is destroyed after it: members go in reverse order, and
  // the statement was made from this database and has its tables open.
  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
  // Whether the aggregate bookkeeping is done as each item is parsed, or
  // left to the select-list check.
  bool ClassifyWhileParsing = true;
};

const std::string kLong = "A123456789B123456789C123456789D123456789E123456789F123456789G1234";  // 65

TEST_F(SelectListTest, ResultColumnsAreNamedUniquely) {
  struct TCase {
    std::vector<std::string> Items;
    std::vector<std::string> Tables;
    std::vector<std::string> Names;
  };
  // Names are made unique without regard to case by adding the first free number. In the second
  // case the last "Name" finds both Name and Name_1 taken and becomes Name_2. RecordID and
  // recordhash are renamed even when they stand alone, so those two names count as taken from the
  // start. Names longer than 60 characters keep their tail: 65 characters lose the first 5, or the
  // first 7 when "_1" has to fit as well.
  const std::vector<TCase> cases = {
      {{"Name", "Name"}, {"customer"}, {"Name", "Name_1"}},
      {{"Name", "City AS Name_1", "Name"}, {"customer"}, {"Name", "Name_1", "Name_2"}},
      {{"RecordID"}, {"customer"}, {"RecordID_1"}},
      {{"City AS recordhash"}, {"customer"}, {"recordhash_1"}},
      {{"Name AS n", "City AS N"}, {"customer"}, {"n", "N_1"}},
      {{"SUM(Amount)", "SUM(Amount)"}, {"orders"}, {"Sum Of Amount", "Sum Of Amount_1"}},
      {{"COUNT(*)"}, {"orders"}, {"Count Of *"}},
      {{"1 + 2"}, {"orders"}, {"Expression"}},
      {{"AVG(Amount * 2)", "STDDEV(Amount)", "RUNSUM(Amount)", "MIN(OrderID)", "MAX(o.OrderID)", "COUNT(OrderID)"},
       {"orders o"},
       {"Average Of Expr", "StdDev Of Amount", "Running Sum Of Amount", "Min Of OrderID", "Max Of OrderID",
        "Count Of OrderID"}},
      // The aggregate inside the expression becomes a hidden column at the end.
      {{"MAX(Amount) * 2", "MAX(Amount)"}, {"orders"}, {"Expression", "Max Of Amount", "Max Of Amount_1"}},
      {{"Name AS " + kLong}, {"customer"}, {kLong.substr(5)}},
      {{"Name AS " + kLong, "City AS " + kLong}, {"customer"}, {kLong.substr(5), kLong.substr(7) + "_1"}},
      {{"*"},
       {"customer", "orders"},
       {"CustomerID", "Name", "City", "Paid", "Notes", "OrderID", "CustomerID_1", "Amount"}},
      {{"o.*", "c.Name"}, {"customer c", "orders o"}, {"OrderID", "CustomerID", "Amount", "Name"}},
  };
  // Both ways of collecting aggregates must end in the same columns, order and names, so the whole
  // table runs twice. The visible "Max Of Amount" keeps the plain name in either mode, and the
  // hidden one gets the suffix.
  for (const bool whileParsing : {true, false}) {
    ClassifyWhileParsing = whileParsing;
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Items.front());
      Statement = Db.NewStatement();
      ASSERT_EQ(CheckList(c.Items, c.Tables), "");
      EXPECT_EQ(Names(), c.Names);
    }
  }
}

TEST_F(SelectListTest, ItemsAreTypedBoundAndNumbered) {
  // The six items give eight columns, since "o.*" spreads into the three fields of orders. GROUP
  // BY is flagged because plain columns stand beside SUM and COUNT here, which would otherwise be
  // refused.
  ASSERT_EQ(CheckList({"o.*", "''", "CAST(City AS VARCHAR(300)) + CAST(City AS VARCHAR(300))", "SUM(OrderID)",
                       "COUNT(*)", "Amount * 2"},
                      {"customer c", "orders o"}, true),
            "");
  struct TColumn {
    std::string Name;
    TEngineDataType Type;
    std::uint16_t Size;
    TEngineDataType SourceType;
    std::string Correlation;
    std::int16_t FieldNumber;
    bool Expression;
    std::uint8_t Kind;
  };
  // SUM over an Integer widens to LargeInt while SourceType keeps Integer, the type that is read.
  // Computed columns have no field of their own, so their field number is 0 and they carry the
  // correlation of the first table, even "Amount * 2", whose field comes from o. The two casts
  // would join to 600 characters and are held to the same 513 as the empty text.
  const std::vector<TColumn> expected = {
      {"OrderID", dt::Integer, 4, dt::Integer, "o", 1, false, agg::None},
      {"CustomerID", dt::Integer, 4, dt::Integer, "o", 2, false, agg::None},
      {"Amount", dt::Float, 8, dt::Float, "o", 3, false, agg::None},
      // An empty text takes the longest string; a longer one is cut to it.
      {"Expression", dt::String, 513, dt::String, "c", 0, true, agg::None},
      {"Expression_1", dt::String, 513, dt::String, "c", 0, true, agg::None},
      {"Sum Of OrderID", dt::LargeInt, 8, dt::Integer, "o", 1, false, agg::Sum},
      {"Count Of *", dt::Integer, 4, dt::Unknown, "c", 1, false, agg::Count},
      {"Expression_2", dt::Float, 8, dt::Float, "c", 0, true, agg::None},
  };
  ASSERT_EQ(Root().ResultFields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TResultColumn& column = *Root().ResultFields[i];
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(column.ResultName, expected[i].Name);
    // Result numbers count from 1, while the vector index counts from 0.
    EXPECT_EQ(column.ResultNumber, i + 1);
    EXPECT_EQ(column.DataType, expected[i].Type);
    EXPECT_EQ(column.Size, expected[i].Size);
    EXPECT_EQ(column.SourceType, expected[i].SourceType);
    EXPECT_EQ(column.TableCorrelationName, expected[i].Correlation);
    EXPECT_EQ(column.FieldNumber, expected[i].FieldNumber);
    EXPECT_EQ(column.IsExpression, expected[i].Expression);
    EXPECT_EQ(column.AggregateKind, expected[i].Kind);
  }
  // COUNT(*) reads the first field of its table.
  EXPECT_TRUE(Root().ResultFields[6]->CountAll);
  EXPECT_EQ(Root().ResultFields[6]->ColumnName, "CustomerID");
  // SourceTables keeps FROM order, so index 1 is orders, the table that "o.*" names.
  EXPECT_EQ(Root().ResultFields[0]->SourceTable, Root().SourceTables[1].get());
  EXPECT_FALSE(Root().HasBlobColumns);
}

TEST_F(SelectListTest, AggregatesInsideExpressionsReadTheirHiddenColumns) {
  // Turned off so that the select-list check has to find the aggregates itself, after the whole
  // list has been parsed.
  ClassifyWhileParsing = false;
  ASSERT_EQ(CheckList({"CustomerID", "SUM(Amount) * 2 + COUNT(*)"}, {"orders"}, true), "");
  ASSERT_EQ(Names(), (std::vector<std::string>{"CustomerID", "Expression", "Sum Of Amount", "Count Of *"}));
  const TResultColumn& expression = *Root().ResultFields[1];
  EXPECT_TRUE(expression.ContainsAggregates);
  EXPECT_FALSE(expression.Hidden);
  EXPECT_EQ(expression.DataType, dt::Float);
  // Each aggregate call in the tree has been replaced by a column node that points to its hidden
  // result column, so evaluating the expression reads finished values. The text therefore shows
  // the result names in place of the calls.
  EXPECT_FALSE(ContainsAggregate(expression.Expression.get()));
  EXPECT_EQ(ExpressionToText(expression.Expression.get()), "Sum Of Amount * 2 + Count Of *");
  // The tree is (SUM * 2) + COUNT, so SUM is the left child of the left child and COUNT the right
  // child of the root. The field number of such a node is the number of the result column it
  // reads: 3 for ResultFields[2].
  const TExpToken& sum = *expression.Expression->Left()->Left();
  EXPECT_EQ(std::get<TResultColumn*>(sum.Source), Root().ResultFields[2].get());
  EXPECT_EQ(sum.FieldNumber, 3);
  EXPECT_EQ(std::get<TResultColumn*>(expression.Expression->Right()->Source), Root().ResultFields[3].get());
  for (std::size_t i : {2, 3}) {
    EXPECT_TRUE(Root().ResultFields[i]->Hidden);
    EXPECT_EQ(Root().ResultFields[i]->ResultNumber, i + 1);
  }
  EXPECT_EQ(Root().ResultFields[2]->Text, "SUM(Amount)");
  EXPECT_EQ(Root().ResultFields[2]->AggregateKind, agg::Sum);
  EXPECT_TRUE(Root().ResultFields[3]->CountAll);
  // Hidden columns end up at the tail of ResultFields; the separate list must be empty after the
  // check, or the same column would be held in two places.
  EXPECT_TRUE(Root().HiddenResultFields.empty());
}

TEST_F(SelectListTest, BlobColumnsAreMarked) {
  ASSERT_EQ(CheckList({"Notes", "Name"}), "");
  EXPECT_TRUE(Root().HasBlobColumns);
  EXPECT_FALSE(Root().HasComputedBlob);
  Statement = Db.NewStatement();
  // A BLOB used inside an expression sets both flags, while a BLOB selected as it stands sets only
  // HasBlobColumns.
  ASSERT_EQ(CheckList({"UPPER(Notes)"}), "");
  EXPECT_TRUE(Root().HasBlobColumns);
  EXPECT_TRUE(Root().HasComputedBlob);
}

TEST_F(SelectListTest, ItemsAreRefusedWhereTheyStand) {
  struct TCase {
    std::vector<std::string> Items;
    std::vector<std::string> Tables;
    bool GroupBy;
    std::string Error;  // empty: accepted
  };
  // The table is created once in the database and outlives the statements, so each case can open
  // it.
  Db.CreateTable("raw", {MakeField(0, "Small", dt::VarBytes, 512, 0), MakeField(0, "Name", dt::String, 10, 0)});
  const std::string aggregateUse = "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing";
  // Columns follow from the item widths: COUNT(*) after "Name" is at 14. When a plain column and
  // an aggregate clash without GROUP BY, the aggregate is the one reported, even if it comes
  // first, as with "SUM(Amount) * 2" at 8. Within a single expression the plain column is reported
  // instead, and GROUP BY doesn't excuse it. "c.*" is refused because the table was opened without
  // the correlation c.
  const std::vector<TCase> cases = {
      {{"Name", "COUNT(*)"}, {"customer"}, false, ParseError(aggregateUse, 1, 14)},
      {{"Name", "COUNT(*)"}, {"customer"}, true, ""},
      // A constant reads no column.
      {{"'x'", "COUNT(*)"}, {"customer"}, false, ""},
      {{"1 + 2", "MAX(Name)", "UPPER('a')"}, {"customer"}, false, ""},
      // The aggregate inside the expression is the one refused.
      {{"SUM(Amount) * 2", "OrderID"}, {"orders"}, false, ParseError(aggregateUse, 1, 8)},
      {{"SUM(Amount) + OrderID"},
       {"orders"},
       true,
       ParseError("Invalid use of non-aggregated column in expression", 1, 22)},
      {{"SUM(MAX(Amount))"}, {"orders"}, false, ParseError("Invalid nesting of aggregate functions", 1, 8)},
      {{"Name", "NULL"}, {"customer"}, false, ParseError("Invalid column expression", 1, 14)},
      {{"* AS x"}, {"customer"}, false, ParseError("Invalid use of column correlation name x", 1, 13)},
      {{"c.*"}, {"customer"}, false, ParseError("Expected column name but instead found c.*", 1, 8)},
      {{"Small", "Name"}, {"raw"}, false, ""},
      {{"CAST(Name AS BYTES(512))"}, {"customer"}, false, ""},
  };
  // A refusal must read the same whether it is raised while the item is parsed or later by the
  // check.
  for (const bool whileParsing : {true, false}) {
    ClassifyWhileParsing = whileParsing;
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Items.front());
      Statement = Db.NewStatement();
      EXPECT_EQ(CheckList(c.Items, c.Tables, c.GroupBy), c.Error);
    }
  }
}

TEST_F(SelectListTest, MoreThan1024ColumnsAreRefusedAtThe1025th) {
  // Exactly at the limit, so accepted. Each "1" takes three columns with its separator, which puts
  // the 1025th item at 8 + 1024 * 3 = 3080.
  std::vector<std::string> items(1024, "1");
  EXPECT_EQ(CheckList(items), "");
  Statement = Db.NewStatement();
  items.push_back("2");
  EXPECT_EQ(CheckList(items), ParseError("Maximum number of columns (1024) exceeded", 1, 8 + 1024 * 3));
}

TEST_F(SelectListTest, AnInSubQueryHasOneColumn) {
  for (const bool twoColumns : {false, true}) {
    Statement = Db.NewStatement();
    // The role must be set before the check runs, as it is what limits the list to one column.
    // "SUM(Amount) * 2" passes although it also brings a hidden aggregate column, so hidden
    // columns are left out of that count.
    Root().SubQueryRole = role::InSubQuery;
    const std::vector<std::string> items =
        twoColumns ? std::vector<std::string>{"OrderID", "Amount"} : std::vector<std::string>{"SUM(Amount) * 2"};
    EXPECT_EQ(CheckList(items, {"orders"}, true),
              twoColumns ? ParseError("The number of columns in an IN sub-query cannot be more than 1", 1, 17) : "");
  }
}

TEST_F(SelectListTest, SetMembersMustMatchColumnForColumn) {
  struct TCase {
    std::vector<std::string> Own;
    std::vector<std::string> Member;
    std::uint8_t Operation;
    std::string Error;
  };
  const std::string count =
      "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
  const std::string blob =
      "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB "
      "columns";
  // Which side is blamed depends on the rule. A count mismatch points into the member: three
  // columns against two stops at the third, 8 + 6 + 6 = 20. A BLOB without ALL points at the
  // root's own column. A type mismatch points at the non-BLOB side when one side is a BLOB, and at
  // the member otherwise.
  const std::vector<TCase> cases = {
      {{"Name", "City"}, {"Name", "City"}, setop::Union, ""},
      // At the member's third column, or at its last when it has fewer.
      {{"Name", "City"}, {"Name", "City", "Paid"}, setop::Union, ParseError(count, 2, 20)},
      {{"Name", "City", "Paid"}, {"Name", "City"}, setop::ExceptAll, ParseError(count, 2, 14)},
      // Hidden aggregate columns do not count.
      {{"SUM(CustomerID) + 1"}, {"MAX(CustomerID)"}, setop::Union, ""},
      {{"Name", "Notes"}, {"City", "Notes"}, setop::Union, ParseError(blob, 1, 14)},
      {{"Name", "Notes"}, {"City", "Notes"}, setop::Intersect, ParseError(blob, 1, 14)},
      {{"Name", "Notes"}, {"City", "Notes"}, setop::UnionAll, ""},
      {{"Name", "Notes"}, {"City", "Notes"}, setop::ExceptAll, ""},
      {{"Name"},
       {"Notes"},
       setop::UnionAll,
       ParseError("Expected NULL, Memo, Graphic, or BLOB expression but instead found Name", 1, 8)},
      {{"CustomerID"}, {"CustomerID + 1"}, setop::Union, ""},
      {{"CustomerID"},
       {"Name"},
       setop::Union,
       ParseError("Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                  "expression but instead found Name",
                  2, 8)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Own.front() + " / " + c.Member.front());
    Statement = Db.NewStatement();
    const std::string error = MessageOf([&] {
      std::unique_ptr<TDataQuery> memberBlock = Statement->CreateDataQuery();
      // The root takes ownership of the block and hands back a reference, which is what the rest
      // of the case works with; memberBlock is empty from here on.
      TDataQuery& member = Root().AddSetQuery(std::move(memberBlock));
      member.SetOperation = c.Operation;
      From(member, {"customer"});
      member.HasGroupBy = true;
      Items(member, c.Member, 2);
      // The member is checked before the root has any items, so the comparison of the two lists
      // falls to the root's check. That check needs the member's columns already typed and named.
      TSelectListCheck(member).CheckSelectList();
      From(Root(), {"customer"});
      Root().HasGroupBy = true;
      Items(Root(), c.Own);
      TSelectListCheck(Root()).CheckSelectList();
    });
    EXPECT_EQ(error, c.Error);
  }
}

TEST_F(SelectListTest, SetMembersOfIncomparableTypesAreRefused) {
  std::unique_ptr<TDataQuery> memberBlock = Statement->CreateDataQuery();
  TDataQuery& member = Root().AddSetQuery(std::move(memberBlock));
  member.SetOperation = setop::Union;
  From(member, {"customer"});
  Items(member, {"Paid"}, 2);
  TSelectListCheck(member).CheckSelectList();
  From(Root(), {"customer"});
  Items(Root(), {"City"});
  const std::string error = MessageOf([&] { TSelectListCheck(Root()).CheckSelectList(); });
  // Only the end of the message is compared: it shows that Boolean against string is refused at
  // the member's column, without fixing the list of accepted types in this test.
  EXPECT_NE(error.find("but instead found Paid in SELECT SQL statement at line 2, column 8"), std::string::npos)
      << error;
}

// Adds the clause step to the fixture: a checked select list over customer c, followed by one of
// three clause checks.
class ClauseColumnsTest : public SelectListTest {
 protected:
  enum class TClause { OrderBy, GroupBy, Distinct };

  std::string Resolve(const std::vector<std::string>& items, TClause clause,
                      const std::vector<std::string>& clauseItems) {
    return MessageOf([&] {
      From(Root(), {"customer c"});
      Root().HasGroupBy = true;
      Items(Root(), items);
      // Must come before the clause is resolved: clause items are matched against result names,
      // positions and types, which this check fills in.
      TSelectListCheck(Root()).CheckSelectList();
      switch (clause) {
        case TClause::OrderBy:
          ClauseItems(Root(), Root().OrderByFields, clauseItems);
          TClauseColumns(Root()).ResolveOrderByColumns();
          break;
        case TClause::GroupBy:
          ClauseItems(Root(), Root().GroupByFields, clauseItems);
          TClauseColumns(Root()).ResolveGroupByColumns();
          break;
        case TClause::Distinct:
          TClauseColumns(Root()).CheckDistinctColumns();
          break;
      }
    });
  }

  // A template because ORDER BY and GROUP BY items are different types that both keep a Position.
  // A name that has been resolved shows up here as the 1-based number of its result column.
  template <typename TItem>
  static std::vector<std::uint16_t> Positions(const std::vector<std::unique_ptr<TItem>>& items) {
    std::vector<std::uint16_t> positions;
    for (const auto& item : items) positions.push_back(item->Position);
    return positions;
  }
};

TEST_F(ClauseColumnsTest, OrderAndGroupItemsResolveToResultColumns) {
  struct TCase {
    std::vector<std::string> Items;
    std::vector<std::string> ClauseItems;
    std::vector<std::uint16_t> Positions;
  };
  // A name may match either the alias or the source column, so "n" and "Name" both resolve to
  // column 1 and the same column may be given twice. CustomerID skips SUM(CustomerID) in column 1
  // and finds the plain column in 2.
  const std::vector<TCase> cases = {
      {{"Name", "City"}, {"2", "1"}, {2, 1}},
      {{"Name", "City"}, {"City", "c.Name"}, {2, 1}},
      {{"Name AS n", "City"}, {"n", "Name"}, {1, 1}},
      // An aggregate column is found by its result name, not its source column.
      {{"SUM(CustomerID)", "CustomerID"}, {"CustomerID"}, {2}},
  };
  for (const TClause clause : {TClause::OrderBy, TClause::GroupBy}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.ClauseItems.front());
      Statement = Db.NewStatement();
      ASSERT_EQ(Resolve(c.Items, clause, c.ClauseItems), "");
      EXPECT_EQ(clause == TClause::OrderBy ? Positions(Root().OrderByFields) : Positions(Root().GroupByFields),
                c.Positions);
    }
  }
  // A finished result may be ordered by its aggregates.
  Statement = Db.NewStatement();
  // Brackets are needed because the generated name contains blanks. Names and positions can be
  // mixed, and position 3 is a computed column built on an aggregate.
  ASSERT_EQ(Resolve({"City", "SUM(CustomerID)", "COUNT(*) * 2"}, TClause::OrderBy, {"[Sum Of CustomerID]", "3", "2"}),
            "");
  EXPECT_EQ(Positions(Root().OrderByFields), (std::vector<std::uint16_t>{2, 3, 2}));
}

TEST_F(ClauseColumnsTest, ItemsThatNameNoOrderableColumnAreRefused) {
  struct TCase {
    TClause Clause;
    std::vector<std::string> Items;
    std::vector<std::string> ClauseItems;
    std::string Error;
  };
  // Positions must lie between 1 and the number of visible columns, and the message quotes the
  // item as it was written. The last three cases are allowed in ORDER BY but not in GROUP BY,
  // whether the aggregate is reached by name, by position or through an expression's alias.
  const std::vector<TCase> cases = {
      {TClause::OrderBy, {"Name", "City"}, {"3"}, ParseError("Expected column number but instead found 3", 3, 1)},
      {TClause::GroupBy, {"Name", "City"}, {"0"}, ParseError("Expected column number but instead found 0", 3, 1)},
      {TClause::OrderBy, {"Name"}, {"Paid"}, ParseError("Expected column name but instead found Paid", 3, 1)},
      {TClause::GroupBy,
       {"SUM(CustomerID)"},
       {"CustomerID"},
       ParseError("Expected column name but instead found CustomerID", 3, 1)},
      {TClause::OrderBy, {"Name", "Notes"}, {"2"}, ParseError("Invalid ORDER BY BLOB column number", 3, 1)},
      {TClause::OrderBy, {"Name", "Notes"}, {"Notes"}, ParseError("Invalid ORDER BY BLOB column name", 3, 1)},
      {TClause::GroupBy, {"Name", "Notes"}, {"2"}, ParseError("Invalid GROUP BY BLOB column number", 3, 1)},
      {TClause::GroupBy, {"Name", "Notes"}, {"Notes"}, ParseError("Invalid GROUP BY BLOB column name", 3, 1)},
      {TClause::Distinct, {"Name", "Notes"}, {}, ParseError("Invalid DISTINCT BLOB column", 1, 14)},
      {TClause::Distinct, {"Name", "City"}, {}, ""},
      // A group key must have its value before anything is accumulated.
      {TClause::GroupBy,
       {"City", "SUM(CustomerID)"},
       {"[Sum Of CustomerID]"},
       ParseError("Expected column name but instead found [Sum Of CustomerID]", 3, 1)},
      {TClause::GroupBy,
       {"City", "SUM(CustomerID)"},
       {"2"},
       ParseError("Expected column number but instead found 2", 3, 1)},
      {TClause::GroupBy,
       {"City", "COUNT(*) * 2 AS twice"},
       {"twice"},
       ParseError("Expected column name but instead found twice", 3, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Items.back());
    Statement = Db.NewStatement();
    EXPECT_EQ(Resolve(c.Items, c.Clause, c.ClauseItems), c.Error);
  }
}

TEST_F(ClauseColumnsTest, GroupByTakesAtMost128ItemsAndOrderBy1024) {
  // Repeating one column is enough to test the limit, since the items are counted and not the
  // distinct columns behind them.
  EXPECT_EQ(Resolve({"Name"}, TClause::GroupBy, std::vector<std::string>(128, "Name")), "");
  Statement = Db.NewStatement();
  EXPECT_EQ(Resolve({"Name"}, TClause::GroupBy, std::vector<std::string>(129, "Name")),
            ParseError("Maximum number of GROUP BY columns (128) exceeded", 3, 1));
  Statement = Db.NewStatement();
  EXPECT_EQ(Resolve({"Name"}, TClause::OrderBy, std::vector<std::string>(1024, "1")), "");
  Statement = Db.NewStatement();
  EXPECT_EQ(Resolve({"Name"}, TClause::OrderBy, std::vector<std::string>(1025, "1")),
            ParseError("Maximum number of ORDER BY columns (1024) exceeded", 3, 1));
}

// Adds a HAVING condition to a block over orders and can list which result columns the bound
// condition reads.
class HavingTest : public SelectListTest {
 protected:
  // The block grouped by its first item, with the HAVING condition bound
  // in both passes.
  std::string BindHaving(const std::vector<std::string>& items, const std::string& having) {
    return MessageOf([&] {
      From(Root(), {"orders"});
      Root().HasGroupBy = true;
      Items(Root(), items);
      TSelectListCheck(Root()).CheckSelectList();
      // Both flags are set together with the condition, as is done wherever these tests give a
      // block a HAVING clause.
      Root().HavingClause = Root().HasHaving = true;
      Root().HavingCondition = Parse(Root(), having, 2, 8, pp::Having);
      TColumnBinder binder(Root());
      // The aggregates are bound between the two passes. The second pass then works on a condition
      // whose aggregate calls have become column nodes, which is why it can't be moved before
      // BindHavingAggregates.
      binder.VerifyHavingCondition(0);
      TAggregateColumns(Root()).BindHavingAggregates();
      binder.VerifyHavingCondition(1);
    });
  }

  // The result columns the column nodes of HAVING read, in text order.
  std::vector<std::uint16_t> HavingColumns() {
    // Walks the tree with a stack instead of recursion. The last node pushed is visited first, so
    // arguments go on in reverse, then the right side, then the left; the left side is visited
    // first and the numbers come out in reading order.
    std::vector<std::uint16_t> numbers;
    std::vector<const TExpToken*> pending{Root().HavingCondition.get()};
    while (!pending.empty()) {
      const TExpToken* token = pending.back();
      pending.pop_back();
      // Leaves push empty children, which are dropped here.
      if (token == nullptr) continue;
      if (token->Kind == tk::ColumnName) {
        // A column bound to something other than a result column is recorded as 0. Result numbers
        // start at 1, so 0 can't match an expected value and the comparison fails instead of the
        // access.
        auto* const* column = std::get_if<TResultColumn*>(&token->Source);
        numbers.push_back(column != nullptr ? (*column)->ResultNumber : 0);
      }
      for (std::size_t i = token->ArgumentCount(); i > 0; --i) pending.push_back(token->GetArgument(i - 1));
      pending.push_back(token->Right());
      pending.push_back(token->Left());
    }
    return numbers;
  }
};

TEST_F(HavingTest, AggregatesAndNamesBindToTheirResultColumns) {
  struct TCase {
    std::vector<std::string> Items;
    std::string Having;
    std::vector<std::uint16_t> Columns;
  };
  // Aggregates are matched by function and argument, plain names by result or source name. In
  // "total > 5 OR CustomerID = 1" the alias gives 2 and the grouped column 1. "SUM(Amount) * 2"
  // takes column 2, so its hidden SUM(Amount) is column 3. An alias CustomerID on the sum doesn't
  // disturb the match of SUM(Amount).
  const std::vector<TCase> cases = {
      {{"CustomerID", "SUM(Amount)"}, "SUM(Amount) > 10", {2}},
      // Aggregates inside functions are bound too, not read as their argument.
      {{"CustomerID", "SUM(Amount)"}, "ABS(SUM(Amount)) > 10", {2}},
      {{"CustomerID", "MIN(Amount)", "COUNT(*)"}, "ROUND(MIN(Amount), 0) = 1 AND NOT (COUNT(*) < 2)", {2, 3}},
      // A hidden column serves HAVING as well.
      {{"CustomerID", "SUM(Amount) * 2"}, "SUM(Amount) > 10", {3}},
      {{"CustomerID", "SUM(Amount) AS total"}, "total > 5 OR CustomerID = 1", {2, 1}},
      // A plain column is the grouped column, not an aggregate over it.
      {{"SUM(CustomerID)", "CustomerID"}, "CustomerID > 1", {2}},
      {{"SUM(CustomerID)", "CustomerID"}, "[Sum Of CustomerID] > 1", {1}},
      {{"CustomerID AS total", "SUM(Amount) AS CustomerID"}, "SUM(Amount) > 5", {2}},
      {{"CustomerID", "SUM(Amount * 2)"}, "SUM(Amount * 2) > 5", {2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Having);
    Statement = Db.NewStatement();
    ASSERT_EQ(BindHaving(c.Items, c.Having), "");
    EXPECT_EQ(HavingColumns(), c.Columns);
    // No aggregate call may be left after binding, or HAVING would have to compute it again from
    // rows that are already grouped.
    EXPECT_FALSE(ContainsAggregate(Root().HavingCondition.get()));
    EXPECT_EQ(Root().HavingCondition->DataType, dt::Boolean);
  }
}

TEST_F(HavingTest, AggregatesNotInTheSelectListAreRefused) {
  const std::string message = "Expression in HAVING clause not found in source columns";
  struct TCase {
    std::string Having;
    std::string Error;
  };
  // HAVING adds no columns of its own: an aggregate has to be in the select list, visible or
  // hidden. The same function over another column, SUM(OrderID) beside SUM(Amount), isn't a match.
  const std::vector<TCase> cases = {
      {"COUNT(*) > 1", ParseError(message, 2, 8)},
      {"ABS(MAX(Amount)) > 1", ParseError(message, 2, 12)},
      {"SUM(OrderID) > 1", ParseError(message, 2, 8)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Having);
    Statement = Db.NewStatement();
    EXPECT_EQ(BindHaving({"CustomerID", "SUM(Amount)"}, c.Having), c.Error);
  }
}

class GroupingTest : public SelectListTest {
 protected:
  // Items over the table, checked and grouped as preparation does it
  // without GROUP BY.
  std::string Group(const std::vector<std::string>& items, const std::string& table = "orders",
                    std::optional<TLocaleId> locale = {}) {
    return MessageOf([&] {
      if (locale) {
        // Given before the tables are opened, since a block without a locale of its own takes that
        // of its first table.
        Root().LocaleId = *locale;
        Root().LocaleGiven = true;
      }
      From(Root(), {table});
      Items(Root(), items);
      TSelectListCheck(Root()).CheckSelectList();
      TAggregateColumns(Root()).CheckGrouping();
    });
  }
};

TEST_F(GroupingTest, ABlockOfAggregatesAndConstantsIsOneGroupedRow) {
  struct TCase {
    std::vector<std::string> Items;
    bool ImplicitGroup;
  };
  // One aggregate is enough to make the block a single group as long as the other items read no
  // column. Without any aggregate the block stays ungrouped, computed or not.
  const std::vector<TCase> cases = {
      {{"COUNT(*)"}, true}, {{"'x'", "COUNT(*)"}, true},        {{"SUM(Amount) / COUNT(*)", "1 + 2"}, true},
      {{"OrderID"}, false}, {{"OrderID + 1", "Amount"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Items.front());
    Statement = Db.NewStatement();
    ASSERT_EQ(Group(c.Items), "");
    EXPECT_EQ(Root().ImplicitGroup, c.ImplicitGroup);
    // An implicit group also raises HasGroupBy, so later steps can treat both kinds of grouping
    // alike.
    EXPECT_EQ(Root().HasGroupBy, c.ImplicitGroup);
  }
}

TEST_F(GroupingTest, HavingWithoutGroupByIsRefusedEvenOverAggregates) {
  for (const std::vector<std::string>& items :
       {std::vector<std::string>{"COUNT(*)"}, std::vector<std::string>{"OrderID"}}) {
    Statement = Db.NewStatement();
    Root().HavingClause = Root().HasHaving = true;
    Root().HavingCondition = Parse(Root(), "COUNT(*) > 1", 2, 8, pp::Having);
    EXPECT_EQ(Group(items), ParseError("A GROUP BY clause must exist in order to use the HAVING clause", 2, 8));
  }
}

TEST_F(GroupingTest, ALoneMinOrMaxUsesOnlyAnIndexOrderedAsItCompares) {
  // MakeIndex takes field numbers counted from 1: {1} is Code and {2} is Qty. The order in which
  // the indexes are handed to CreateTable decides the numbers expected below, so on "withcase"
  // they are 1, 2 and 3.
  TIndexDescriptor noCase = MakeIndex("CodeNoCase", {1}, false);
  noCase.CaseInsensitive = true;
  TIndexDescriptor byCode = MakeIndex("Code", {1}, false);
  TIndexDescriptor byQty = MakeIndex("QtyDown", {2}, false);
  byQty.Descending = true;
  byQty.FieldDescending[0] = 1;
  const std::vector<TFieldDescriptor> fields = {MakeField(0, "Code", dt::String, 10, 0),
                                                MakeField(0, "Qty", dt::Integer, 0, 0)};
  Db.CreateTable("nocase", fields, {noCase});
  Db.CreateTable("withcase", fields, {noCase, byCode, byQty});

  struct TCase {
    std::vector<std::string> Items;
    std::string Table;
    std::optional<TLocaleId> Locale;
    bool FromIndex;
    std::uint8_t Index;
  };
  // MAX(Code) passes over index 1, which ignores case, and uses index 2. With 'a' and 'B' stored,
  // bytes put 'B' (66) before 'a' (97), while ignoring case puts 'a' first, so the end of such an
  // index needn't be the byte minimum. A block with a different locale can't use the text index
  // either. Index 0 serves COUNT(*) and RecordID. An expression around or inside the aggregate, or
  // a second item, rules the index out.
  const std::vector<TCase> cases = {
      {{"COUNT(*)"}, "nocase", {}, true, 0},
      // A case-insensitive index orders 'B' before 'a'; MIN compares bytes.
      {{"MIN(Code)"}, "nocase", {}, false, 0},
      {{"MAX(Code)"}, "withcase", {}, true, 2},
      {{"MIN(Code)"}, "withcase", GermanPhoneBookLocaleId, false, 0},
      // Descending or not, an index led by a number column serves.
      {{"MAX(Qty)"}, "withcase", {}, true, 3},
      {{"MIN(Qty)"}, "nocase", {}, false, 0},
      {{"MIN(RecordID)"}, "nocase", {}, true, 0},
      {{"MIN(Qty + 1)"}, "withcase", {}, false, 0},
      {{"MIN(Qty) * 2"}, "withcase", {}, false, 0},
      {{"'x'", "MIN(Qty)"}, "withcase", {}, false, 0},
      {{"SUM(Qty)"}, "withcase", {}, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Items.back() + " on " + c.Table);
    Statement = Db.NewStatement();
    ASSERT_EQ(Group(c.Items, c.Table, c.Locale), "");
    EXPECT_TRUE(Root().ImplicitGroup);
    EXPECT_EQ(Root().CountFromIndex, c.FromIndex);
    // The index number is compared only when an index answers the query; otherwise it has no
    // meaning.
    if (c.FromIndex) {
      EXPECT_EQ(Root().CountIndex, c.Index);
    }
  }
}

TEST_F(GroupingTest, TwoTablesNeverAnswerFromAnIndex) {
  Root().RequestLive = true;
  // The steps are written out because Group takes a single table. The same COUNT(*) over one table
  // is answered from an index in the test above, so the second table is what makes the difference.
  ASSERT_EQ(MessageOf([&] {
              From(Root(), {"customer", "orders"});
              Items(Root(), {"COUNT(*)"});
              TSelectListCheck(Root()).CheckSelectList();
              TAggregateColumns(Root()).CheckGrouping();
            }),
            "");
  EXPECT_TRUE(Root().ImplicitGroup);
  EXPECT_FALSE(Root().CountFromIndex);
}

// Needs nothing beyond the base fixture; the separate type groups the binder tests under their own
// name.
class ColumnBinderTest : public SelectListTest {};

TEST_F(ColumnBinderTest, TablesAreNumberedAndLendTheirLocale) {
  From(Root(), {"customer c", "orders o"});
  // Positions count from 1 in FROM order, one more than the index in SourceTables.
  EXPECT_EQ(Root().SourceTables[0]->Position, 1);
  EXPECT_EQ(Root().SourceTables[1]->Position, 2);
  EXPECT_TRUE(Root().SourceTables[1]->IsOpen());
  EXPECT_EQ(Root().LocaleId, Root().SourceTables[0]->Cursor->GetLocaleID());
}

TEST_F(ColumnBinderTest, ConditionsBindToTheFirstTableWithTheColumnAndBecomeBoolean) {
  struct TCase {
    std::string Where;
    std::string Text;  // empty: refused
    std::string Table;
  };
  // CustomerID is in both tables and goes to c, the first in FROM order, unless it is qualified. A
  // lone Boolean column is rewritten as a comparison, so Paid becomes "Paid = TRUE", also under
  // NOT. A numeric expression can't serve as a condition and is refused, as is an unknown column.
  const std::vector<TCase> cases = {
      {"CustomerID = 1", "CustomerID = 1", "c"},
      {"o.CustomerID = 1", "o.CustomerID = 1", "o"},
      {"Paid", "Paid = TRUE", "c"},
      {"Amount > 1 AND NOT Paid", "Amount > 1 AND NOT Paid = TRUE", "o"},
      {"Amount + 1", "", ""},
      {"Nothing = 1", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Where);
    Statement = Db.NewStatement();
    From(Root(), {"customer c", "orders o"});
    Root().HasWhere = true;
    Root().WhereCondition = Parse(Root(), c.Where, 1, 1, pp::Where);
    // Only the binding is inside MessageOf, so the error expected for the refused cases is one
    // from the binder and not from parsing.
    const std::string error = MessageOf([&] { TColumnBinder(Root()).VerifyWhereCondition(); });
    if (c.Text.empty()) {
      EXPECT_NE(error, "");
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(ExpressionToText(Root().WhereCondition.get()), c.Text);
    // One column per case is checked; for "Amount > 1 AND NOT Paid" it is Amount, hence table o.
    const TExpToken* column = FindFieldToken(Root().WhereCondition.get());
    ASSERT_NE(column, nullptr);
    auto* const* table = std::get_if<TSourceTable*>(&column->Source);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)->CorrelationName, c.Table);
  }
}

TEST_F(ColumnBinderTest, TablesNamedByLastAutoIncBecomeFunctionTablesOpenedReadOnly) {
  From(Root(), {"customer"});
  Root().WhereCondition =
      Parse(Root(), "CustomerID = LASTAUTOINC('orders') AND CustomerID < IDENT_CURRENT('c''s')", 1, 1, pp::Where);
  // The table is created after the condition has been parsed, which works because the parser takes
  // the name as plain text. It must exist before the function tables are opened. The doubled quote
  // in the condition stands for a single one in the name.
  Db.CreateTable("c's", {MakeField(0, "Code", dt::Integer, 0, 0)});
  TColumnBinder binder(Root());
  binder.VerifyWhereCondition();
  ASSERT_EQ(Root().FunctionTables.size(), 2u);
  EXPECT_EQ(Root().FunctionTables[0]->TableName, "orders");
  EXPECT_EQ(Root().FunctionTables[1]->TableName, "c's");
  // Opening is a step of its own after binding, and these tables get their own cursors, read-only
  // because they are there to be asked for a value and not to be changed.
  binder.OpenFunctionTables();
  for (const auto& table : Root().FunctionTables) {
    EXPECT_TRUE(table->IsOpen());
    EXPECT_TRUE(table->Cursor->IsReadOnly());
  }
}

TEST_F(ColumnBinderTest, TheSubQueryPlaceholderReadsTheSubQuerysFirstColumn) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    Statement = Db.NewStatement();
    From(Root(), {"customer"});
    TDataQuery& sub = Root().AddSubQuery(Statement->CreateDataQuery());
    sub.SubQueryRole = role::InSubQuery;
    From(sub, {"orders o"});
    Items(sub, {"CustomerID AS cid"});
    // The sub-query's list has to be checked first: the placeholder takes its type and name from
    // the first result column.
    TSelectListCheck(sub).CheckSelectList();
    sub.ResultIsLive = live;

    // A column token with an owner but no name stands for the value of the sub-query. A live
    // result is read from the source table, so the token gets CustomerID, field 2 of orders. A
    // canned result is read from the result set, so it gets the alias cid and column 1.
    TExpToken placeholder;
    placeholder.Kind = tk::ColumnName;
    placeholder.Owner = static_cast<IExprQuery*>(&sub);
    ASSERT_TRUE(TColumnBinder(Root()).BindColumn(placeholder));
    EXPECT_EQ(placeholder.DataType, dt::Integer);
    EXPECT_EQ(placeholder.TableName, "o");
    if (live) {
      EXPECT_EQ(placeholder.Name, "CustomerID");
      EXPECT_EQ(placeholder.FieldNumber, 2);
      EXPECT_TRUE(std::holds_alternative<TSourceTable*>(placeholder.Source));
      EXPECT_EQ(std::get<TSourceTable*>(placeholder.Source), sub.SourceTables[0].get());
    } else {
      EXPECT_EQ(placeholder.Name, "cid");
      EXPECT_EQ(placeholder.FieldNumber, 1);
      EXPECT_TRUE(std::holds_alternative<TResultColumn*>(placeholder.Source));
      EXPECT_EQ(std::get<TResultColumn*>(placeholder.Source), sub.ResultFields[0].get());
    }

    // A named column of the sub-query is looked up among its own tables.
    TExpToken own;
    own.Kind = tk::ColumnName;
    own.Name = "Amount";
    own.Owner = static_cast<IExprQuery*>(&sub);
    ASSERT_TRUE(TColumnBinder(Root()).BindColumn(own));
    EXPECT_EQ(std::get<TSourceTable*>(own.Source), sub.SourceTables[0].get());
    // City exists in customer, the outer block's table, but not in orders. The refusal shows that
    // a token owned by the sub-query doesn't fall back to the tables of the block whose binder is
    // used.
    own.Name = "City";
    EXPECT_FALSE(TColumnBinder(Root()).BindUpdateColumn(own));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
