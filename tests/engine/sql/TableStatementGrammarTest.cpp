// The grammar of the table, index, transfer and transaction statements.
// Each row is a statement and what parsing it leaves: the block's dump
// (without the statement's text and the live settings every block shows)
// or the exact parse error with its line and column.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/StatementParser.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Runs SQL text through the statement parser and compares the outcome with an expected string, so
// a change in grammar, token positions or message wording shows up as a failed row. The tests hand
// tables of cases to Check, which calls Outcome for each row. Outcome parses the text into a fresh
// statement and returns either the filtered dump of its root block or the refusal with its place.
// Parsing is the only stage run, so the tables and columns named in the rows need not exist. The
// last two tests skip the case tables and look directly at the thrown error and at the positions
// stored with the keys.
struct TGrammarCase {
  const char* Sql;
  // The dump's lines, or "refused at LINE,COLUMN: " and the message.
  const char* Outcome;
};

// Google Test builds a new fixture object for each TEST_F, so one test leaves nothing behind in
// the database for the next.
class TableStatementGrammar : public ::testing::Test {
 protected:
  // Turns parsing into one comparable string whichever way it ends, so accepted and refused
  // statements can stand in the same case table. It is built from the error's separate line,
  // column and detail fields, not from what(), which keeps the common prefix out of the rows.
  std::string Outcome(const std::string& sql) {
    // A new statement for each text: flags, columns or indexes set by an earlier row, or left half
    // built by a refused one, cannot show up in this row's dump.
    std::unique_ptr<TQueryStatement> statement = Db.NewStatement();
    try {
      TStatementParser::ParseStatementText(*statement, sql, 1, 1);
    } catch (const ETarnEngineError& e) {
      // An engine error of another kind comes back as its full message. It lacks the "refused at"
      // form, so the row fails and shows what was raised instead of passing for a parse error.
      if (e.ErrorCode != err::SqlParseError) return e.what();
      return "refused at " + std::to_string(e.ErrorLine) + "," + std::to_string(e.ErrorColumn) + ": " +
             e.ErrorDetail;
    }
    // Reached only when parsing raised nothing. The dump is taken while the statement still lives,
    // since the root block is reached through it.
    return BlockLines(DumpQuery(*statement->RootQuery));
  }

  // Takes a span so that case arrays of different lengths can be passed without a count.
  void Check(std::span<const TGrammarCase> cases) {
    // EXPECT_EQ does not stop at a mismatch, so the rows after a failing one still run. The SQL is
    // added to the failure message because the loop gives every failure the same source line.
    for (const TGrammarCase& c : cases) EXPECT_EQ(Outcome(c.Sql), c.Outcome) << c.Sql;
  }

  // Brace initialisation because a default member initialiser cannot use parentheses. The rows are
  // parsed but not executed, so a database held in memory is enough.
  TSqlTestDatabase Db{TSqlTestDatabase::TPlace::Memory};

 private:
  // Works line by line on the dump's text and keeps the order of the lines it leaves in, so
  // expected outcomes must list them in the dump's order, which can differ from the order in the
  // statement.
  static std::string BlockLines(const std::string& dump) {
    std::istringstream in(dump);
    std::string kept;
    // getline removes the line end and the loop puts one back on each kept line. Expected dumps
    // therefore end in "\n" even after their last line, while refusals, which do not pass through
    // here, have none.
    for (std::string line; std::getline(in, line);) {
      // The colon and blank matter in the first prefix: "text: " drops the statement's own text
      // but leaves lines such as 'text index "" (a, b)', which the option rows compare.
      if (line.starts_with("text: ") || line.starts_with("live requested ")) continue;
      kept += line + "\n";
    }
    return kept;
  }
};

// Covers the option words that may follow a column's type, the values they accept, and where the
// column list gives way to the table options. In the full row the order is DESCRIPTION, NOT NULL,
// DEFAULT, MINIMUM, MAXIMUM, CHARCASE, COMPRESS, though the dump prints the description after the
// maximum.
TEST_F(TableStatementGrammar, ColumnDefinitionsAndTheirOptions) {
  // In the refused INDEX PAGE row the comma makes INDEX the name of a second column, so the parser
  // wants a type at PAGE: INDEX fills columns 28 to 32 and PAGE starts at 34. Where the text runs
  // out, the message says Missing and points one past the end, so the 25 characters of "CREATE
  // TABLE t (a INTEGER" give column 26. The dump writes CHARCASE as a number: 0 for NOCHANGE, 1
  // for LOWER, 2 for UPPER.
  const TGrammarCase cases[] = {
      // After a comma DESCRIPTION ends the column list and describes the
      // table; written after the type it describes the column.
      {"CREATE TABLE t (a INTEGER, DESCRIPTION 'x')",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"
       "description x\n"},
      {"CREATE TABLE t (a INTEGER DESCRIPTION 'x')",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER description x\n"},
      // INDEX does not end the column list, so only without the comma is it
      // the table option.
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"
       "index page size 8192\n"},
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
       "refused at 1,34: Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement"},
      {"CREATE TABLE IF NOT EXISTS t (a VARCHAR(20) DESCRIPTION name NOT NULL DEFAULT 'it''s' MINIMUM +1.5 "
       "MAXIMUM 'z' CHARCASE upper COMPRESS 9, b DECIMAL(10,2) NULLABLE CHARCASE LOWER, c BYTES(8) CHARCASE "
       "NOCHANGE, d CHAR(3), e VARBYTES(4), f AUTOINC, g MEMO, h GUID)",
       "kind 5 role 0 set operation 0\n"
       "flags: if-not-exists\n"
       "target: t\n"
       "create column a VARCHAR(20) required default it's min +1.5 max z description name charcase 2 compress 9\n"
       "create column b DECIMAL(0,2) nullable charcase 1\n"
       "create column c BYTES(8) charcase 0\n"
       "create column d CHAR(3)\n"
       "create column e VARBYTES(4)\n"
       "create column f AUTOINC\n"
       "create column g MEMO\n"
       "create column h GUID\n"},
      // Values: a signed number, a string without its quotes, the words as
      // written.
      {"CREATE TABLE t (a INTEGER DEFAULT -5 MIN -10 MAX 1E3, b DATE DEFAULT current_date MAX CURRENT_TIMESTAMP, "
       "c BOOLEAN DEFAULT FALSE, d GUID DEFAULT CURRENT_GUID, e VARCHAR(5) DEFAULT '')",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER default -5 min -10 max 1E3\n"
       "create column b DATE default current_date max CURRENT_TIMESTAMP\n"
       "create column c BOOLEAN default FALSE\n"
       "create column d GUID default CURRENT_GUID\n"
       "create column e VARCHAR(5) default \n"},
      {"CREATE TABLE t (a INTEGER DEFAULT NOW)",
       "refused at 1,35: Expected default expression but instead found NOW in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER MIN NOW)",
       "refused at 1,31: Expected minimum expression but instead found NOW in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER MAXIMUM NOW)",
       "refused at 1,35: Expected maximum expression but instead found NOW in CREATE TABLE SQL statement"},
      // A sign stands before a number only.
      {"CREATE TABLE t (a INTEGER DEFAULT -x)",
       "refused at 1,36: Expected default expression but instead found x in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER DEFAULT",
       "refused at 1,34: Missing default expression in CREATE TABLE SQL statement"},
      // Options keep their order: DEFAULT after CHARCASE is no option.
      {"CREATE TABLE t (a INTEGER CHARCASE UPPER DEFAULT 1)",
       "refused at 1,42: Expected ) but instead found DEFAULT in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER CHARCASE MIXED)",
       "refused at 1,36: Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER NOT NUL)",
       "refused at 1,31: Expected NULL but instead found NUL in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER COMPRESS x)",
       "refused at 1,36: Expected Integer but instead found x in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a)",
       "refused at 1,18: Expected SQL data type but instead found ) in CREATE TABLE SQL statement"},
      {"CREATE TABLE t ('a' INTEGER)",
       "refused at 1,17: Expected column name but instead found 'a' in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (t.a INTEGER)",
       "refused at 1,18: Invalid expression . found  in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER", "refused at 1,26: Missing ) in CREATE TABLE SQL statement"},
  };
  Check(cases);
}

// Keys written on a column, keys written as table constraints and separate index statements all
// end up as "create index" lines of the same shape, so this test sets them side by side.
TEST_F(TableStatementGrammar, KeysAndIndexes) {
  // A primary key is stored with an empty index name, even when CONSTRAINT pk gave it one, while a
  // UNIQUE column yields an index named after the column. Only descending parts are marked in the
  // dump, so ASC, ASCENDING and no word at all look alike. COMPRESS becomes a number, 1 for
  // DUPBYTE and 3 for FULL. An index name may be plain, quoted with double quotes or bracketed,
  // but 'i' in single quotes is a string and is refused.
  const TGrammarCase cases[] = {
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE)",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"
       "create column b INTEGER\n"
       "create index \"\" (a) primary-key\n"
       "create index \"b\" (b) unique\n"},
      {"CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b ASCENDING) "
       "COMPRESS FULL)",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"
       "create column b INTEGER\n"
       "create index \"\" (a desc, b) primary-key unique nocase compression 3\n"},
      // A key constraint may follow the last column without a comma.
      {"CREATE TABLE t (a INTEGER NOCASE PRIMARY KEY (a))",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"
       "create index \"\" (a) primary-key nocase\n"},
      // No key is written: the primary index is preparation's to choose.
      {"CREATE TABLE t (a INTEGER)",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a), DESCRIPTION 'x')",
       "refused at 1,43: Expected ) but instead found , in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
       "refused at 1,36: Expected KEY but instead found ( in CREATE TABLE SQL statement"},
      // A column's PRIMARY KEY names no columns of its own.
      {"CREATE TABLE t (a INTEGER, b INTEGER PRIMARY KEY (b))",
       "refused at 1,50: Expected ) but instead found ( in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       "refused at 1,53: Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL "
       "statement"},
      // UNIQUE and NOCASE in either order, before INDEX.
      {"CREATE NOCASE UNIQUE INDEX i ON t (a)",
       "kind 16 role 0 set operation 0\n"
       "target: t\n"
       "create index \"i\" (a) unique nocase\n"},
      {"CREATE UNIQUE NOCASE INDEX i ON t (a)",
       "kind 16 role 0 set operation 0\n"
       "target: t\n"
       "create index \"i\" (a) unique nocase\n"},
      {"CREATE INDEX IF NOT EXISTS \"my index\" ON data\\t (a DESCENDING, b ASC) COMPRESS DUPBYTE;",
       "kind 16 role 0 set operation 0\n"
       "flags: if-not-exists\n"
       "target: data/t\n"
       "create index \"my index\" (a desc, b) compression 1\n"},
      {"CREATE INDEX UNIQUE i ON t (a)",
       "refused at 1,21: Expected INDEX but instead found i in CREATE INDEX SQL statement"},
      {"CREATE INDEX 'i' ON t (a)",
       "refused at 1,14: Expected index name but instead found 'i' in CREATE INDEX SQL statement"},
      {"CREATE INDEX i t (a)", "refused at 1,16: Expected ON but instead found t in CREATE INDEX SQL statement"},
      {"CREATE INDEX i ON t ()",
       "refused at 1,22: Expected expression but instead found ) in CREATE INDEX SQL statement"},
      {"CREATE INDEX i ON t (a DESC x)",
       "refused at 1,29: Expected ) but instead found x in CREATE INDEX SQL statement"},
      // DROP INDEX names its index after a dot; PRIMARY is the primary's name.
      {"DROP INDEX t.i",
       "kind 17 role 0 set operation 0\n"
       "target: t\n"
       "index: i\n"},
      {"DROP INDEX IF EXISTS t.PRIMARY",
       "kind 17 role 0 set operation 0\n"
       "flags: if-exists\n"
       "target: t\n"
       "index: PRIMARY\n"},
      {"DROP INDEX data\\t.[my index]",
       "kind 17 role 0 set operation 0\n"
       "target: data/t\n"
       "index: my index\n"},
      {"DROP INDEX t", "refused at 1,13: Missing index name in DROP INDEX SQL statement"},
      {"DROP INDEX t.", "refused at 1,14: Missing index name in DROP INDEX SQL statement"},
      {"DROP INDEX t i", "refused at 1,14: Expected index name but instead found i in DROP INDEX SQL statement"},
  };
  Check(cases);
}

// The first row gives the table options in the one order the grammar takes, from TEXT INDEX to
// LAST AUTOINC. Moving an option in the grammar breaks this row or the refusals below that swap
// two of them.
TEST_F(TableStatementGrammar, TableOptions) {
  // The text literals are joined before they are split: 'the  a' + ' an' becomes "the  a an" and
  // gives three stop words, the double blank adding no empty one. Space characters may mix a code
  // with a string, so #9 + '-' yields two characters. STOP after a comma is read as a column name,
  // which is why that refusal asks for a data type at WORDS, column 33. For ENCRYPTED WITH the
  // dump shows only that encryption is on, so the password itself is not compared here.
  const TGrammarCase cases[] = {
      {"CREATE TABLE t (a INTEGER, b INTEGER TEXT INDEX (a, b) STOP WORDS 'the  a' + ' an' SPACE CHARS #9 + '-' "
       "INCLUDE CHARS '_' DESCRIPTION 'd' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 ENCRYPTED WITH "
       "'pw' USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)",
       "kind 5 role 0 set operation 0\n"
       "flags: table-changed\n"
       "target: t\n"
       "locale 0\n"
       "encrypted 1\n"
       "create column a INTEGER\n"
       "create column b INTEGER\n"
       "text index \"\" (a, b)\n"
       "description d\n"
       "index page size 8192\n"
       "blob block size 1024\n"
       "user major version 2\n"
       "user minor version 3\n"
       "last autoinc 100\n"
       "stop words: the|a|an\n"
       "space chars: #9 -\n"
       "include chars: _\n"},
      // The text index may name no column.
      {"CREATE TABLE t (a INTEGER, TEXT INDEX ())",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER\n"
       "text index \"\" ()\n"},
      // Options keep their fixed order.
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 1024 INDEX PAGE SIZE 8192)",
       "refused at 1,48: Expected ) but instead found INDEX in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE CHARS ' ' STOP WORDS 'x')",
       "refused at 1,59: Expected ) but instead found STOP in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER, STOP WORDS 'x')",
       "refused at 1,33: Expected SQL data type but instead found WORDS in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER USER VERSION 2)",
       "refused at 1,32: Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER BLOB SIZE 2)",
       "refused at 1,32: Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC)",
       "refused at 1,39: Expected Integer but instead found ) in CREATE TABLE SQL statement"},
  };
  Check(cases);
}

// Every integer option takes the largest value of its field and refuses the
// next at the token, instead of storing it wrapped.
TEST_F(TableStatementGrammar, IntegerOptionsStayWithinTheirFields) {
  // The refused numbers are chosen to look harmless once cut to the field's width. In 16 bits
  // 65537 would become 1, 65536 would become 0 and 70000 would become 4464; in 8 bits 300 would
  // become 44; in 32 bits 4294967296 would become 0. Each refusal points at the number itself, so
  // the column is that of its first digit. The signed 32-bit options stop at 2147483647, and one
  // more is refused.
  const TGrammarCase cases[] = {
      {"ALTER TABLE t USER MAJOR VERSION 65535 USER MINOR VERSION 65535",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "user major version 65535\n"
       "user minor version 65535\n"},
      {"ALTER TABLE t USER MAJOR VERSION 65537",
       "refused at 1,34: Expected Integer but instead found 65537 in ALTER TABLE SQL statement"},
      {"ALTER TABLE t USER MINOR VERSION 65536",
       "refused at 1,34: Expected Integer but instead found 65536 in ALTER TABLE SQL statement"},
      {"ALTER TABLE t REDEFINE a AT 65535",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a redefine at 65535\n"},
      {"ALTER TABLE t REDEFINE a AT 70000",
       "refused at 1,29: Expected Integer but instead found 70000 in ALTER TABLE SQL statement"},
      // Positions count from 1: 0 would read as "not moved".
      {"ALTER TABLE t REDEFINE a AT 0",
       "refused at 1,29: Expected Integer but instead found 0 in ALTER TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER COMPRESS 255)",
       "kind 5 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER compress 255\n"},
      {"CREATE TABLE t (a INTEGER COMPRESS 300)",
       "refused at 1,36: Expected Integer but instead found 300 in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 2147483647 BLOB BLOCK SIZE 2147483647 LAST AUTOINC 2147483647)",
       "kind 5 role 0 set operation 0\n"
       "flags: table-changed\n"
       "target: t\n"
       "create column a INTEGER\n"
       "index page size 2147483647\n"
       "blob block size 2147483647\n"
       "last autoinc 2147483647\n"},
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 4294967296)",
       "refused at 1,43: Expected Integer but instead found 4294967296 in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 2147483648)",
       "refused at 1,43: Expected Integer but instead found 2147483648 in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 2147483648)",
       "refused at 1,40: Expected Integer but instead found 2147483648 in CREATE TABLE SQL statement"},
  };
  Check(cases);
}

// Column changes and key changes share the verbs ADD, REDEFINE and DROP, and the parser has to
// tell from the following words which one is meant. The rows fix those decisions, since the wrong
// choice would turn an option word into a column's new name.
TEST_F(TableStatementGrammar, AlterTable) {
  // UNIQUE straight after ADD is read as the start of a primary key, as in UNIQUE PRIMARY KEY, so
  // ADD UNIQUE (a) is refused at the bracket in column 26 for want of PRIMARY. A key written as
  // its own alteration carries add, drop or redefine in the dump, while one written on a column
  // has no such word. DROP accepts a type after the name, as in DROP b2 INTEGER, but not the
  // options that could follow a type elsewhere.
  const TGrammarCase cases[] = {
      // A second name renames the column; a type after it changes the type.
      {"ALTER TABLE t REDEFINE a b VARCHAR(20)",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a to b VARCHAR(20) redefine\n"},
      {"ALTER TABLE t REDEFINE a b",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a to b redefine\n"},
      // AT, an option word or a table option ends the column: no new name.
      {"ALTER TABLE t REDEFINE a AT 1",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a redefine at 1\n"},
      {"ALTER TABLE t REDEFINE a INTEGER DEFAULT 1",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a INTEGER redefine default 1\n"},
      {"ALTER TABLE t REDEFINE a NOBACKUP",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a redefine\n"
       "nobackup\n"},
      {"ALTER TABLE t DESCRIPTION 'x'",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "description x\n"},
      // A comma followed by another word ends the alterations.
      {"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 2 NOT NULL, REDEFINE COLUMN IF EXISTS a "
       "VARCHAR(5), DROP COLUMN IF EXISTS b, DROP b2 INTEGER, ADD d MONEY DEFAULT 0, DESCRIPTION 'd' NOBACKUP",
       "kind 6 role 0 set operation 0\n"
       "flags: if-exists\n"
       "target: t\n"
       "create column c INTEGER add at 2 required if-not-exists\n"
       "create column a VARCHAR(5) redefine if-exists\n"
       "create column b drop if-exists\n"
       "create column b2 INTEGER drop\n"
       "create column d MONEY add default 0\n"
       "description d\n"
       "nobackup\n"},
      {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (c), DROP CONSTRAINT pk PRIMARY KEY, REDEFINE UNIQUE "
       "PRIMARY KEY (a)",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create index \"\" () primary-key drop\n"
       "create index \"\" (c) primary-key add\n"
       "create index \"\" () primary-key drop\n"
       "create index \"\" (a) primary-key unique redefine\n"},
      // The index of a renamed column is over its new name.
      {"ALTER TABLE t REDEFINE a b INTEGER UNIQUE, ADD c INTEGER PRIMARY KEY",
       "kind 6 role 0 set operation 0\n"
       "target: t\n"
       "create column a to b INTEGER redefine\n"
       "create column c INTEGER add\n"
       "create index \"b\" (b) unique\n"
       "create index \"\" (c) primary-key\n"},
      {"ALTER TABLE t ADD a", "refused at 1,20: Missing SQL data type in ALTER TABLE SQL statement"},
      {"ALTER TABLE t ADD UNIQUE (a)",
       "refused at 1,26: Expected PRIMARY but instead found ( in ALTER TABLE SQL statement"},
      {"ALTER TABLE t DROP CONSTRAINT pk KEY",
       "refused at 1,34: Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement"},
      // DROP takes no options.
      {"ALTER TABLE t DROP a NOT NULL",
       "refused at 1,22: Expected end of statement but instead found NOT in ALTER TABLE SQL statement"},
  };
  Check(cases);
}

// Covers the statements that take little more than a table name. Because they have few parts,
// their rows mostly guard the statement's kind number, the IF forms and the check that nothing
// follows the last part.
TEST_F(TableStatementGrammar, OtherTableStatements) {
  // The kind numbers in these outcomes are literal values, so renumbering the statement kinds
  // breaks the rows here and in the other tests. A closing semicolon is accepted and leaves no
  // trace in the dump. Backslashes in table names come out as forward slashes, for the new name of
  // RENAME as well. CREATE takes only IF NOT EXISTS and the others only IF EXISTS, so the refusal
  // falls on the first word that departs from that form.
  const TGrammarCase cases[] = {
      {"EMPTY TABLE t", "kind 7 role 0 set operation 0\ntarget: t\n"},
      {"VERIFY TABLE IF EXISTS t", "kind 11 role 0 set operation 0\nflags: if-exists\ntarget: t\n"},
      {"UPGRADE TABLE t;", "kind 13 role 0 set operation 0\ntarget: t\n"},
      {"DROP TABLE data\\orders", "kind 14 role 0 set operation 0\ntarget: data/orders\n"},
      {"RENAME TABLE db\\t TO db\\u", "kind 15 role 0 set operation 0\ntarget: db/t\nnew name: db/u\n"},
      {"OPTIMIZE TABLE t", "kind 8 role 0 set operation 0\ntarget: t\n"},
      {"OPTIMIZE TABLE t ON i NOBACKUP", "kind 8 role 0 set operation 0\ntarget: t\nindex: i\nnobackup\n"},
      {"REPAIR TABLE t", "kind 12 role 0 set operation 0\ntarget: t\n"},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "kind 12 role 0 set operation 0\ntarget: t\nforce index rebuild\n"},
      {"OPTIMIZE TABLE t ON 'i'",
       "refused at 1,21: Expected index name but instead found 'i' in OPTIMIZE TABLE SQL statement"},
      {"RENAME TABLE t u", "refused at 1,16: Expected TO but instead found u in RENAME TABLE SQL statement"},
      {"EMPTY TABLE t u",
       "refused at 1,15: Expected end of statement but instead found u in EMPTY TABLE SQL statement"},
      {"DROP TABLE IF t", "refused at 1,15: Expected EXISTS but instead found t in DROP TABLE SQL statement"},
      {"CREATE TABLE IF EXISTS t (a INTEGER)",
       "refused at 1,17: Expected NOT but instead found EXISTS in CREATE TABLE SQL statement"},
      {"VERIFY TABLE", "refused at 1,13: Missing table name in VERIFY TABLE SQL statement"},
  };
  Check(cases);
}

// EXPORT and IMPORT share one set of options and differ in the word before the file name, TO or
// FROM. The first row also fixes the defaults that apply when nothing is given, so changing a
// default shows up here.
TEST_F(TableStatementGrammar, ExportAndImport) {
  // Without options the delimiter is a comma, the date yyyy-mm-dd, the time hh:mm:ss.zzz with
  // ampm, and the decimal sign a point. Characters may be given by code: #44 dumps as a comma,
  // while #9, a tab, is dumped as its code. A bracketed name loses its brackets when stored, yet
  // an error quotes the token as written, [f.txt]. The accepted order is DELIMITER, WITH HEADERS,
  // COLUMNS, DATE, TIME, DECIMAL, so DELIMITER after WITH HEADERS is taken as text beyond the
  // statement's end.
  const TGrammarCase cases[] = {
      {"EXPORT TABLE t TO [file.txt]",
       "kind 9 role 0 set operation 0\n"
       "target: t\n"
       "transfer file file.txt delimiter ,\n"
       "formats date yyyy-mm-dd time hh:mm:ss.zzz ampm decimal .\n"},
      {"IMPORT TABLE IF EXISTS t EXCLUSIVE FROM \"in.txt\" DELIMITER #9 WITH HEADERS COLUMNS (a, [b c]) DATE "
       "'dd/mm/yyyy' TIME 'hh:nn' DECIMAL ','",
       "kind 10 role 0 set operation 0\n"
       "flags: if-exists\n"
       "target: t\n"
       "transfer file in.txt exclusive delimiter #9 headers columns a|b c\n"
       "formats date dd/mm/yyyy time hh:nn decimal ,\n"},
      {"EXPORT TABLE t TO [out\\2026\\t.txt] DECIMAL #44",
       "kind 9 role 0 set operation 0\n"
       "target: t\n"
       "transfer file out/2026/t.txt delimiter ,\n"
       "formats date yyyy-mm-dd time hh:mm:ss.zzz ampm decimal ,\n"},
      // A string is not a name token.
      {"EXPORT TABLE t TO 'f.txt'",
       "refused at 1,19: Expected file name but instead found 'f.txt' in EXPORT TABLE SQL statement"},
      {"EXPORT TABLE t [f.txt]",
       "refused at 1,16: Expected TO but instead found [f.txt] in EXPORT TABLE SQL statement"},
      {"IMPORT TABLE t TO f", "refused at 1,16: Expected FROM but instead found TO in IMPORT TABLE SQL statement"},
      {"IMPORT TABLE t FROM f DATE yyyy",
       "refused at 1,28: Expected date format string but instead found yyyy in IMPORT TABLE SQL statement"},
      {"IMPORT TABLE t FROM f TIME hh",
       "refused at 1,28: Expected time format string but instead found hh in IMPORT TABLE SQL statement"},
      {"IMPORT TABLE t FROM f COLUMNS (a, 'b')",
       "refused at 1,35: Expected column name but instead found 'b' in IMPORT TABLE SQL statement"},
      {"IMPORT TABLE t FROM f WITH COLUMNS (a)",
       "refused at 1,28: Expected HEADERS but instead found COLUMNS in IMPORT TABLE SQL statement"},
      // Options keep their fixed order.
      {"EXPORT TABLE t TO f WITH HEADERS DELIMITER ';'",
       "refused at 1,34: Expected end of statement but instead found DELIMITER in EXPORT TABLE SQL statement"},
  };
  Check(cases);
}

// These blocks have no target table; the tables after START TRANSACTION WITH are kept in a list of
// their own. The executing side chooses between table and transaction execution by kind, so the
// numbers 18 to 20 matter beyond the dump.
TEST_F(TableStatementGrammar, Transactions) {
  // WORK is optional and leaves nothing behind: COMMIT WORK FLUSH gives the same dump as COMMIT
  // FLUSH. It must come directly after the verb, so in COMMIT FLUSH WORK the statement counts as
  // ended after FLUSH and WORK is refused at column 14. WITH needs at least one table; without it
  // the error lies just past the text's 22 characters, at column 23.
  const TGrammarCase cases[] = {
      {"START TRANSACTION", "kind 18 role 0 set operation 0\n"},
      {"START TRANSACTION WITH a, data\\b", "kind 18 role 0 set operation 0\ntransaction tables: a, data/b\n"},
      {"ROLLBACK", "kind 19 role 0 set operation 0\n"},
      {"ROLLBACK WORK;", "kind 19 role 0 set operation 0\n"},
      {"COMMIT", "kind 20 role 0 set operation 0\n"},
      {"COMMIT FLUSH", "kind 20 role 0 set operation 0\ncommit flush\n"},
      {"COMMIT WORK FLUSH", "kind 20 role 0 set operation 0\ncommit flush\n"},
      // A commit interval belongs to the data-change statements only.
      {"COMMIT 100", "refused at 1,8: Expected end of statement but instead found 100 in COMMIT SQL statement"},
      {"COMMIT FLUSH WORK",
       "refused at 1,14: Expected end of statement but instead found WORK in COMMIT SQL statement"},
      {"ROLLBACK TRANSACTION",
       "refused at 1,10: Expected end of statement but instead found TRANSACTION in ROLLBACK SQL statement"},
      {"START TRANSACTION WITH", "refused at 1,23: Missing table name in START TRANSACTION SQL statement"},
  };
  Check(cases);
}

// The error as the caller sees it: code 11949, its text, and the position
// counted from where the statement starts in the whole SQL text.
TEST_F(TableStatementGrammar, ARefusalIsTheParseErrorAtItsPlaceInTheText) {
  // Parsed directly instead of through Outcome, which always starts at 1,1 and leaves out the
  // error code and the common message prefix.
  std::unique_ptr<TQueryStatement> statement = Db.NewStatement();
  try {
    TStatementParser::ParseStatementText(*statement, "COMMIT\n  100", 3, 5);
    // Without this the test would pass if the parser accepted the text, since the expectations sit
    // in the catch block. FAIL records the failure and returns; it throws nothing that the catch
    // could take.
    FAIL() << "COMMIT 100 was accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::SqlParseError);
    // Compares the characters of two C strings; EXPECT_EQ on two char pointers would compare their
    // addresses. The whole message is written out, so its prefix and the trailing position are
    // checked here too, which the case tables do not do.
    EXPECT_STREQ(e.what(),
                 "Tarn Engine Error # 11949 SQL parsing error - Expected end of statement but instead found 100 in "
                 "COMMIT SQL statement at line 4, column 3");
  }
}

// Preparation reports a key's faults where the key was written.
TEST_F(TableStatementGrammar, KeysRememberWhereTheyStart) {
  std::unique_ptr<TQueryStatement> statement = Db.NewStatement();
  TStatementParser::ParseStatementText(*statement,
                                       "CREATE TABLE t (a INTEGER UNIQUE, b INTEGER,\n"
                                       "  CONSTRAINT pk PRIMARY KEY (b))",
                                       1, 1);
  // Refers into the statement, which must stay alive until the last check below.
  const TDataQuery& block = *statement->RootQuery;
  // ASSERT, not EXPECT: the lines below index entries 0 and 1, which would read past the end if a
  // key had not been stored.
  ASSERT_EQ(block.CreateIndexes.size(), 2u);
  EXPECT_EQ(block.CreateIndexes[0]->Line, 1);
  // The first key is the column's UNIQUE. "CREATE TABLE t (a INTEGER" fills 25 characters and a
  // blank follows, so the word starts at column 27, which is the position kept instead of that of
  // column a.
  EXPECT_EQ(block.CreateIndexes[0]->Column, 27);
  EXPECT_EQ(block.CreateIndexes[1]->Line, 2);
  // The position is that of CONSTRAINT, after two blanks on the second line, and not that of
  // PRIMARY, which stands at column 17.
  EXPECT_EQ(block.CreateIndexes[1]->Column, 3);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
