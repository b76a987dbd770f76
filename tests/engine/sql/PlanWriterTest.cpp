// The plan text writer: headers and footers byte for byte, the seconds a
// footer reports (also from a tick counter that wrapped round), and the
// wrapping of long lines at 80 columns around quoted text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/FormatSettings.h"
#include "engine/sql/PlanWriter.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The tests put values straight into a statement's query blocks, let TPlanWriter write headers,
// headings, lines and footers from them, and compare the statement's plan text with strings built
// from the constants below. The writers append to the statement's PlanText, which GetPlanText
// joins with line ends, so a test that writes several plans on one statement has to clear it in
// between. A root block's footer reports the block's ExecutionTime, so TimeRoot comes before the
// plan is written. The wrapping of long lines is tested apart, on WrapPlanText alone.
const std::string kCrLf = "\r\n";
const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

class PlanWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GetFormatSettings hands out the settings themselves, which a test may change. They are saved
    // here and put back in TearDown, or a comma separator would leak into the tests that follow.
    FSavedSettings = GetFormatSettings();
    Statement = Db.NewStatement();
    Statement->GeneratePlan = true;
  }
  void TearDown() override { GetFormatSettings() = FSavedSettings; }

  // Times the statement's root block as execution does, on a counter that
  // reads Start and then End.
  void TimeRoot(std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint32_t> readings{start, end};
    std::size_t next = 0;
    // The source holds references to two locals, so it must be taken off the statement again
    // before this function returns. A third reading would throw from at() instead of repeating a
    // value.
    Statement->SetTickSource([&readings, &next] { return readings.at(next++); });
    // Read in a statement of its own because the order in which call arguments are evaluated is
    // not fixed; two ReadTicks calls inside ElapsedSeconds could swap start and end.
    const std::uint32_t first = Statement->ReadTicks();
    Statement->RootQuery->ExecutionTime = ElapsedSeconds(first, Statement->ReadTicks());
    Statement->SetTickSource({});
  }

  // The plan of a one-table SELECT as its block writes it.
  std::string OneTablePlan() {
    TDataQuery& root = *Statement->RootQuery;
    // The blanks and the tab at the end are there to be cut: the expected plan ends the statement
    // text after "t".
    root.StatementText = "SELECT * FROM t  \t";
    root.RowsAffected = 3;
    TPlanWriter plan(root);
    plan.WriteHeader();
    plan.AddHeading("Tables Involved");
    plan.AddPlanLine("t (t) table opened shared, has 3 rows");
    plan.AddPlanLine();
    plan.AddHeading("Result Set Generation");
    plan.AddPlanLine("Result set will be canned");
    plan.AddPlanLine();
    plan.WriteFooter();
    return Statement->GetPlanText();
  }

  // Each heading is underlined with as many dashes as it has characters, 15 and 21 here. No line
  // end follows the last rule, since line ends stand only between items.
  static std::string ExpectedOneTablePlan(const std::string& seconds) {
    return kEquals + kCrLf + "SQL statement (Executed with 4.24 Build 1)" + kCrLf + kEquals + kCrLf + kCrLf +
           "SELECT * FROM t" + kCrLf + kCrLf + "Tables Involved" + kCrLf + "---------------" + kCrLf + kCrLf +
           "t (t) table opened shared, has 3 rows" + kCrLf + kCrLf + "Result Set Generation" + kCrLf +
           "---------------------" + kCrLf + kCrLf + "Result set will be canned" + kCrLf + kCrLf + kEquals + kCrLf +
           ">>>>> 3 rows affected in " + seconds + " seconds" + kCrLf + kEquals;
  }

  // Declared before Statement, so that the statement is destroyed while its database still exists.
  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;

 private:
  TFormatSettings FSavedSettings;
};

TEST_F(PlanWriterTest, AStatementOfItsOwnIsFramedByEqualsRulesWithItsRowsAndSeconds) {
  // 6234 - 5000 = 1234 milliseconds, printed as 1.234.
  TimeRoot(5000, 6234);
  EXPECT_EQ(OneTablePlan(), ExpectedOneTablePlan("1.234"));
}

TEST_F(PlanWriterTest, TheSecondsTakeTheFormatSettingsDecimalSeparator) {
  GetFormatSettings().DecimalSeparator = ',';
  TimeRoot(5000, 6234);
  EXPECT_EQ(OneTablePlan(), ExpectedOneTablePlan("1,234"));
}

TEST_F(PlanWriterTest, SecondsAreTheUnsignedDifferenceOfTheTickCounter) {
  struct TCase {
    std::uint32_t Start;
    std::uint32_t End;
    std::string Seconds;
  };
  // The difference is taken in 32 bits, so 0x00000100 - 0xFFFFFF00 gives 0x200 = 512 ms. The last
  // row is the longest span the counter can show, and it keeps all ten digits. A zero is printed
  // without decimals.
  const TCase cases[] = {
      {1000, 1000, "0"},               // the same millisecond
      {1000, 1001, "0.001"},
      {0xFFFFFF00u, 0x00000100u, "0.512"},  // the counter wrapped round between the readings
      {0xFFFFFFFFu, 0, "0.001"},
      {0, 0xFFFFFFFFu, "4294967.295"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Seconds);
    Statement->PlanText.clear();
    TimeRoot(c.Start, c.End);
    TDataQuery& root = *Statement->RootQuery;
    TPlanWriter(root).WriteFooter();
    // A root footer is three items: rule, rows line, rule. The assertion also guards the index 1
    // used next.
    ASSERT_EQ(Statement->PlanText.size(), 3u);
    EXPECT_EQ(Statement->PlanText[1], ">>>>> 0 rows affected in " + c.Seconds + " seconds");
  }
}

TEST_F(PlanWriterTest, NestedBlocksAreFramedByDashRules) {
  struct TCase {
    std::uint8_t Role;
    std::uint8_t SetOperation;
    std::string Heading;
  };
  const TCase cases[] = {
      {role::Statement, setop::Union, "UNION query"},
      {role::Statement, setop::UnionAll, "UNION ALL query"},
      {role::Statement, setop::ExceptAll, "EXCEPT ALL query"},
      {role::InSubQuery, setop::None, "Sub-query"},
      {role::InsertSource, setop::None, "Sub-query"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Heading);
    auto block = Statement->CreateDataQuery();
    block->SubQueryRole = c.Role;
    block->SetOperation = c.SetOperation;
    block->StatementText = "SELECT b FROM u   ";
    // Set to a value other than zero so that the comparison shows that a nested footer leaves the
    // row count out.
    block->RowsAffected = 7;
    Statement->PlanText.clear();
    TPlanWriter plan(*block);
    plan.WriteHeader();
    plan.WriteFooter();
    // Unlike the root's, the closing rule of a nested block is followed by an empty item, hence
    // the line end after the dashes.
    EXPECT_EQ(Statement->GetPlanText(), kDashes + kCrLf + c.Heading + kCrLf + kDashes + kCrLf + kCrLf +
                                            "SELECT b FROM u" + kCrLf + kCrLf + kDashes + kCrLf);
  }
}

TEST_F(PlanWriterTest, AWrappedLineIsOneItemOfThePlan) {
  TPlanWriter plan(*Statement->RootQuery);
  EXPECT_TRUE(plan.IsWanted());
  // 79 letters and the blank fill 80 columns, so "b" moves to a second line. That line end lies
  // inside the item, and PlanText counts two items, not three.
  plan.AddPlanLine(Repeat('a', 79) + " b");
  plan.AddPlanLine("c");
  ASSERT_EQ(Statement->PlanText.size(), 2u);
  EXPECT_EQ(Statement->PlanText[0], Repeat('a', 79) + " " + kCrLf + "b");
  EXPECT_EQ(Statement->GetPlanText(), Repeat('a', 79) + " " + kCrLf + "b" + kCrLf + "c");
  Statement->GeneratePlan = false;
  EXPECT_FALSE(plan.IsWanted());
}

TEST(PlanTextWrapTest, LinesWrapAtEightyColumns) {
  const std::string a70 = Repeat('a', 70);
  const std::string a75 = Repeat('a', 75);
  const std::string a80 = Repeat('a', 80);
  struct TCase {
    const char* What;
    std::string Text;
    std::string Wrapped;
  };
  // A line may break after a blank, comma or hyphen, but not inside quotes. In "exactly the width"
  // 75 + 1 + 4 = 80 columns fit. In the first quoted row the quote opens in column 74 and closes
  // in column 95; the line runs on to there, although blanks before the quote would have fitted,
  // and the blank after the quote is dropped. A quote that opens in column 81 goes to the next
  // line instead.
  const TCase cases[] = {
      {"short", "SELECT a, b FROM t", "SELECT a, b FROM t"},
      {"exactly the width", a75 + " bcde", a75 + " bcde"},
      {"after the last blank that fits", a75 + " bbbbbbbbbb cc", a75 + " " + kCrLf + "bbbbbbbbbb cc"},
      {"after a comma", a75 + ",bbbbbbbbbb", a75 + "," + kCrLf + "bbbbbbbbbb"},
      {"after a hyphen", a75 + "-bbbbbbbbbb", a75 + "-" + kCrLf + "bbbbbbbbbb"},
      {"blanks after the break go", Repeat('a', 79) + "    bbb", Repeat('a', 79) + " " + kCrLf + "bbb"},
      {"a hyphen after the break stays", Repeat('a', 79) + " -5", Repeat('a', 79) + " " + kCrLf + "-5"},
      {"a stretch without break stays long", Repeat('a', 90) + " b", Repeat('a', 90) + " " + kCrLf + "b"},
      {"twice", a75 + " " + a75 + " b", a75 + " " + kCrLf + a75 + " b"},
      {"quoted text across the width breaks after its quote",
       a70 + " = '" + Repeat('b', 20) + "' AND x = 1", a70 + " = '" + Repeat('b', 20) + "'" + kCrLf + "AND x = 1"},
      {"double quotes too", a70 + " = \"" + Repeat('b', 20) + "\" AND x = 1",
       a70 + " = \"" + Repeat('b', 20) + "\"" + kCrLf + "AND x = 1"},
      {"blanks inside quotes are no break", a70 + " '" + Repeat('b', 5) + " " + Repeat('b', 10) + "' c",
       a70 + " '" + Repeat('b', 5) + " " + Repeat('b', 10) + "'" + kCrLf + "c"},
      {"a doubled quote stays inside", a70 + " 'It''s " + Repeat('b', 10) + "' c",
       a70 + " 'It''s " + Repeat('b', 10) + "'" + kCrLf + "c"},
      {"a quote of the other kind stays inside", a70 + " 'say \"" + Repeat('b', 10) + "' c",
       a70 + " 'say \"" + Repeat('b', 10) + "'" + kCrLf + "c"},
      {"quoted text after the width moves whole", Repeat('a', 79) + " 'bb'", Repeat('a', 79) + " " + kCrLf + "'bb'"},
      {"line breaks in the text", "one\r\ntwo\nthree\rfour", "one" + kCrLf + "two" + kCrLf + "three" + kCrLf + "four"},
      {"each line counts from its start", a75 + "\n" + a75 + " bbbbbbbbbb",
       a75 + kCrLf + a75 + " " + kCrLf + "bbbbbbbbbb"},
      {"a line break after a break goes", a80 + " \r\nnext", a80 + " " + kCrLf + "next"},
      {"empty", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(WrapPlanText(c.Text), c.Wrapped);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
