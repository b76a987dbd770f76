// The functions that reach the layers above (text search, auto-increment
// values, custom functions, IN sub-queries) run from real SQL texts: parsed,
// type-checked, prepared and evaluated as the SQL engine runs a condition,
// with the services answering from the test.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CustomFunctionSupport.h"
#include "EvalTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/expr/ExprText.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/FilterPreparation.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Takes SQL conditions through the whole path from text to answer and checks what reaches the
// services behind them. TConditionRunner::Check parses and verifies a text against a small schema,
// and Holds prepares the checked tree, evaluates both versions and requires equal results. TQuery
// and TStatement stand in for the SQL engine while parsing, and TServices supplies the answers and
// records the requests. The runner's query and services live through all its texts, so recorded
// tables and requests pile up until a test clears them.
constexpr std::uint8_t kConditionFlags = 60;  // predicates, parameters, sub-queries, qualified names

// A query block: its SELECT is read up to the closing bracket; the tables
// named by LASTAUTOINC and IDENT_CURRENT are kept by their SQL text.
class TQuery : public IExprQuery {
 public:
  // Takes ownership and keeps the order of the text, which lets a test find each sub-query by its
  // index.
  void AddSubQuery(std::unique_ptr<IExprQuery> subQuery) override { SubQueries.push_back(std::move(subQuery)); }
  void SetSubQueryRole(std::uint8_t) override {}
  void SetRequestLive(bool) override {}
  // Stops on the first closing bracket without stepping over it, leaving it to the caller. A
  // sub-query text in these tests therefore cannot contain brackets of its own.
  void Parse(TExpressionParser& parser, IExprQuery*) override {
    parser.CheckKeyword("SELECT");
    parser.MarkTextStart();
    while (!parser.IsTokenType(')') && !parser.IsTokenType(tt::EndOfText)) parser.NextToken();
    FText = parser.GetMarkedText();
  }
  std::string GetSQLText() const override { return FText; }
  TSourceTable* AddFunctionTable(const std::string& tableNameText) override {
    FunctionTables.push_back(tableNameText);
    // The handle is really the address of the stored name. TableNameOf turns it back, so it may
    // only be given pointers that came from here.
    return reinterpret_cast<TSourceTable*>(&FunctionTables.back());
  }
  static const std::string& TableNameOf(TSourceTable* table) { return *reinterpret_cast<std::string*>(table); }

  std::vector<std::unique_ptr<IExprQuery>> SubQueries;
  // A deque keeps its elements in place when more are appended; with a vector, growth would leave
  // the handles given out earlier dangling.
  std::deque<std::string> FunctionTables;

 private:
  std::string FText;
};

class TStatement : public IExprStatement {
 public:
  std::unique_ptr<IExprQuery> CreateQuery() override { return std::make_unique<TQuery>(); }
  void AddParameterToken(TExpToken*) override {}
};

// The services of the cursor and the SQL engine: sub-query counts per
// sub-query, auto-increment values per table, and what each call received.
class TServices : public TServicesDouble {
 public:
  std::map<const IExprQuery*, std::int64_t> SubQueryCounts;
  std::vector<std::pair<const IExprQuery*, TOpcode>> SubQueryRequests;
  // The keys are the table names as written in the SQL text, quotes included, such as 'orders'
  // with its quotes.
  std::map<std::string, std::int64_t> AutoIncByTable;
  std::string SearchColumn;

  std::int64_t CountSubQueryRecords(IExprQuery* subQuery, TExpToken& inToken) override {
    SubQueryRequests.emplace_back(subQuery, inToken.Opcode);
    // A sub-query without an entry is added with a count of 0, so it answers as if it found no
    // records.
    return SubQueryCounts[subQuery];
  }
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view text) override {
    // Notes the column name and leaves the text and the answer to the base class, which reads
    // SearchAnswer.
    SearchColumn = column.Name;
    return TServicesDouble::TextSearch(column, text);
  }
  std::optional<std::int32_t> TextOccurs(const TExpToken& column, std::string_view text) override {
    SearchColumn = column.Name;
    return TServicesDouble::TextOccurs(column, text);
  }
  std::int64_t GetLastAutoIncValue(TSourceTable* table) override {
    // A table that is not in the map gives 0.
    return AutoIncByTable[TQuery::TableNameOf(table)];
  }
};

// Looks functions up in the services, so parser and verifier see the functions a test registers
// there, even after the runner was built.
class TCatalog : public ICustomFunctionCatalog {
 public:
  explicit TCatalog(TServices& services) : FServices(services) {}
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const override {
    return FServices.FindCustomFunction(name);
  }

 private:
  TServices& FServices;
};

struct TSchemaColumn {
  const char* Name;
  TEngineDataType Type;
  std::int32_t Size;
};

const TSchemaColumn kSchema[] = {{"Name", dt::String, 31}, {"Notes", dt::String, 201}, {"Amount", dt::Integer, 4}};

// An SQL statement's conditions over one table; IN sub-queries give an
// integer column.
class TConditionRunner {
 public:
  // Declared ahead of FCatalog, which keeps a reference to it and is constructed later.
  TServices Services;

  TConditionRunner() : FCatalog(Services) {}

  // The parser and the verifier need the same statement and catalog, and the query given to the
  // parser is the one whose columns the verifier resolves.
  TExpTokenPtr Check(const std::string& text) {
    TExpressionParser parser{&FStatement};
    parser.ErrorCode = err::SqlParseError;
    parser.ContextText = "SQL statement";
    parser.CurrentQuery = &FQuery;
    parser.CustomFunctions = &FCatalog;
    TExpTokenPtr tree = ParseText(parser, text, kConditionFlags);
    TExpressionVerifier verifier{&FStatement};
    verifier.ErrorCode = err::SqlParseError;
    verifier.ContextText = "SQL statement";
    verifier.CustomFunctions = &FCatalog;
    // Columns are resolved while Verify runs, so the callback must be set before that call.
    verifier.SetFieldCallback(&FQuery, [this](const TExprOwner&, TExpToken& column) { return Resolve(column); });
    verifier.Verify(*tree, {.ConvertConditions = true, .AllowNull = true});
    return tree;
  }

  // Evaluates the checked tree and its prepared copy over the record; the
  // two must agree.
  bool Holds(TExpToken& checked, const TTestRecord& record) {
    TRecordReader reader;
    // Prepared without a record but with the services, and before either evaluation. Services that
    // record requests therefore see those of both trees, the checked one first.
    TExpTokenPtr prepared = PrepareExpression(checked, ContextFor(nullptr, reader, &Services), {.NoPartialCompare = true});
    const bool checkedResult = TokenTruth(Eval(checked, &record, &Services));
    const bool preparedResult = TokenTruth(Eval(*prepared, &record, &Services));
    EXPECT_EQ(checkedResult, preparedResult);
    return preparedResult;
  }

  bool Holds(const std::string& text, const TTestRecord& record = {}) {
    TExpTokenPtr checked = Check(text);
    return Holds(*checked, record);
  }

  const TQuery& Query() const { return FQuery; }

 private:
  bool Resolve(TExpToken& column) {
    // An owner other than the main query can only be the holder of a sub-query here, so its column
    // is accepted without looking at the name.
    if (OwnerQuery(column.Owner) != &FQuery) {
      // The holder of an IN sub-query: its one result column.
      column.DataType = dt::Integer;
      column.SetDataSize(4);
      return true;
    }
    for (std::size_t i = 0; i < std::size(kSchema); ++i) {
      if (!SameTextIgnoringCase(column.Name, kSchema[i].Name)) continue;
      // Field numbers start at 1, so Name is 1, Notes is 2 and Amount is 3.
      column.FieldNumber = static_cast<std::int16_t>(i + 1);
      column.DataType = kSchema[i].Type;
      column.SubType = st::None;
      column.SetDataSize(kSchema[i].Size);
      return true;
    }
    // A name outside the schema is reported as not found and the column is left unchanged.
    return false;
  }

  TStatement FStatement;
  TQuery FQuery;
  TCatalog FCatalog;
};

TEST(ServiceFunctionTexts, TextOccursGivesAThirtyTwoBitCount) {
  struct TCase {
    const char* Text;
    std::optional<std::int32_t> Count;
    bool Holds;
  };
  // The large counts would fail if cut to 16 bits: 70000 would become 4464 and 65536 would become
  // 0. No answer from the service counts as 0 occurrences.
  const TCase cases[] = {
      {"TEXTOCCURS('alpha' IN Notes) > 2", 3, true},
      {"TEXTOCCURS('alpha' IN Notes) > 2", 2, false},
      {"TEXTOCCURS('alpha' IN Notes) = 70000", 70000, true},
      {"TEXTOCCURS('alpha' IN Notes) > 65535", 65536, true},
      {"TEXTOCCURS('alpha', Notes) = 0", std::nullopt, true},
  };
  for (const TCase& c : cases) {
    TConditionRunner runner;
    runner.Services.OccursAnswer = c.Count;
    EXPECT_EQ(runner.Holds(c.Text), c.Holds) << c.Text << " with " << c.Count.value_or(-1);
    EXPECT_EQ(runner.Services.LastSearchText, "alpha");
    EXPECT_EQ(runner.Services.SearchColumn, "Notes");
  }
  TConditionRunner runner;
  runner.Services.OccursAnswer = 70000;
  // Adding 1 keeps the function as the left operand, so its own type, size and value can be read
  // after the evaluation.
  TExpTokenPtr checked = runner.Check("TEXTOCCURS('alpha' IN Notes) + 1");
  const TExpToken& occurs = *checked->Left();
  EXPECT_EQ(occurs.DataType, dt::Integer);
  // No record is passed: the service answers the count, so the value of Notes is not needed.
  Eval(*checked, nullptr, &runner.Services);
  EXPECT_EQ(ReadTokenInt32(occurs), 70000);
  EXPECT_EQ(occurs.Size(), 4);
  EXPECT_EQ(ReadTokenInt32(*checked), 70001);
}

TEST(ServiceFunctionTexts, TextSearchIsAConditionOfItsOwn) {
  TConditionRunner runner;
  TTestRecord record;
  record.Set("Amount", IntC(5));
  runner.Services.SearchAnswer = true;
  EXPECT_TRUE(runner.Holds("TEXTSEARCH('lip*' IN Notes) AND Amount > 1", record));
  EXPECT_EQ(runner.Services.LastSearchText, "lip*");
  EXPECT_EQ(runner.Services.SearchColumn, "Notes");
  // The search still answers true here, so NOT must turn it into false.
  EXPECT_FALSE(runner.Holds("NOT TEXTSEARCH('lip*' IN Notes)", record));
  runner.Services.SearchAnswer = false;
  EXPECT_FALSE(runner.Holds("TEXTSEARCH('lip*' IN Notes) AND Amount > 1", record));
  // An empty answer is different from false for the service, yet the condition ends as false for
  // both.
  runner.Services.SearchAnswer.reset();
  EXPECT_FALSE(runner.Holds("TEXTSEARCH('lip*', Notes)", record)) << "a column without a source finds nothing";
}

TEST(ServiceFunctionTexts, LastAutoIncAsksForTheTableItNames) {
  TConditionRunner runner;
  runner.Services.AutoIncByTable = {{"'orders'", 70001}, {"'customer'", 12}};
  EXPECT_TRUE(runner.Holds("LASTAUTOINC('orders') = 70001 AND IDENT_CURRENT('customer') = 12"));
  // 70001 - 12 is 69989, which comes out only if each function asked for its own table.
  EXPECT_TRUE(runner.Holds("LASTAUTOINC('orders') - IDENT_CURRENT('customer') = 69989"));
  EXPECT_FALSE(runner.Holds("IDENT_CURRENT('orders') < 70001"));
  // The three texts hold two, two and one functions. The count of 5 also shows that preparing and
  // evaluating add no tables.
  EXPECT_EQ(runner.Query().FunctionTables.size(), 5u) << "one source table per function";

  // A filter has no query to create the source table in: the value is 0.
  TExpTokenPtr filter = ParseFilter("LASTAUTOINC('orders')");
  // This verifier has no statement and no field callback, as the filter names no columns.
  TExpressionVerifier verifier;
  verifier.ErrorCode = err::FilterError;
  verifier.ContextText = "filter expression";
  verifier.Verify(*filter, {.AllowNull = true});
  EXPECT_EQ(ReadTokenInt32(Eval(*filter, nullptr, &runner.Services)), 0);
}

TEST(ServiceFunctionTexts, CustomFunctionsGetTheirArgumentsAndGiveTheirResult) {
  TConditionRunner runner;
  runner.Services.Functions.push_back(
      MakeCustomFunction("Discount", dt::Integer, st::None, {{dt::Integer, st::None}, {dt::String, st::None}}));
  runner.Services.Functions.push_back(MakeCustomFunction("IsVip", dt::Boolean, st::None, {{dt::String, st::None}}));
  std::vector<std::string> names;
  // The hook plays both functions and tells them apart by name, which arrives in upper case. It
  // also keeps the parameter names of the latest call.
  runner.Services.OnCall = [&](const TCustomFunctionCall& call) -> std::optional<TByteBuffer> {
    names.clear();
    for (std::uint16_t i = 0; i < call.ParamCount; ++i) names.push_back(call.ParamDescs[i]->FieldName);
    if (call.Name == "ISVIP") {
      const TFieldDescriptor& name = *call.ParamDescs[0];
      // Each argument starts with a flag byte at its offset, and the value follows it; a text is
      // read up to its terminating zero.
      const std::string text(reinterpret_cast<const char*>(call.ArgRecord + name.Offset + 1));
      // A boolean result takes two bytes, with the low byte first.
      return TByteBuffer{static_cast<std::uint8_t>(text == "Smith" ? 1 : 0), 0};
    }
    const TFieldDescriptor& amount = *call.ParamDescs[0];
    const TFieldDescriptor& name = *call.ParamDescs[1];
    // A flag of 0 marks an argument without a value; the hook then gives no result, which the
    // condition sees as NULL.
    if (call.ArgRecord[amount.Offset] == 0) return std::nullopt;
    std::int32_t value = 0;
    // Copied bytewise because the value sits one byte after the offset and may not be aligned for
    // a 32-bit read.
    std::memcpy(&value, call.ArgRecord + amount.Offset + 1, 4);
    value = value * 2 + static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(call.ArgRecord + name.Offset + 1)));
    TByteBuffer result(4);
    std::memcpy(result.data(), &value, 4);
    return result;
  };
  TTestRecord smith;
  smith.Set("Amount", IntC(5)).Set("Name", StrC("Smith"));
  // The hook doubles the amount and adds the length of the name: 5 * 2 + 5 = 15.
  EXPECT_TRUE(runner.Holds("Discount(customer.Amount, Name) = 15", smith));
  // A column argument is named by table, column and position; without a table in the text the name
  // begins with the underscore. Constants become Param_ and their position.
  EXPECT_EQ(names, (std::vector<std::string>{"customer_Amount_1", "_Name_2"}));
  // The hook gives 2 * 2 + 2 = 6, and the SQL text doubles that to 12. The lower-case name must
  // find the same function.
  EXPECT_TRUE(runner.Holds("discount(2, 'ab') * 2 = 12", smith));
  EXPECT_EQ(names, (std::vector<std::string>{"Param_1", "Param_2"}));
  EXPECT_TRUE(runner.Holds("IsVip(Name) AND Amount = 5", smith));
  TTestRecord jones;
  jones.Set("Name", StrC("Jones"));
  EXPECT_FALSE(runner.Holds("IsVip(Name)", jones));
  // This record has no Amount, so the hook returns nothing and IS NOT NULL is false.
  EXPECT_FALSE(runner.Holds("Discount(Amount, Name) IS NOT NULL", jones)) << "the hook gave no result";
}

TEST(ServiceFunctionTexts, InSubQueriesCountTheRecordsOfTheirOwnSubQuery) {
  TConditionRunner runner;
  TExpTokenPtr checked = runner.Check("Amount IN (SELECT Code FROM t) OR Amount NOT IN (SELECT Code FROM u)");
  ASSERT_EQ(runner.Query().SubQueries.size(), 2u);
  // The addresses identify the sub-queries in the counts and requests below; they stay valid while
  // the runner holds the queries.
  const IExprQuery* first = runner.Query().SubQueries[0].get();
  const IExprQuery* second = runner.Query().SubQueries[1].get();
  EXPECT_EQ(checked->Left()->GetArgument(1)->Text, "SELECT Code FROM t");
  TTestRecord record;
  record.Set("Amount", IntC(1));
  struct TCase {
    std::int64_t First;
    std::int64_t Second;
    bool Holds;
  };
  // IN holds for a count above 0 and NOT IN for a count of 0. Counts 0 and 1 fail both, 2 and 1
  // satisfy the IN, 0 and 0 satisfy the NOT IN.
  for (const TCase& c : {TCase{0, 1, false}, TCase{2, 1, true}, TCase{0, 0, true}}) {
    runner.Services.SubQueryCounts = {{first, c.First}, {second, c.Second}};
    // Requests of the previous case are dropped, so the first entry belongs to this one.
    runner.Services.SubQueryRequests.clear();
    EXPECT_EQ(runner.Holds(*checked, record), c.Holds) << c.First << ", " << c.Second;
    // The right operand of OR decides first; the left one only when it can
    // still change the outcome.
    ASSERT_FALSE(runner.Services.SubQueryRequests.empty());
    EXPECT_EQ(runner.Services.SubQueryRequests[0], std::make_pair(second, op::NotInSubQuery));
  }
  // With a count of 1 the NOT IN on the right is false, so the IN on the left has to be asked as
  // well.
  runner.Services.SubQueryCounts = {{first, 4}, {second, 1}};
  runner.Services.SubQueryRequests.clear();
  EXPECT_TRUE(runner.Holds(*checked, record));
  // Holds evaluates the checked tree and then the prepared one, so the pair of requests appears
  // twice in the same order.
  EXPECT_EQ(runner.Services.SubQueryRequests,
            (std::vector<std::pair<const IExprQuery*, TOpcode>>{{second, op::NotInSubQuery},
                                                                {first, op::InSubQuery},
                                                                {second, op::NotInSubQuery},
                                                                {first, op::InSubQuery}}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
