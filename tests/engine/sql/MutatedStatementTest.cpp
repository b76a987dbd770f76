// Statements of every kind, cut short at every token and with tokens
// swapped or repeated, are prepared: each either prepares or raises an
// engine error, never anything else; a failed statement keeps no parameter
// marker; and once the statement is gone no result is left in the
// session's private folder (a table the session keeps holds no byte). The sanitizer build runs a sparser selection of
// the same mutations and reports any crash or leak.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/cursor/TableCreate.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/TempTablePool.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

#if BELVANE_ADDRESS_SANITIZER
constexpr std::size_t kStride = 3;  // the sanitizer build tries every third mutation of each kind
#else
constexpr std::size_t kStride = 1;
#endif

// Statements that prepare unmutated over the fixture's tables.
const char* const kStatements[] = {
    "SELECT DISTINCT c.Name, SUM(o.Amount) AS Total FROM customer c LEFT OUTER JOIN orders o "
    "ON c.CustomerID = o.CustomerID WHERE c.City <> 'x' GROUP BY c.Name HAVING SUM(o.Amount) > 10 ORDER BY 2 DESC "
    "TOP 5",
    "SELECT Name, City FROM customer WHERE CustomerID IN (SELECT CustomerID FROM orders WHERE Amount > ?) "
    "ORDER BY Name",
    "SELECT Name FROM customer UNION ALL (SELECT City FROM customer) EXCEPT SELECT Name FROM customer",
    "SELECT * FROM customer c, orders o WHERE c.CustomerID = o.CustomerID AND (o.Amount BETWEEN 1 AND 2 OR "
    "c.Name LIKE 'A%')",
    "SELECT COUNT(*), MIN(Name), MAX(City) FROM customer",
    "SELECT Name, UPPER(City) + 'x' FROM customer WHERE Paid = TRUE ORDER BY Name",
    "SELECT @@IDENTITY",
    "SELECT Name FROM customer WHERE CustomerID = LASTAUTOINC('orders') ENCRYPTED WITH 'pw'",
    "SELECT o.OrderID FROM orders o RIGHT OUTER JOIN customer c ON o.CustomerID = c.CustomerID NOJOINOPTIMIZE",
    "SELECT Name INTO copy FROM customer WHERE Paid = TRUE",
    "SELECT Name FROM customer INTERSECT ALL SELECT Name FROM customer ORDER BY 1 TOP 3",
    "SELECT Name FROM customer WHERE City IN ('a', 'b') AND Name IS NOT NULL AND NOT Paid AND Name LIKE 'x%'",
    "SELECT CustomerID, AVG(Amount), STDDEV(Amount) FROM orders GROUP BY CustomerID HAVING AVG(Amount) > 1",
    "INSERT INTO orders (OrderID, CustomerID, Amount) VALUES (1, ?, 2.5) COMMIT INTERVAL 100",
    "INSERT INTO keyed (SELECT OrderID, CustomerID FROM orders WHERE Amount > 0)",
    "UPDATE customer SET Name = 'x', City = NULL WHERE CustomerID IN (SELECT CustomerID FROM customer WHERE Paid)",
    "UPDATE orders SET Amount = Amount * 2 FROM orders JOIN customer c ON orders.CustomerID = c.CustomerID "
    "WHERE c.City = 'y'",
    "DELETE FROM orders WHERE Amount < 0 COMMIT INTERVAL 10 FLUSH",
    "CREATE TABLE t (a INTEGER NOT NULL DEFAULT 1, b VARCHAR(20) UNIQUE, c BLOB, PRIMARY KEY (a) "
    "TEXT INDEX (b) DESCRIPTION 'd' INDEX PAGE SIZE 8192)",
    "ALTER TABLE customer ADD Phone CHAR(12) AT 2, REDEFINE City VARCHAR(40), DROP IF EXISTS Fax",
    "ALTER TABLE keyed DROP PRIMARY KEY, ADD PRIMARY KEY (b)",
    "CREATE UNIQUE NOCASE INDEX ByCity ON customer (City, Name DESC)",
    "DROP INDEX customer.ByName",
    "RENAME TABLE orders TO orders2",
    "OPTIMIZE TABLE orders ON ByCustomer NOBACKUP",
    "EXPORT TABLE customer TO [out.txt] DELIMITER ';' WITH HEADERS",
    "IMPORT TABLE customer FROM [in.txt] COLUMNS (Name, City)",
    "REPAIR TABLE customer FORCEINDEXREBUILD",
    "DROP TABLE IF EXISTS orders",
    "VERIFY TABLE IF EXISTS customer",
    "UPGRADE TABLE customer;",
    "EMPTY TABLE orders",
    "CREATE TABLE IF NOT EXISTS t2 (a VARCHAR(20) DESCRIPTION 'n' NOT NULL DEFAULT 'it''s' CHARCASE UPPER, "
    "b DATE DEFAULT CURRENT_DATE, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b))",
    "START TRANSACTION WITH customer, orders",
    "ROLLBACK",
    "COMMIT FLUSH",
};

struct TToken {
  std::size_t Start = 0;
  std::size_t Length = 0;
};

// Words, numbers, quoted texts and names, and single punctuation (with the
// two-character comparisons kept whole): just enough to cut and shuffle a
// statement where its own parser sees token boundaries.
std::vector<TToken> SplitTokens(const std::string& text) {
  std::vector<TToken> tokens;
  std::size_t i = 0;
  const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; };
  while (i < text.size()) {
    const char c = text[i];
    std::size_t end = i + 1;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (isWord(c)) {
      while (end < text.size() && (isWord(text[end]) || text[end] == '.')) ++end;
    } else if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      while (end < text.size() && text[end] != close) ++end;
      if (end < text.size()) ++end;
    } else if ((c == '<' || c == '>') && end < text.size() && (text[end] == '=' || text[end] == '>')) {
      ++end;
    }
    tokens.push_back({i, end - i});
    i = end;
  }
  return tokens;
}

// The deterministic mutations of one statement: cut before every token,
// each token swapped with the next, each token written twice; every
// kStride-th of each kind.
std::vector<std::string> Mutations(const std::string& text) {
  const std::vector<TToken> tokens = SplitTokens(text);
  std::vector<std::string> result;
  for (std::size_t i = 0; i < tokens.size(); i += kStride) result.push_back(text.substr(0, tokens[i].Start));
  for (std::size_t i = 0; i + 1 < tokens.size(); i += kStride) {
    const TToken& a = tokens[i];
    const TToken& b = tokens[i + 1];
    result.push_back(text.substr(0, a.Start) + text.substr(b.Start, b.Length) +
                     text.substr(a.Start + a.Length, b.Start - a.Start - a.Length) + text.substr(a.Start, a.Length) +
                     text.substr(b.Start + b.Length));
  }
  for (std::size_t i = 0; i < tokens.size(); i += kStride) {
    const TToken& a = tokens[i];
    result.push_back(text.substr(0, a.Start + a.Length) + " " + text.substr(a.Start));
  }
  return result;
}

class MutatedStatementTest : public ::testing::Test {
 protected:
  MutatedStatementTest() {
    Db.Session->SetPrivateDir(PrivateFolder.Path().string());
    Db.CreateIndexedTables();
  }

  // Empty when the text prepares or raises an engine error that leaves no
  // parameter marker behind; otherwise what went wrong.
  // error is the engine error's message, empty when it prepared.
  std::string Problem(const std::string& sql, std::string& error) {
    auto statement = Db.NewStatement();
    statement->RequestLive = true;
    statement->SetMaxRowCount(-1);
    error.clear();
    try {
      statement->Prepare(sql, 1, 1);
    } catch (const ETarnEngineError& e) {
      error = e.what();
      if (!statement->Params.empty() || statement->ParamCount != 0 || !statement->PrepareFailed)
        return "a failed statement keeps parameter markers";
    } catch (const std::exception& e) {
      return std::string("not an engine error: ") + e.what();
    }
    statement.reset();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder.Path())) {
      if (entry.path().filename() == "tarn.lck") continue;
      ++files;
      if (std::filesystem::file_size(entry.path()) > 0) return "left " + entry.path().filename().string();
    }
    if (files > 3 * TTempTablePool::MaxTables) return "left " + std::to_string(files) + " files";
    return {};
  }

  belvane::testing::TempDir PrivateFolder;
  TSqlTestDatabase Db;
};

TEST_F(MutatedStatementTest, EveryMutationPreparesOrRaisesAnEngineError) {
  std::size_t tried = 0;
  std::size_t prepared = 0;
  for (const char* text : kStatements) {
    std::string error;
    ASSERT_EQ(Problem(text, error), "") << text;
    ASSERT_EQ(error, "") << text;
    for (const std::string& mutation : Mutations(text)) {
      EXPECT_EQ(Problem(mutation, error), "") << mutation;
      ++tried;
      if (error.empty()) ++prepared;
    }
  }
  // The mutations reach preparation, not only the parser's first refusals.
  EXPECT_GT(prepared, 0u);
  EXPECT_GT(tried, prepared);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
