// The SQL runner's script: statements end with a ";" that is the last
// non-blank character of a line, and each keeps the line it starts on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/tools/ScriptReader.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Feeds whole scripts through TScriptReader and compares the statements it returns with the
// expected line numbers and texts. ReadAll drains the reader into a vector of TStatement, whose
// defaulted equality checks both fields, and a single table of named cases drives it.
struct TStatement {
  std::int32_t Line;
  std::string Text;
  bool operator==(const TStatement&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failed comparison as
// readable statements instead of raw bytes.
void PrintTo(const TStatement& s, std::ostream* os) { *os << s.Line << ": \"" << s.Text << "\""; }

std::vector<TStatement> ReadAll(const std::string& script) {
  std::istringstream input(script);
  TScriptReader reader(input);
  std::vector<TStatement> statements;
  // One object is refilled by each Next call, so its line and text are copied into the vector
  // before the next call.
  TScriptStatement statement;
  while (reader.Next(statement)) statements.push_back({statement.Line, statement.Text});
  return statements;
}

TEST(ScriptReaderTest, StatementsEndWithASemicolonThatEndsALine) {
  struct TCase {
    const char* What;
    std::string Script;
    std::vector<TStatement> Statements;
  };
  const TCase cases[] = {
      {"one a line", "SELECT 1;\nSELECT 2;\n", {{1, "SELECT 1"}, {2, "SELECT 2"}}},
      {"over several lines", "SELECT a\n  FROM t\n WHERE a = 1;\n", {{1, "SELECT a\n  FROM t\n WHERE a = 1"}}},
      {"blanks after the semicolon", "SELECT 1; \t\nSELECT 2;", {{1, "SELECT 1"}, {2, "SELECT 2"}}},
      {"CR LF lines", "SELECT 1;\r\nSELECT a\r\nFROM t;\r\n", {{1, "SELECT 1"}, {2, "SELECT a\r\nFROM t"}}},
      {"a semicolon inside a line goes on", "SELECT 1; SELECT 2\nFROM t;\n", {{1, "SELECT 1; SELECT 2\nFROM t"}}},
      {"a semicolon inside quotes that ends a line ends it", "INSERT INTO t VALUES ('a;\nb');\n",
       {{1, "INSERT INTO t VALUES ('a"}, {2, "b')"}}},
      {"blank lines between keep the line numbers", "\n  \nSELECT 1;\n\n\nSELECT\n2;\n",
       {{3, "SELECT 1"}, {6, "SELECT\n2"}}},
      {"a last statement without semicolon", "SELECT 1;\nSELECT 2\n", {{1, "SELECT 1"}, {2, "SELECT 2"}}},
      {"blank lines at the end are no statement", "SELECT 1;\n\n  \n", {{1, "SELECT 1"}}},
      {"empty script", "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ReadAll(c.Script), c.Statements);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
