// The tarn-sql program run as a process on scratch folders: a statement
// from -e, a script from standard input that stops at its first error with
// exit status 1 and the engine's message on standard error, "ok" for a
// statement without rows, the plan after the result, and the refusals of
// arguments outside the usage and of a folder that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tests/engine/sql/TarnSqlProcess.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

const std::string kUsage = "usage: tarn-sql FOLDER [--plan] [-e STATEMENT]\n";
const std::string kEquals(80, '=');

// The names in the folder that are tables' files (the lock file aside).
std::vector<std::string> TableFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "tarn.lck") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TarnSqlProgram : public ::testing::Test {
 protected:
  std::string FolderText() const { return Folder.Path().string(); }
  belvane::testing::TempDir Folder;
};

TEST_F(TarnSqlProgram, RunsTheStatementOfDashE) {
  const TTarnSqlOutcome created = RunTarnSql({FolderText(), "-e", "CREATE TABLE t (a INTEGER)"});
  EXPECT_EQ(created.ExitCode, 0);
  EXPECT_EQ(created.Output, "ok\n");
  EXPECT_EQ(created.Errors, "");
  EXPECT_EQ(TableFiles(Folder.Path()), (std::vector<std::string>{"t.dat", "t.idx"}));

  const TTarnSqlOutcome again = RunTarnSql({FolderText(), "-e", "CREATE TABLE t (a INTEGER)"});
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_EQ(again.Output, "");
  EXPECT_EQ(again.Errors, "Tarn Engine Error # 13060 The table 't' already exists\n");
}

TEST_F(TarnSqlProgram, ScriptStopsAtItsFirstError) {
  // The failing statement starts on line 3 and fails on line 4; the one
  // after it never runs.
  const std::string script =
      "CREATE TABLE a (x INTEGER);\n"
      "\n"
      "CREATE TABLE b (x INTEGER,\n"
      "  y BOGUS);\n"
      "CREATE TABLE c (x INTEGER);\n";
  const TTarnSqlOutcome outcome = RunTarnSql({FolderText()}, script);
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(outcome.Output, "ok\n");
  EXPECT_EQ(outcome.Errors,
            "Tarn Engine Error # 11949 SQL parsing error - Expected SQL data type but instead found BOGUS in "
            "CREATE TABLE SQL statement at line 4, column 5\n");
  EXPECT_EQ(TableFiles(Folder.Path()), (std::vector<std::string>{"a.dat", "a.idx"}));
}

TEST_F(TarnSqlProgram, ScriptRunsEveryStatementInOrder) {
  // A ";" inside a line does not end a statement; one that ends a line
  // does, blanks after it or not; a last statement needs no ";".
  const std::string script =
      "  CREATE TABLE a (x INTEGER,\r\n"
      "                  y VARCHAR(10) DEFAULT 'p;q');   \r\n"
      "DROP TABLE a;\n"
      "\n"
      "CREATE TABLE b (x INTEGER)\n";
  const TTarnSqlOutcome outcome = RunTarnSql({FolderText()}, script);
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Output, "ok\nok\nok\n");
  EXPECT_EQ(TableFiles(Folder.Path()), (std::vector<std::string>{"b.dat", "b.idx"}));

  const TTarnSqlOutcome empty = RunTarnSql({FolderText()}, "\n   \n");
  EXPECT_EQ(empty.ExitCode, 0);
  EXPECT_EQ(empty.Output, "");
  EXPECT_EQ(empty.Errors, "");
}

TEST_F(TarnSqlProgram, DataChangesPrintTheRowsTheyAffected) {
  const std::string script =
      "CREATE TABLE t (a INTEGER, b VARCHAR(10));\n"
      "INSERT INTO t VALUES (1, 'one');\n"
      "INSERT INTO t (a) VALUES (2);\n";
  const TTarnSqlOutcome outcome = RunTarnSql({FolderText()}, script);
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Output, "ok\nrows affected: 1\nrows affected: 1\n");
}

TEST_F(TarnSqlProgram, PrintsRowsAsText) {
  // Tab, CR and LF come from character constants; the statement is UTF-8,
  // "e" with an acute accent stored as 0xE9 in the table's code page.
  const std::string script =
      "CREATE TABLE t (a INTEGER, b VARCHAR(20), f FLOAT, p BOOLEAN, m MEMO);\n"
      "INSERT INTO t VALUES (1, 'tab' + #9 + 'here\\back', 0.1, TRUE, 'line1' + #13 + #10 + 'line2');\n"
      "INSERT INTO t VALUES (2, 'caf\xC3\xA9', 10000000000000000, FALSE, NULL);\n"
      "INSERT INTO t (a) VALUES (3);\n";
  const TTarnSqlOutcome inserted = RunTarnSql({FolderText()}, script);
  ASSERT_EQ(inserted.ExitCode, 0) << inserted.Errors;
  EXPECT_EQ(inserted.Output, "ok\nrows affected: 1\nrows affected: 1\nrows affected: 1\n");

  const TTarnSqlOutcome rows = RunTarnSql({FolderText(), "-e", "SELECT a, b, f, p, m FROM t"});
  EXPECT_EQ(rows.ExitCode, 0) << rows.Errors;
  EXPECT_EQ(rows.Output,
            "a\tb\tf\tp\tm\n"
            "1\ttab\\there\\\\back\t0.1\tTRUE\tline1\\r\\nline2\n"
            "2\tcaf\xC3\xA9\t1e+16\tFALSE\t\\N\n"
            "3\t\\N\t\\N\t\\N\t\\N\n"
            "(3 rows)\n");
  EXPECT_EQ(rows.Errors, "");

  const TTarnSqlOutcome none = RunTarnSql({FolderText(), "-e", "SELECT a AS Number FROM t WHERE a > 5"});
  EXPECT_EQ(none.ExitCode, 0) << none.Errors;
  EXPECT_EQ(none.Output, "Number\n(0 rows)\n");
}

// Statements are read as UTF-8 and written in the code page the table keeps
// its text in, as the rows are written back: a text comes back as it was
// given. A character the code page lacks is refused by name and place, and
// nothing is stored.
TEST_F(TarnSqlProgram, TextGoesInAsItComesOut) {
  const std::string script =
      "CREATE TABLE a (txt VARCHAR(20));\n"
      "INSERT INTO a (txt) VALUES ('caf\xC3\xA9 \xE2\x82\xAC \xC5\x93');\n"
      "SELECT txt, txt = 'caf\xC3\xA9 \xE2\x82\xAC \xC5\x93' AS same FROM a;\n";
  const TTarnSqlOutcome outcome = RunTarnSql({FolderText()}, script);
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Output, "ok\nrows affected: 1\ntxt\tsame\ncaf\xC3\xA9 \xE2\x82\xAC \xC5\x93\tTRUE\n(1 rows)\n");
  // The text is stored in the code page: e acute 0xE9, the euro 0x80, oe 0x9C.
  const std::string table = ReadWholeFile(Folder.File("a.dat"));
  EXPECT_NE(table.find("caf\xE9 \x80 \x9C"), std::string::npos);

  struct TCase {
    std::string Statement;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO a (txt) VALUES ('\xE6\x97\xA5\xE6\x9C\xAC')",
       "The character '\xE6\x97\xA5' (U+65E5) at line 1, column 30 is not in code page 1252\n"},
      {"INSERT INTO a (txt)\nVALUES ('x\xC4\x80')",
       "The character '\xC4\x80' (U+0100) at line 2, column 11 is not in code page 1252\n"},
      {"INSERT INTO a (txt) VALUES ('caf\xE9')", "The byte 0xE9 at line 1, column 33 is not UTF-8\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TTarnSqlOutcome refused = RunTarnSql({FolderText(), "-e", c.Statement});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.Output, "");
    EXPECT_EQ(refused.Errors, c.Error);
  }
  const TTarnSqlOutcome count = RunTarnSql({FolderText(), "-e", "SELECT COUNT(*) AS n FROM a"});
  EXPECT_EQ(count.Output, "n\n1\n(1 rows)\n");
}

TEST_F(TarnSqlProgram, UpdatesAndDeletesPrintTheRowsTheyAffected) {
  const std::string script =
      "CREATE TABLE t (a INTEGER, b VARCHAR(10));\n"
      "INSERT INTO t VALUES (1, 'one');\n"
      "INSERT INTO t VALUES (2, 'two');\n"
      "INSERT INTO t VALUES (3, 'three');\n"
      "UPDATE t SET b = 'small' WHERE a < 3;\n"
      "DELETE FROM t WHERE a = 3;\n"
      "DELETE FROM t WHERE a = 99;\n"
      "SELECT a, b FROM t;\n";
  const TTarnSqlOutcome outcome = RunTarnSql({FolderText()}, script);
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Output,
            "ok\nrows affected: 1\nrows affected: 1\nrows affected: 1\n"
            "rows affected: 2\nrows affected: 1\nrows affected: 0\n"
            "a\tb\n1\tsmall\n2\tsmall\n(2 rows)\n");
}

TEST_F(TarnSqlProgram, PrintsThePlanAfterTheResult) {
  const TTarnSqlOutcome outcome = RunTarnSql({FolderText(), "--plan", "-e", "CREATE TABLE p (x INTEGER)"});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors;
  const std::string head = "ok\n" + kEquals + "\r\nSQL statement (Executed with 4.24 Build 1)\r\n" + kEquals +
                           "\r\n\r\nCREATE TABLE p (x INTEGER)\r\n\r\n" + kEquals + "\r\n>>>>> 0 rows affected in ";
  EXPECT_EQ(outcome.Output.substr(0, head.size()), head);
  const std::string tail = " seconds\r\n" + kEquals + "\n";
  ASSERT_GE(outcome.Output.size(), head.size() + tail.size());
  EXPECT_EQ(outcome.Output.substr(outcome.Output.size() - tail.size()), tail);

  // A SELECT's rows come first, then its plan.
  ASSERT_EQ(RunTarnSql({FolderText(), "-e", "INSERT INTO p VALUES (7)"}).ExitCode, 0);
  const TTarnSqlOutcome select = RunTarnSql({FolderText(), "--plan", "-e", "SELECT x FROM p"});
  ASSERT_EQ(select.ExitCode, 0) << select.Errors;
  const std::string rows = "x\n7\n(1 rows)\n" + kEquals + "\r\n";
  EXPECT_EQ(select.Output.substr(0, rows.size()), rows);
  EXPECT_NE(select.Output.find("\r\np (p) table opened shared, has 1 rows\r\n"), std::string::npos) << select.Output;
  EXPECT_NE(select.Output.find("\r\n>>>>> 1 rows affected in "), std::string::npos) << select.Output;
}

TEST_F(TarnSqlProgram, RefusesArgumentsOutsideTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {FolderText(), "-x"},
      {FolderText(), "-e"},
      {FolderText(), "--plan", "--plan"},
      {FolderText(), "-e", "CREATE TABLE a (x INTEGER)", "-e", "CREATE TABLE b (x INTEGER)"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : "no arguments");
    const TTarnSqlOutcome outcome = RunTarnSql(arguments);
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_EQ(outcome.Output, "");
    EXPECT_EQ(outcome.Errors, kUsage);
  }
  EXPECT_TRUE(TableFiles(Folder.Path()).empty());
}

TEST_F(TarnSqlProgram, CreatesNoFolderAndNoTableOfItsOwn) {
  const std::string missing = Folder.File("missing");
  const TTarnSqlOutcome outcome = RunTarnSql({missing, "-e", "CREATE TABLE t (a INTEGER)"});
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(outcome.Errors, "Tarn Engine Error # 11010 Table or backup file '" + missing + "' does not exist\n");
  EXPECT_FALSE(fs::exists(missing));

  // A statement that fails leaves the folder as it was.
  const TTarnSqlOutcome failed = RunTarnSql({FolderText(), "-e", "SELECT x FROM nowhere"});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_EQ(failed.Errors, "Tarn Engine Error # 11010 Table or backup file 'nowhere' does not exist\n");
  EXPECT_TRUE(TableFiles(Folder.Path()).empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
