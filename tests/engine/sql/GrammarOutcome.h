// Grammar tables for the SQL engine's parsers: a row is an SQL text and
// what parsing it leaves, the dump of the statement's root block (without
// the root's text when that is the whole statement) or the full message of
// the engine error it raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/StatementParser.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {

struct TGrammarCase {
  std::string Sql;
  // The root block's dump, or the error's message.
  std::string Outcome;
};

// The message of a parse error: engine error 11949 at a line and column.
inline std::string ParseRefusal(const std::string& message, std::int32_t line, std::int32_t column) {
  return "Tarn Engine Error # 11949 SQL parsing error - " + message + " at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

class TGrammarTest : public ::testing::Test {
 protected:
  // Parses the text into a new statement whose text starts at the given
  // line and column.
  std::string Outcome(const std::string& sql, std::int32_t line = 1, std::int32_t column = 1) {
    Statement = Db.NewStatement();
    try {
      TStatementParser::ParseStatementText(*Statement, sql, line, column);
    } catch (const ETarnEngineError& e) {
      return e.what();
    }
    // The root block's text is the whole statement: not repeated.
    std::string dump = DumpQuery(*Statement->RootQuery);
    const std::string rootText = "text: " + sql + "\n";
    const std::size_t second = dump.find('\n') + 1;
    if (dump.compare(second, rootText.size(), rootText) == 0) dump.erase(second, rootText.size());
    return dump;
  }

  void Check(std::span<const TGrammarCase> cases) {
    for (const TGrammarCase& c : cases) EXPECT_EQ(Outcome(c.Sql), c.Outcome) << c.Sql;
  }

  // The root block of the statement parsed last.
  TDataQuery& Root() const { return *Statement->RootQuery; }

  TSqlTestDatabase Db{TSqlTestDatabase::TPlace::Memory};
  std::unique_ptr<TQueryStatement> Statement;
};

}  // namespace tarn::testing
