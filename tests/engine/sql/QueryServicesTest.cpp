// The evaluation services of a query block: text searches over the block's
// columns, LASTAUTOINC of its function tables and the engine's custom
// functions, evaluated over the block's rows and inside filters the block
// installs on a table's cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/Filter.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/ColumnValues.h"
#include "tests/engine/sql/ResultFixture.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Evaluates expressions over a three-row customer table and compares the results with known
// values. FromCustomers has to run first, since it sets the statement and table that the other
// helpers use, and calling it again starts over with a fresh block. From there a condition goes
// through FilterBy and VisibleIDs, which show the rows a filtered cursor lets through, or a select
// expression goes through Evaluated, which computes it on one chosen row. The last test instead
// reads computed columns through the cursor of a prepared live result.
class QueryServicesTest : public ::testing::Test {
 protected:
  QueryServicesTest() {
    Db.CreateCustomers();
    Db.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(1)},
                              {"Name", TextBytes("Ann")},
                              {"Notes", BlobBytes("apple pie and apple tart")}});
    Db.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(2)},
                              {"Name", TextBytes("Bob")},
                              {"Notes", BlobBytes("pear")}});
    // Row 3 has no Notes value, so the searches below also cover a NULL column.
    Db.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(3)}, {"Name", TextBytes("Cy")}});
  }

  TDataQuery& Root() { return *Statement->RootQuery; }

  // A new statement whose block reads FROM customer c.
  void FromCustomers() {
    // Replacing the statement frees the previous one, so Table, which came from the old block,
    // must be set again before anything uses it.
    Statement = Db.NewStatement();
    Table = &AddSourceTable(Root(), "customer", "c", false);
    TColumnBinder(Root()).OpenSourceTables();
    Table->AllocRecordBuffer();
  }

  // The WHERE condition, bound and installed as a filter on the table's
  // cursor with the block's services, as the block installs its filters.
  void FilterBy(const std::string& where) {
    // The block keeps the tree while the filter below receives only a raw pointer to it, so the
    // condition must stay in place as long as the filter is in use.
    Root().WhereCondition = ParseCondition(*Statement, Root(), where);
    TColumnBinder binder(Root());
    binder.VerifyWhereCondition();
    // Runs after verification because that is when LASTAUTOINC's table names reach the block; the
    // tables have to be open before the filter evaluates the condition.
    binder.OpenFunctionTables();
    TDataCursor& cursor = *Table->Cursor;
    TFilter& filter = cursor.AddFilter(
        {.Expression = Root().WhereCondition.get(), .Services = &Root().GetEvaluationServices()});
    cursor.ActivateFilter(&filter);
  }

  // The CustomerIDs the table's cursor shows.
  std::vector<std::int32_t> VisibleIDs() {
    TDataCursor& cursor = *Table->Cursor;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::vector<std::int32_t> ids;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t value[4];
      // Field 1 is CustomerID, a four-byte little-endian integer that each fixture row fills in.
      cursor.GetFieldValue(1, record, value);
      ids.push_back(ReadI32LE(value));
    }
    return ids;
  }

  // A select expression over record n of the table (1-based, record order).
  TExpTokenPtr Evaluated(const std::string& text, int n) {
    TExpTokenPtr tree = ParseCondition(*Statement, Root(), text, pp::SelectItem);
    TColumnBinder binder(Root());
    binder.Verify(*tree, &TColumnBinder::BindColumn, {});
    binder.OpenFunctionTables();
    TDataCursor& cursor = *Table->Cursor;
    cursor.SetToBegin();
    // Each read overwrites the table's record buffer, so n = 3 reads three times and leaves the
    // third record there for the evaluation.
    for (int i = 0; i < n; ++i) EXPECT_EQ(cursor.GetNextRecord(Table->RecordBuffer.get()), ReadOK);
    EvaluateExpression(*tree, TColumnValues(Root()).SourceRowContext());
    // The result is held in the tree's root token, so a caller reads the value from what is
    // returned and can evaluate the same tree again later.
    return tree;
  }

  TSqlTestDatabase Db;
  // Declared after Db so that it is destroyed first, while the directory it is registered with
  // still exists.
  std::unique_ptr<TQueryStatement> Statement;
  // Points into the current statement's block and is not owned here; null until FromCustomers
  // runs.
  TSourceTable* Table = nullptr;
};

TEST_F(QueryServicesTest, TextSearchOfAQueryColumnInAFilterTestsEachRecord) {
  struct TCase {
    std::string Where;
    std::vector<std::int32_t> IDs;
  };
  // The cases cover a plain and a qualified column, a prefix pattern, a word found nowhere and a
  // match that ignores case ('bob' finds "Bob"). Under NOT, row 3 is accepted along with row 2, so
  // searching its missing Notes counts as false, not as NULL.
  const std::vector<TCase> cases = {
      {"TEXTSEARCH('apple' IN Notes)", {1}},
      {"TEXTSEARCH('pear' IN c.Notes)", {2}},
      {"TEXTSEARCH('app*' IN Notes)", {1}},
      {"TEXTSEARCH('plum' IN Notes)", {}},
      {"NOT TEXTSEARCH('apple' IN Notes)", {2, 3}},
      {"TEXTSEARCH('bob' IN Name)", {2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Where);
    // A fresh statement and cursor for each case keep the previous case's filter from narrowing
    // the rows.
    FromCustomers();
    FilterBy(c.Where);
    EXPECT_EQ(VisibleIDs(), c.IDs);
  }
}

TEST_F(QueryServicesTest, TextSearchAndTextOccursOverTheBlocksRows) {
  FromCustomers();
  struct TCase {
    std::string Expression;
    std::vector<std::string> Values;  // rows 1, 2, 3
  };
  // Row 1 holds "apple pie and apple tart". 'apple' occurs twice, and 'pie tart' adds one hit for
  // each word, giving 2.
  const std::vector<TCase> cases = {
      {"TEXTSEARCH('apple' IN Notes)", {"TRUE", "FALSE", "FALSE"}},
      {"TEXTSEARCH('pear' IN Notes)", {"FALSE", "TRUE", "FALSE"}},
      {"TEXTOCCURS('apple' IN Notes)", {"2", "0", "0"}},
      // "and" is a stop word: it counts nowhere.
      {"TEXTOCCURS('a*' IN Notes)", {"2", "0", "0"}},
      {"TEXTOCCURS('pie tart' IN Notes)", {"2", "0", "0"}},
  };
  for (const TCase& c : cases) {
    for (int row = 1; row <= 3; ++row) {
      SCOPED_TRACE(c.Expression + " row " + std::to_string(row));
      TExpTokenPtr value = Evaluated(c.Expression, row);
      // Holds for row 3 as well: with no Notes the functions return FALSE or 0, not NULL.
      ASSERT_FALSE(value->IsNull);
      // TEXTSEARCH yields a Boolean and TEXTOCCURS an integer, so both are turned into text to
      // share one table of cases.
      const std::string shown = value->DataType == dt::Boolean ? (TokenTruth(*value) ? "TRUE" : "FALSE")
                                                               : std::to_string(TokenIntegerValue(*value));
      EXPECT_EQ(shown, c.Values[row - 1]);
    }
  }
}

TEST_F(QueryServicesTest, LastAutoIncReadsTheFunctionTablesValue) {
  Db.CreateTable("serials", {MakeField(0, "Serial", dt::Integer, 0, 0, st::AutoInc),
                             MakeField(0, "Label", dt::String, 10, 0)});
  // Serial is left out of each row, so the engine numbers them 1, 2 and 3.
  for (const char* label : {"a", "b", "c"}) Db.AppendRow("serials", {{"Label", TextBytes(label)}});

  FromCustomers();
  TExpTokenPtr value = Evaluated("LASTAUTOINC('serials')", 1);
  EXPECT_EQ(TokenIntegerValue(*value), 3);
  // A single call in the expression adds a single function table to the block.
  EXPECT_EQ(Root().FunctionTables.size(), 1u);
  // The value is the table's as it is now, not as it was when opened.
  Db.AppendRow("serials", {{"Label", TextBytes("d")}});
  // Evaluates the same tree without binding it again, so the new 4 can only come from the table
  // that is already open.
  EvaluateExpression(*value, TColumnValues(Root()).SourceRowContext());
  EXPECT_EQ(TokenIntegerValue(*value), 4);

  FromCustomers();
  // The last serial is now 4, and 4 - 2 = 2 selects customer 2.
  FilterBy("CustomerID = LASTAUTOINC('serials') - 2");
  EXPECT_EQ(VisibleIDs(), std::vector<std::int32_t>{2});
}

TEST_F(QueryServicesTest, CustomFunctionsCallTheEnginesHook) {
  std::vector<std::string> argumentNames;
  Db.Engine.SetOnLoadFunctions([](std::uint16_t, std::vector<TCustomFunctionDecl>& functions) {
    TCustomFunctionDecl twice;
    twice.SetName("Twice");
    twice.ResultType = dt::Integer;
    twice.AddParam(dt::Integer, st::None);
    functions.push_back(twice);
  });
  Db.Engine.SetOnCustomFunction([&](const std::string& name, std::uint16_t count,
                                    const TFieldDescriptor* const* descriptors, const std::uint8_t* arguments,
                                    TEngineDataType, std::optional<TByteBuffer>& result) {
    // The function is declared as "Twice" but its name arrives here in upper case.
    if (name != "TWICE" || count != 1) return;
    argumentNames.push_back(descriptors[0]->FieldName);
    // The arguments are laid out like a record: the descriptor's offset leads to a flag byte that
    // is zero for NULL, and the value starts one byte after it.
    const std::uint16_t offset = descriptors[0]->Offset;
    if (arguments[offset] == 0) return;  // NULL in, NULL out
    result = ValueBytes<std::int32_t>(2 * ReadI32LE(arguments + offset + 1));
  });
  // Runs the load hook set above, so it must come before any text that uses Twice is parsed.
  Db.Engine.LoadCustomFunctions();

  FromCustomers();
  TExpTokenPtr value = Evaluated("Twice(c.CustomerID) + 1", 3);
  ASSERT_FALSE(value->IsNull);
  // Row 3 has CustomerID 3, so 2 * 3 + 1 = 7.
  EXPECT_EQ(TokenIntegerValue(*value), 7);
  // An argument read from a column is named after its table, not its
  // correlation name.
  EXPECT_EQ(argumentNames, std::vector<std::string>{"customer_CustomerID_1"});

  FromCustomers();
  // Only customer 2 satisfies 2 * 2 = 4.
  FilterBy("Twice(CustomerID) = 4");
  EXPECT_EQ(VisibleIDs(), std::vector<std::int32_t>{2});
}

class LiveResultServicesTest : public TResultFixture {};

TEST_F(LiveResultServicesTest, ALiveResultsComputedColumnsAskTheQuery) {
  Db.Engine.SetOnLoadFunctions([](std::uint16_t, std::vector<TCustomFunctionDecl>& functions) {
    TCustomFunctionDecl twice;
    twice.SetName("Twice");
    twice.ResultType = dt::Integer;
    twice.AddParam(dt::Integer, st::None);
    functions.push_back(twice);
  });
  Db.Engine.SetOnCustomFunction([](const std::string&, std::uint16_t, const TFieldDescriptor* const* descriptors,
                                   const std::uint8_t* arguments, TEngineDataType,
                                   std::optional<TByteBuffer>& result) {
    const std::uint16_t offset = descriptors[0]->Offset;
    // Leaving the result empty makes the function return NULL.
    if (arguments[offset] != 0) result = ValueBytes<std::int32_t>(2 * ReadI32LE(arguments + offset + 1));
  });
  Db.Engine.LoadCustomFunctions();
  Db.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(1)}, {"Notes", BlobBytes("apple pie")}});
  Db.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(2)}, {"Notes", BlobBytes("pear")}});

  // Twice has to be loaded by now, since the statement's text is parsed here.
  Prepare("SELECT CustomerID, Twice(CustomerID) AS T, TEXTSEARCH('apple' IN Notes) AS Apple FROM customer");
  // Without a live result, the columns read below would not show that the cursor computes them
  // from the query.
  ASSERT_TRUE(Root().ResultIsLive);
  TDataCursor& cursor = *Root().GetResultCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  std::vector<std::string> rows;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    std::uint8_t id[4], twice[4], apple[2];
    ASSERT_FALSE(cursor.GetFieldValue(1, record, id));
    ASSERT_FALSE(cursor.GetFieldValue(2, record, twice));
    ASSERT_FALSE(cursor.GetFieldValue(3, record, apple));
    // The Boolean column takes two bytes, and a nonzero value in either one counts as TRUE.
    rows.push_back(std::to_string(ReadI32LE(id)) + " " + std::to_string(ReadI32LE(twice)) + " " +
                   (apple[0] != 0 || apple[1] != 0 ? "TRUE" : "FALSE"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1 2 TRUE", "2 4 FALSE"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
