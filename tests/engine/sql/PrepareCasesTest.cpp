// Statements prepared end to end through TQueryStatement::Prepare over real
// tables: each row is an SQL text and either the exact error it raises or
// the lines the prepared root block's dump must show (names, types, the
// live decision, the result cursor, where conditions and joins were
// placed, the descriptors of a new or altered table).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/TableCreate.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/QueryStatement.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Each test hands SQL texts to Outcome, which prepares them on a new statement over the fixture's
// indexed tables and returns either the error message or the dump of the root block. Check
// compares an error as a whole but looks up expected dump lines one by one, so a row names just
// the lines it is about. The statement stays in the fixture until the next Outcome call or a
// reset, which lets tests go on to look at its cursor, its parameters and the files its result
// occupies. Errors are built by the helpers below with the line and column where the parser must
// point.
std::string ParseError(const std::string& message, const std::string& statement, int line, int column) {
  return "Tarn Engine Error # 11949 SQL parsing error - " + message + " in " + statement + " SQL statement at line " +
         std::to_string(line) + ", column " + std::to_string(column);
}

std::string SelectError(const std::string& message, int line, int column) {
  return ParseError(message, "SELECT", line, column);
}

struct TPrepareCase {
  std::string Sql;
  // The exact error, or lines each of which the root block's dump holds.
  std::string Outcome;
};

// The lines of wanted that are not whole lines of dump, one per line.
std::string MissingLines(const std::string& dump, const std::string& wanted) {
  // Order and repetition do not matter: a wanted line counts as found wherever it stands in the
  // dump. An empty result means that nothing is missing.
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string missing;
  std::istringstream want(wanted);
  for (std::string line; std::getline(want, line);) {
    // Whole lines are compared, indentation included. "result cursor" is therefore not satisfied
    // by "result cursor (source)", and a line of a sub-query has to be written with its leading
    // blanks.
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) missing += line + "\n";
  }
  return missing;
}

class PrepareCasesTest : public ::testing::Test {
 protected:
  PrepareCasesTest() {
    // Canned results put their tables in this folder, so it has to be set before the first
    // statement is prepared.
    Db.Session->SetPrivateDir(PrivateFolder.Path().string());
    Db.CreateIndexedTables();
  }

  // Prepares the text on a new statement that asks for a live result
  // without a row limit; the dump of its root block or the error.
  std::string Outcome(const std::string& sql, std::int32_t line = 1, std::int32_t column = 1) {
    // The assignment destroys the statement of the previous call, so its results are released
    // before the new text is prepared.
    Statement = Db.NewStatement();
    Statement->RequestLive = true;
    Statement->SetMaxRowCount(-1);
    // Line and column say where the text starts inside a larger script. An empty message means
    // that Prepare raised nothing; after a failure the statement stays available, so a test can
    // still read its state.
    const std::string error = MessageOf([&] { Statement->Prepare(sql, line, column); });
    return error.empty() ? DumpQuery(*Statement->RootQuery) : error;
  }

  void Check(std::span<const TPrepareCase> cases) {
    for (const TPrepareCase& c : cases) {
      SCOPED_TRACE(c.Sql);
      const std::string outcome = Outcome(c.Sql);
      // The expected text picks the comparison. If Prepare fails where dump lines are expected,
      // the lines are looked up in the error message, are reported as missing, and the message is
      // printed with them.
      if (c.Outcome.starts_with("Tarn Engine Error")) {
        EXPECT_EQ(outcome, c.Outcome);
      } else {
        EXPECT_EQ(MissingLines(outcome, c.Outcome), "") << outcome;
      }
    }
  }

  // The files of the session's private folder but the lock file that
  // opening it as a database leaves.
  std::vector<std::string> PrivateFiles() const {
    // The directory is read in no particular order, so callers compare the number of names or test
    // for none, not a sequence.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder.Path())) {
      std::string name = entry.path().filename().string();
      if (name != "tarn.lck") names.push_back(std::move(name));
    }
    return names;
  }

  // Members are destroyed from the last to the first: the statement, then the database, then the
  // folder that holds the files of both the session's results and its lock.
  belvane::testing::TempDir PrivateFolder;
  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
};

// In a live result the cursor shown is that of the source table, marked "(source)"; a canned one
// has a cursor of its own. Each constant is two dump lines of a root block, so it does not match
// the indented lines of a sub-query.
constexpr const char* kLive = "live requested 1 live 1 source cursor 1 max rows -1 top -1\nresult cursor (source)";
constexpr const char* kCanned = "live requested 1 live 0 source cursor 0 max rows -1 top -1\nresult cursor";

TEST_F(PrepareCasesTest, ParseErrorsCountFromWherePrepareStarts) {
  const std::string missing =
      "Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
      "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement";
  struct TCase {
    std::string Sql;
    std::int32_t Line;
    std::int32_t Column;
    std::string Error;
  };
  const TCase cases[] = {
      {"  /* nothing */ ", 1, 1, "Tarn Engine Error # 11949 SQL parsing error - " + missing + " at line 1, column 17"},
      {"", 2, 4, "Tarn Engine Error # 11949 SQL parsing error - " + missing + " at line 2, column 4"},
      {"SELECT * FROM customer, customer", 1, 1,
       SelectError("Duplicate table or table correlation name customer", 1, 15)},
      {"SELECT * FROM customer, customer", 3, 5,
       SelectError("Duplicate table or table correlation name customer", 3, 19)},
      {"SELECT *\nFROM customer, customer", 3, 5,
       SelectError("Duplicate table or table correlation name customer", 4, 6)},
      {"SELECT TOP 5 Name FROM customer", 1, 1, SelectError("Expected FROM but instead found 5", 1, 12)},
      {"SELECT Name FROM customer UNION DELETE FROM orders", 1, 1,
       SelectError("Expected SELECT but instead found DELETE", 1, 33)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Outcome(c.Sql, c.Line, c.Column), c.Error);
  }
}

TEST_F(PrepareCasesTest, ResultColumnsAreNamedAndRefusedAtTheItem) {
  // Names are cut from the front to 60 characters. "xx", 59 letters and "b" make 62, which leaves
  // the 59 letters and "b". The second alias is cut to the same name, so it gets "_1"; that makes
  // 62 again, and two more letters go from the front, hence substr(2).
  const std::string alias(59, 'a');
  // Errors point at the item that breaks the rule: the first column too many in a UNION, also when
  // it is the third query that differs; the first column without a value in an INSERT; the plain
  // column beside an aggregate in an expression. The two HAVING COUNT(*) rows with a GROUP BY
  // differ only in whether COUNT(*) is also selected, which is what makes it legal. RecordID gets
  // a suffix even though it is selected once.
  const TPrepareCase cases[] = {
      {"SELECT Name, Name, RecordID FROM customer",
       "column 1 \"Name\" VARCHAR(30) from customer.Name: Name\n"
       "column 2 \"Name_1\" VARCHAR(30) from customer.Name: Name\n"
       "column 3 \"RecordID_1\" INTEGER from customer.RecordID: RecordID"},
      {"SELECT SUM(Amount), SUM(Amount), COUNT(*), 1 + 2 FROM orders",
       "column 1 \"Sum Of Amount\" FLOAT from orders.Amount aggregate 1: SUM(Amount)\n"
       "column 2 \"Sum Of Amount_1\" FLOAT from orders.Amount aggregate 1: SUM(Amount)\n"
       "column 3 \"Count Of *\" INTEGER from orders.OrderID aggregate 8 count-all: COUNT(*)\n"
       "column 4 \"Expression\" INTEGER expression: 1 + 2"},
      {"SELECT Name AS xx" + alias + "b, City AS xxxx" + alias + "b FROM customer",
       "column 1 \"" + alias + "b\" VARCHAR(30) from customer.Name: Name\n"
       "column 2 \"" + alias.substr(2) + "b_1\" VARCHAR(20) from customer.City: City"},
      {"SELECT Name, COUNT(*) FROM customer",
       SelectError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing", 1, 14)},
      // A constant beside an aggregate is one grouped row.
      {"SELECT 'x', COUNT(*) FROM customer", "flags: group-by implicit-group expressions"},
      {"SELECT SUM(Amount) + OrderID FROM orders",
       SelectError("Invalid use of non-aggregated column in expression", 1, 22)},
      {"SELECT SUM(MAX(Amount)) FROM orders", SelectError("Invalid nesting of aggregate functions", 1, 8)},
      {"SELECT NULL FROM customer", SelectError("Invalid column expression", 1, 8)},
      {"SELECT Name FROM customer HAVING Name = 'a'",
       SelectError("A GROUP BY clause must exist in order to use the HAVING clause", 1, 34)},
      {"SELECT COUNT(*) FROM orders HAVING COUNT(*) > 1",
       SelectError("A GROUP BY clause must exist in order to use the HAVING clause", 1, 36)},
      {"SELECT CustomerID FROM orders GROUP BY CustomerID HAVING COUNT(*) > 1",
       SelectError("Expression in HAVING clause not found in source columns", 1, 58)},
      {"SELECT CustomerID, COUNT(*) FROM orders GROUP BY CustomerID HAVING COUNT(*) > 1",
       "flags: group-by having"},
      {"SELECT Name, City FROM customer UNION SELECT Name, City, Paid FROM customer",
       SelectError("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match",
                   1, 58)},
      {"SELECT Name, City FROM customer UNION SELECT Name, City FROM customer UNION SELECT Name, City, Paid FROM "
       "customer",
       SelectError("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match",
                   1, 96)},
      {"UPDATE customer SET o.Amount = 1 FROM customer JOIN orders o ON customer.CustomerID = o.CustomerID",
       ParseError("Only columns from the table being updated can be assigned a value", "UPDATE", 1, 21)},
      {"INSERT INTO orders (OrderID, CustomerID, Amount) VALUES (1, 2)",
       ParseError("The number of columns must match match the number of values", "INSERT", 1, 42)},
      {"UPDATE customer SET Name = 'x' FROM customer RIGHT OUTER JOIN orders o ON customer.CustomerID = o.CustomerID",
       ParseError("orders table cannot be the target of a RIGHT OUTER JOIN", "UPDATE", 1, 63)},
      {"SELECT Notes FROM customer UNION SELECT Notes FROM customer",
       SelectError("You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
                   "containing BLOB columns",
                   1, 8)},
      {"SELECT Notes FROM customer UNION ALL SELECT Notes FROM customer", "flags: blob-columns"},
      {"SELECT DISTINCT Notes FROM customer", SelectError("Invalid DISTINCT BLOB column", 1, 17)},
      {"SELECT Notes FROM customer ORDER BY 1", SelectError("Invalid ORDER BY BLOB column number", 1, 37)},
      {"SELECT Name INTO customer FROM customer", "Tarn Engine Error # 13060 The table 'customer' already exists"},
      {"SELECT DISTINCT Name, LASTAUTOINC('nosuch') FROM customer",
       "Tarn Engine Error # 11010 Table or backup file 'nosuch' does not exist"},
  };
  Check(cases);
}

TEST_F(PrepareCasesTest, ASelectIsLiveOnlyWhenItsTableCanShowItsRows) {
  // Copied into strings because two character pointers cannot be joined with +.
  const std::string canned = kCanned;
  const std::string live = kLive;
  // ORDER BY keeps a result live when an index of the table gives the order: Name has index 1,
  // while City has none and forces a canned result. DISTINCT, TOP, GROUP BY, a second table, an
  // aggregate and INTO force one as well. The last row names the changed table in other letter
  // case and under a correlation name, and its sub-query still has to be canned, since the UPDATE
  // would otherwise change the rows it is reading.
  const TPrepareCase cases[] = {
      {"SELECT Name FROM customer WHERE City = 'x'", live + "\nwhere: City = 'x'"},
      {"SELECT Name, City FROM customer ORDER BY Name", live + "\norder index 1"},
      {"SELECT Name FROM customer ENCRYPTED WITH 'pw'", live},
      {"SELECT DISTINCT Name FROM customer", canned},
      {"SELECT Name FROM customer TOP 2", "live requested 1 live 0 source cursor 0 max rows -1 top 2"},
      {"SELECT c.Name FROM customer c, orders o", canned},
      {"SELECT City FROM customer GROUP BY City", canned + "\ngroup by #1"},
      {"SELECT COUNT(*) FROM customer", canned + "\ncount from index 0"},
      {"SELECT Name INTO result FROM customer", canned + "\ntarget: result"},
      {"SELECT Name, City FROM customer ORDER BY City", canned + "\norder by #2"},
      {"SELECT @@IDENTITY", canned + "\nflags: identity\n  field 1 Identity INTEGER"},
      // The password is the session's only while the result table is made.
      {"SELECT DISTINCT Name FROM customer ENCRYPTED WITH 'pw'", canned + "\nencrypted 1"},
      // An INSERT's SELECT from the INSERT's own table is canned, from
      // another table live.
      {"INSERT INTO customer SELECT * FROM customer",
       "sub-query 1:\n  live requested 1 live 0 source cursor 0 max rows -1 top -1\n"
       "update column customer.Notes field 5 MEMO\nupdate value Notes"},
      {"INSERT INTO keyed (a, b) SELECT OrderID, CustomerID FROM orders",
       "sub-query 1:\n  live requested 1 live 1 source cursor 1 max rows -1 top -1\nupdate value OrderID"},
      // An IN sub-query is ordered by its first column; over the table its
      // DELETE changes it is canned.
      {"DELETE FROM customer WHERE CustomerID IN (SELECT CustomerID FROM orders)",
       "  live requested 1 live 1 source cursor 1 max rows -1 top -1\n  flags: order-by implied-order-by\n"
       "  order by #1\n  order index 1"},
      {"DELETE FROM orders WHERE CustomerID IN (SELECT CustomerID FROM orders WHERE Amount > 1)",
       "  live requested 1 live 0 source cursor 0 max rows -1 top -1\n  order by #1\n    index 0 \"\" (1, -1) unique"},
      {"UPDATE orders SET Amount = 0 WHERE OrderID IN (SELECT o.OrderID FROM ORDERS o)",
       "  live requested 1 live 0 source cursor 0 max rows -1 top -1"},
  };
  Check(cases);
  // Checked once all rows have run, so a password left behind by either ENCRYPTED statement would
  // show here.
  EXPECT_FALSE(Db.Session->PasswordExists("pw"));
}

TEST_F(PrepareCasesTest, ALiveResultIsItsTablesOwnCursorShowingTheOrderByIndex) {
  struct TCase {
    std::string Sql;
    std::uint8_t Index;
  };
  const TCase cases[] = {
      {"SELECT Name FROM customer WHERE City = 'x'", 0},
      {"SELECT Name, City FROM customer ORDER BY Name", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Has to stop the test on an error, because the lines below read a prepared root block and its
    // first source table.
    ASSERT_TRUE(Outcome(c.Sql).starts_with("kind 1"));
    const TDataQuery& root = *Statement->RootQuery;
    ASSERT_TRUE(root.ResultIsLive);
    // The pointers themselves are compared: a live result opens no second cursor. The ORDER BY is
    // met by switching the table's own cursor to the index, so the index number is read from that
    // same cursor.
    EXPECT_EQ(root.GetResultCursor(), root.SourceTables.front()->Cursor.get());
    EXPECT_EQ(root.GetResultCursor()->GetIndexNumber(), c.Index);
  }
}

TEST_F(PrepareCasesTest, TableStatementsBuildTheirDescriptors) {
  // The numbers in parentheses are field positions counted from 1. A table without a primary key
  // still gets a unique index 0, over -1. ADD IF NOT EXISTS leaves the existing field as it was,
  // VARCHAR(30) and not the CHAR(10) of the text. A second primary key is refused unless the same
  // statement drops the first one before it. EMPTY TABLE on a missing table prepares without
  // error, so the name is not checked at this stage.
  const TPrepareCase cases[] = {
      {"CREATE TABLE t (a INTEGER)", "new field 1 a INTEGER\nnew index 0 \"\" (-1) unique"},
      {"CREATE TABLE t (a INTEGER, b CHAR(20), TEXT INDEX (b))", "new text index \"Sys Text\" (2)"},
      // The UNIQUE column, written first, holds the primary index.
      {"CREATE TABLE t (a INTEGER, b CHAR(10) UNIQUE, PRIMARY KEY (a))",
       "new index 0 \"b\" (2) unique\nnew index 1 \"a\" (1) unique"},
      {"CREATE INDEX ByCity ON customer (City)", "new index 0 \"ByCity\" (3)"},
      {"CREATE INDEX ByTown ON customer (Town)",
       ParseError("Expected column name but instead found Town", "CREATE INDEX", 1, 34)},
      {"ALTER TABLE customer ADD Name CHAR(10)",
       ParseError("Duplicate Name column not allowed", "ALTER TABLE", 1, 26)},
      {"ALTER TABLE customer ADD IF NOT EXISTS Name CHAR(10)", "new field 2 Name VARCHAR(30)"},
      {"ALTER TABLE keyed ADD PRIMARY KEY (b)",
       ParseError("Cannot REDEFINE an existing primary index using the ADD keyword", "ALTER TABLE", 1, 23)},
      {"ALTER TABLE keyed DROP PRIMARY KEY, ADD PRIMARY KEY (b)", "flags: table-changed\nnew index 0 \"\" (2) unique"},
      {"DROP INDEX customer.ByName", "target: customer\nindex: ByName"},
      {"EMPTY TABLE nosuch", "target: nosuch"},
      {"COMMIT", "kind 20 role 0 set operation 0"},
  };
  Check(cases);
  // Altering nothing changes nothing.
  ASSERT_EQ(MissingLines(Outcome("ALTER TABLE customer ADD IF NOT EXISTS Name CHAR(10)"), "target: customer"), "");
  // The rows above end with COMMIT, so the ALTER is prepared again to have its statement at hand.
  // The flag stays off, where the row that replaces the primary key of keyed sets it.
  EXPECT_FALSE(Statement->RootQuery->TableChanged);
}

TEST_F(PrepareCasesTest, WhereConditionsAndJoinsArePlaced) {
  // An equality between plain columns of two tables becomes a join condition and leaves the WHERE,
  // written with the joined table on the right whichever way round the text has it. What concerns
  // one table stays under "where". An OR across tables or a computed side such as "+ 1" cannot
  // join, so the tables are paired in full and the condition is tested in the scan, as is an IN
  // with a sub-query. With three tables the joins decide the order: keyed is written third but
  // comes second, because orders is reached through it.
  const TPrepareCase cases[] = {
      {"SELECT c.Name FROM customer c, orders o WHERE c.CustomerID = o.CustomerID AND c.City > 'a'",
       "  INNER JOIN to o on c.CustomerID = o.CustomerID\nwhere: c.City > 'a'"},
      {"SELECT c.Name FROM customer c, orders o WHERE c.CustomerID = o.CustomerID OR c.City = 'a'",
       "  CARTESIAN JOIN to o\nscan: c.CustomerID = o.CustomerID OR c.City = 'a'"},
      {"SELECT c.Name FROM customer c, orders o WHERE c.CustomerID = o.CustomerID + 1",
       "  CARTESIAN JOIN to o\nscan: c.CustomerID = o.CustomerID + 1"},
      {"SELECT c.Name FROM customer c, orders o WHERE o.CustomerID = c.CustomerID",
       "  INNER JOIN to o on c.CustomerID = o.CustomerID"},
      {"SELECT c.Name FROM customer c, orders o", "table 1 position 1 <own>/customer as c open\n  CARTESIAN JOIN to o"},
      {"SELECT c.Name FROM customer c, orders o, keyed k WHERE c.CustomerID = k.a AND o.CustomerID = k.b",
       "table 2 position 2 <own>/keyed as k open\n  INNER JOIN to o on k.b = o.CustomerID"},
      {"DELETE FROM customer WHERE CustomerID IN (SELECT CustomerID FROM orders) AND City = 'x'",
       "where: City = 'x'\nscan: CustomerID IN (SELECT CustomerID FROM orders)"},
      // The placeholder of a canned sub-query is bound again when the scan
      // condition is verified after the WHERE.
      {"SELECT Name FROM customer WHERE CustomerID IN (SELECT CustomerID + 0 FROM orders)",
       "scan: CustomerID IN (SELECT CustomerID + 0 FROM orders)\n  live requested 1 live 0 source cursor 0 max rows -1 "
       "top -1\n  column 1 \"Expression\" INTEGER expression: CustomerID + 0"},
      {"SELECT * FROM keyed k, customer c LEFT OUTER JOIN orders o ON c.CustomerID = o.CustomerID WHERE k.a = "
       "o.OrderID",
       SelectError("Table correlation name o is the target of multiple join conditions in the WHERE or JOIN clause",
                   1, 103)},
      {"SELECT c.Name FROM customer c JOIN orders o ON o.CustomerID = k.a JOIN keyed k ON k.b = c.CustomerID",
       SelectError("Table correlation name k in JOIN clause expression is invalid", 1, 63)},
  };
  Check(cases);
}

TEST_F(PrepareCasesTest, ParameterMarkersAreCountedOnlyWhenPrepareSucceeds) {
  struct TCase {
    std::string Sql;
    std::int32_t Count;  // -1: Prepare fails
  };
  // Both kinds of failure are covered: by the parser, after markers were already collected, and by
  // the later preparation, where an unknown column is found. The last row has its second marker
  // inside a sub-query.
  const TCase cases[] = {
      {"SELECT Name FROM customer WHERE CustomerID = ? AND City = ?", 2},
      {"INSERT INTO orders (OrderID, Amount) VALUES (?, ?)", 2},
      // Refused while parsing, after two markers were met.
      {"SELECT Name FROM customer WHERE CustomerID = ? AND City = ? ORDER", -1},
      // Refused by preparation, whose failure frees nothing the list keeps.
      {"SELECT Name FROM customer WHERE CustomerID = ? AND Town = ?", -1},
      {"UPDATE customer SET Name = ? WHERE CustomerID IN (SELECT CustomerID FROM orders WHERE Amount > ?) AND X = 1",
       -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // A dump starts with "kind ", an error does not, so the prefix tells whether Prepare
    // succeeded.
    const bool prepared = Outcome(c.Sql).starts_with("kind ");
    EXPECT_EQ(prepared, c.Count >= 0);
    // Maps the -1 of a failing row to 0: markers met before the failure must not remain in the
    // count or in the list.
    EXPECT_EQ(Statement->ParamCount, std::max(c.Count, 0));
    EXPECT_EQ(Statement->Params.size(), static_cast<std::size_t>(std::max(c.Count, 0)));
    EXPECT_EQ(Statement->PrepareFailed, !prepared);
    // An empty set of values raises nothing even on a statement with two markers, so the message
    // can come only from the failed preparation.
    const std::string bindError = MessageOf([&] { TParamBinder(*Statement).BindParams({}); });
    EXPECT_EQ(bindError, prepared ? ""
                                   : "Tarn Engine Error # 11950 SQL execution error - Parameters cannot be bound to a "
                                     "statement whose preparation failed");
  }
}

TEST_F(PrepareCasesTest, ACannedResultLivesInThePrivateFolderUntilItsStatementGoes) {
  EXPECT_TRUE(Outcome("SELECT DISTINCT Name FROM customer").starts_with("kind 1"));
  // Kept for its size, the number of files one canned result needs; the later checks compare
  // against it.
  const std::vector<std::string> files = PrivateFiles();
  EXPECT_FALSE(files.empty());
  // Gone with its statement, its table is kept empty for the next result.
  const auto emptyFiles = [&] {
    std::vector<std::string> names = PrivateFiles();
    // Strikes out the files of size 0. The list that is returned holds those that still contain
    // bytes, so no names means that each remaining file is empty.
    std::erase_if(names, [&](const std::string& name) {
      return std::filesystem::file_size(PrivateFolder.Path() / name) == 0;
    });
    return names;
  };
  // The fixture would otherwise hold the statement, and with it the filled result table, through
  // the checks below.
  Statement.reset();
  EXPECT_EQ(emptyFiles(), std::vector<std::string>{});
  // The session, not the statement, owns the emptied table, which is why it outlives the reset.
  EXPECT_EQ(Db.Session->TempTables().Count(), 1u);
  // Refused after its result table was made.
  EXPECT_TRUE(Outcome("SELECT DISTINCT Name, LASTAUTOINC('nosuch') FROM customer").starts_with("Tarn Engine Error"));
  Statement.reset();
  EXPECT_EQ(emptyFiles(), std::vector<std::string>{});
  // The same number of files as after the first result: the refused statement took over the kept
  // table instead of adding another, and gave it back empty.
  EXPECT_EQ(PrivateFiles().size(), files.size());
  // A live result makes no table.
  EXPECT_TRUE(Outcome("SELECT Name FROM customer").starts_with("kind 1"));
  EXPECT_EQ(PrivateFiles().size(), files.size());
  // Clearing the session's list is what finally removes the files; until then they stay, although
  // no statement uses them.
  Db.Session->TempTables().Clear();
  EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
}

TEST_F(PrepareCasesTest, ARefusedSelectIntoMakesNoTable) {
  EXPECT_EQ(Outcome("SELECT Name, LASTAUTOINC('nosuch') INTO made FROM customer"),
            "Tarn Engine Error # 11010 Table or backup file 'nosuch' does not exist");
  // Let go first, so that the checks see what remains after the statement and not something it
  // still holds.
  Statement.reset();
  // Asked twice, of the database directory and of the file system, so that neither an entry nor a
  // stray data file can go unnoticed.
  EXPECT_FALSE(Db.Directory->TableExists("made", false, false));
  EXPECT_FALSE(std::filesystem::exists(Db.Folder.Path() / "made.dat"));
  // Prepared, the statement has made its table.
  EXPECT_TRUE(Outcome("SELECT Name, LASTAUTOINC('orders') INTO made FROM customer").starts_with("kind 1"));
  EXPECT_TRUE(Db.Directory->TableExists("made", false, false));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
