// The statement dispatcher and the readers every statement grammar shares:
// each case is a text and what it gives, or the exact parse error.
#include <gtest/gtest.h>

#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/StatementParser.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The words in the order the parser's own message lists them. The refusals of an empty text and of
// an unknown first word both build on this constant, so a leading word added to the dispatcher has
// to be added here at the same place.
const std::string kLeadingWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, "
    "UPGRADE, START, ROLLBACK, or COMMIT";

// Gives each test a fresh database and one statement, with two ways in: ParseError sends a whole
// text through the dispatcher, while At places the statement's parser on a text so that a single
// reader can be called by itself.
class StatementParserTest : public ::testing::Test {
 protected:
  // Statement is made from Db, so Db has to stay declared before it: members are built in that
  // order and destroyed in reverse, which lets the statement go before its database.
  StatementParserTest() : Statement(Db.NewStatement()) {}

  // The message of the error parsing the text as a statement raises.
  std::string ParseError(const std::string& text, std::int32_t line = 1, std::int32_t column = 1) {
    // MessageOf gives an empty string when nothing is raised, so an empty result here means that
    // the text was accepted.
    return MessageOf([&] { TStatementParser::ParseStatementText(*Statement, text, line, column); });
  }

  // A parser standing on the first token of the text, the context set as
  // after a statement's leading words.
  TStatementParser& At(const std::string& text) {
    // This is the statement's own parser, not a new one. What a reader writes to the root query
    // also stays there for the next call of At in the same test.
    TExpressionParser& parser = *Statement->Parser;
    // The readers are called here without ParseStatementText, so the parser and the verifier get
    // by hand the error code and names that the expected messages and errors rely on.
    parser.ErrorCode = err::SqlParseError;
    parser.DatabaseName = Statement->GetDatabaseName();
    Statement->Verifier->ErrorCode = err::SqlParseError;
    parser.CurrentQuery = static_cast<IExprQuery*>(Statement->RootQuery.get());
    parser.SetText(text, 1, 1);
    // SetText loads the text, and this step moves to its first token. On an empty text the parser
    // then stands at the end, which the readers report as something missing.
    parser.NextToken();
    // Replaces the toolkit of an earlier call, so a reference returned by that call should not be
    // used any more.
    Toolkit.emplace(*Statement->RootQuery);
    // This is why the expected errors of the single readers end in "in CREATE TABLE SQL
    // statement". A test that needs other words calls SetContextText again on the returned
    // toolkit.
    Toolkit->SetContextText("CREATE TABLE");
    return *Toolkit;
  }

  // The text of the token the parser stands on.
  std::string Current() const { return Statement->Parser->GetTokenText(); }

  // The full text of a parse error as the engine words it. Line and column are those of the
  // refused token or, when something is missing, of the place where the text ends.
  static std::string Error(const std::string& message, int line, int column) {
    return "Tarn Engine Error # 11949 SQL parsing error - " + message + " at line " + std::to_string(line) +
           ", column " + std::to_string(column);
  }

  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
  // Empty until At is called, since a TStatementParser needs the query block it works on.
  std::optional<TStatementParser> Toolkit;
};

TEST_F(StatementParserTest, TextsWithoutAKnownLeadingWordAreRefused) {
  struct TCase {
    std::string Text;
    std::int32_t Line;
    std::int32_t Column;
    std::string Message;
  };
  const TCase cases[] = {
      {"", 3, 5, Error("Missing " + kLeadingWords + " in SQL statement", 3, 5)},
      {"   ", 1, 1, Error("Missing " + kLeadingWords + " in SQL statement", 1, 4)},
      {"/* nothing */ -- at all", 3, 5, Error("Missing " + kLeadingWords + " in SQL statement", 3, 28)},
      {"BACKUP DATABASE", 1, 1, Error("Expected " + kLeadingWords + " but instead found BACKUP in SQL statement", 1, 1)},
      {"\n  RESTORE", 3, 5, Error("Expected " + kLeadingWords + " but instead found RESTORE in SQL statement", 4, 3)},
      {"CREATE VIEW v", 1, 1, Error("Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8)},
      {"CREATE", 1, 1, Error("Missing TABLE, INDEX, UNIQUE, or NOCASE in SQL statement", 1, 7)},
      {"ALTER INDEX i", 1, 1, Error("Expected TABLE but instead found INDEX in SQL statement", 1, 7)},
      {"EMPTY t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 7)},
      {"OPTIMIZE t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 10)},
      {"EXPORT t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 8)},
      {"IMPORT t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 8)},
      {"VERIFY t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 8)},
      {"REPAIR t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 8)},
      {"UPGRADE t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 9)},
      {"RENAME t", 1, 1, Error("Expected TABLE but instead found t in SQL statement", 1, 8)},
      {"DROP VIEW v", 1, 1, Error("Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6)},
      {"START WORK", 1, 1, Error("Expected TRANSACTION but instead found WORK in SQL statement", 1, 7)},
      {"(INSERT INTO t", 1, 1, Error("Expected SELECT but instead found INSERT in SQL statement", 1, 2)},
      {"(", 2, 1, Error("Missing SELECT in SQL statement", 2, 2)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseError(c.Text, c.Line, c.Column), c.Message);
  }
}

TEST_F(StatementParserTest, ParseErrorsNameTheDatabase) {
  try {
    // Called directly, not through ParseError, because the fields of the exception are checked
    // here and not its message.
    TStatementParser::ParseStatementText(*Statement, "", 1, 1);
    // Without this the test would pass when no error is raised, as the checks stand in the
    // handler.
    FAIL() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::SqlParseError);
    EXPECT_EQ(e.ErrorDatabaseName, Db.Directory->GetDisplayName());
    EXPECT_EQ(e.ErrorLine, 1);
  }
}

TEST_F(StatementParserTest, ParsingClearsTheMarkersOfAnEarlierText) {
  // The parsed condition is dropped at once, but its marker stays in the statement's Params, which
  // gives the next parse something to clear.
  ParseCondition(*Statement, *Statement->RootQuery, "a = ?").reset();
  ASSERT_EQ(Statement->Params.size(), 1u);
  // The empty text is refused, so this also shows that the markers are cleared when the parse
  // fails. The message itself is of no interest here.
  ParseError("");
  EXPECT_TRUE(Statement->Params.empty());
}

TEST_F(StatementParserTest, AnExecutedBlockIsNotParsedAgain) {
  TDataQuery& root = *Statement->RootQuery;
  // With this set, ParseStatementText returns without reading the text: "nonsense" raises no error
  // and the statement kind stays None.
  root.Executed = true;
  EXPECT_EQ(ParseError("nonsense"), "");
  EXPECT_EQ(root.StatementKind, sk::None);
}

// A block parsed inside a statement gives the statement its text start and
// error context back, also when it fails.
TEST_F(StatementParserTest, ANestedBlockRestoresTheOuterStatementsStartAndContext) {
  TDataQuery& root = *Statement->RootQuery;
  TExpressionParser& parser = *Statement->Parser;
  // At has set the context to CREATE TABLE; it is replaced by DELETE so that the checks below can
  // tell the outer context from the one of the nested SELECT.
  At("DELETE FROM t WHERE a IN (SELECT b FROM u)").SetContextText("DELETE");
  // Marks the start at DELETE, before the loop moves on to the inner SELECT. The nested block must
  // not leave its own start in this place.
  parser.MarkStatementStart();
  const std::size_t start = parser.GetStatementStart();
  while (!parser.IsKeyword("SELECT")) parser.NextToken();
  TDataQuery& sub = root.AddSubQuery(Statement->CreateDataQuery());
  // The nested parse has to fail, as the test is about restoring after an error; which error it is
  // does not matter. The kind Select below shows that the parse got past its leading word.
  EXPECT_NE(MessageOf([&] { TStatementParser(sub).Parse(&root); }), "");
  EXPECT_EQ(sub.ParentQuery, &root);
  EXPECT_EQ(sub.StatementKind, sk::Select);
  EXPECT_EQ(parser.GetStatementStart(), start);
  EXPECT_EQ(parser.ContextText, "DELETE SQL statement");
  EXPECT_EQ(Statement->Verifier->ContextText, "DELETE SQL statement");
}

TEST_F(StatementParserTest, TheContextNamesTheLeadingWordsUpperCased) {
  TStatementParser& toolkit = At("x");
  // The line break and the blank together become one space, the letters become capitals, and " SQL
  // statement" is added. Parser and verifier both raise errors, so both must carry the same
  // context.
  toolkit.SetContextText("create\r\n unique");
  EXPECT_EQ(Statement->Parser->ContextText, "CREATE UNIQUE SQL statement");
  EXPECT_EQ(Statement->Verifier->ContextText, "CREATE UNIQUE SQL statement");
}

TEST_F(StatementParserTest, EndOfStatement) {
  // The semicolon is consumed, which leaves the parser at the end of the text.
  At(";").ParseEndOfStatement();
  EXPECT_TRUE(Statement->Parser->IsTokenType(tt::EndOfText));
  // A semicolon is optional at the end of the text; an error here would escape and fail the test.
  At("").ParseEndOfStatement();
  // Text after a semicolon is no error for this reader: it stops on the next token and leaves it
  // to the caller.
  At("; x").ParseEndOfStatement();
  EXPECT_EQ(Current(), "x");
  EXPECT_EQ(MessageOf([&] { At("  x").ParseEndOfStatement(); }),
            Error("Expected end of statement but instead found x in CREATE TABLE SQL statement", 1, 3));
}

TEST_F(StatementParserTest, TableNames) {
  struct TCase {
    std::string Text;
    std::string Name;  // or the error
    std::string Next;
  };
  // Brackets and quotes are taken off and a backslash becomes a slash, also between two bracketed
  // parts. After "shop\" a name must follow, so the error stands at column 6, just past the five
  // characters.
  const TCase cases[] = {
      {"customer x", "customer", "x"},
      {"[my table] x", "my table", "x"},
      {"\"quoted\"", "quoted", ""},
      {"shop\\customer AS c", "shop/customer", "AS"},
      {"[c:\\data]\\[t.dat]", "c:/data/t.dat", ""},
      {"shop\\", Error("Missing table name in CREATE TABLE SQL statement", 1, 6), ""},
      {"shop\\5", Error("Expected table name but instead found 5 in CREATE TABLE SQL statement", 1, 6), ""},
      {"'t'", Error("Expected table name but instead found 't' in CREATE TABLE SQL statement", 1, 1), ""},
      {"", Error("Missing table name in CREATE TABLE SQL statement", 1, 1), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string name;
    const std::string error = MessageOf([&] { name = At(c.Text).ParseTableName(); });
    EXPECT_EQ(error.empty() ? name : error, c.Name);
    // The next token is compared only after a success; for a refused text the Next column is left
    // empty.
    if (error.empty()) {
      EXPECT_EQ(Current(), c.Next);
    }
  }
}

TEST_F(StatementParserTest, OpenParenthesesAreCountedAndConsumed) {
  // Both parentheses are consumed, so the parser stands on t. With none there, the count is 0 and
  // the token stays where it was.
  EXPECT_EQ(At("((t JOIN u").CountOpenParentheses(), 2);
  EXPECT_EQ(Current(), "t");
  EXPECT_EQ(At("t").CountOpenParentheses(), 0);
  EXPECT_EQ(Current(), "t");
}

TEST_F(StatementParserTest, IfExistsAndIfNotExists) {
  struct TCase {
    std::string Text;
    bool NotExists;
    std::string Result;  // "1", "0" or the error
    std::string Next;
  };
  // IF decides: without it the reader answers false and consumes nothing, even when the text
  // starts with EXISTS. Once IF is read, the remaining words are required, and the error names the
  // first one that does not fit.
  const TCase cases[] = {
      {"IF EXISTS t", false, "1", "t"},
      {"if exists t", false, "1", "t"},
      {"t", false, "0", "t"},
      {"IF NOT EXISTS t", true, "1", "t"},
      {"EXISTS t", true, "0", "EXISTS"},
      {"IF t", false, Error("Expected EXISTS but instead found t in CREATE TABLE SQL statement", 1, 4), ""},
      {"IF EXISTS t", true, Error("Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1, 4), ""},
      {"IF NOT t", true, Error("Expected EXISTS but instead found t in CREATE TABLE SQL statement", 1, 8), ""},
      {"IF NOT", true, Error("Missing EXISTS in CREATE TABLE SQL statement", 1, 7), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    bool given = false;
    const std::string error =
        MessageOf([&] { given = c.NotExists ? At(c.Text).ParseIfNotExists() : At(c.Text).ParseIfExists(); });
    EXPECT_EQ(error.empty() ? (given ? "1" : "0") : error, c.Result);
    if (error.empty()) {
      EXPECT_EQ(Current(), c.Next);
    }
  }
}

TEST_F(StatementParserTest, StringAndCharacterValues) {
  struct TCase {
    std::string Text;
    std::string Value;  // or the error
  };
  // Parts joined by + make one value, and #65 is the character with code 65, so #65 + 'b' gives
  // "Ab". A bare number is taken as its text, while a name is refused.
  const TCase strings[] = {
      {"'abc' + 'def'", "abcdef"},
      {"#65 + 'b'", "Ab"},
      {"'it''s'", "it's"},
      {"''", ""},
      {"12", "12"},
      {"Name", Error("Expected column name but instead found Name in CREATE TABLE SQL statement", 1, 1)},
  };
  for (const TCase& c : strings) {
    SCOPED_TRACE(c.Text);
    std::string value;
    const std::string error = MessageOf([&] { value = At(c.Text).ParseStringValue(); });
    EXPECT_EQ(error.empty() ? value : error, c.Value);
  }
  // The first character of a longer string counts, so 'ab' gives a. An empty string gives the zero
  // character, which is why the expected value is a string of length one and not an empty one.
  const TCase characters[] = {
      {"'#'", "#"},
      {"'ab'", "a"},
      {"#9", "\t"},
      {"''", std::string(1, '\0')},
      {"5", Error("Expected NULL, String expression but instead found 5 in CREATE TABLE SQL statement", 1, 1)},
  };
  for (const TCase& c : characters) {
    SCOPED_TRACE(c.Text);
    // Starts as a character that no case expects, so a reader that left the value unset would be
    // noticed.
    char value = 'x';
    const std::string error = MessageOf([&] { value = At(c.Text).ParseCharValue(); });
    EXPECT_EQ(error.empty() ? std::string(1, value) : error, c.Value);
  }
}

// No count wraps: a value past the range of the field it goes into is
// refused at its token.
TEST_F(StatementParserTest, IntegersMustFitTheirField) {
  struct TCase {
    std::string Text;
    std::int64_t Minimum;
    std::int64_t Maximum;
    std::string Result;  // the value or the error
  };
  auto refusedAt = [](const std::string& token) {
    return Error("Expected Integer but instead found " + token + " in CREATE TABLE SQL statement", 1, 1);
  };
  // Cut to the field's width, the refused values would look valid: 300 becomes 44 in 8 bits, 65537
  // becomes 1 in 16 bits, and 4294967295 becomes -1 in 32 bits, which is within the range given
  // for TOP. The twenty nines do not fit 64 bits either.
  const TCase cases[] = {
      {"9", 0, 9, "9"},
      {"0", 0, 9, "0"},
      {"255", 0, 255, "255"},
      {"300", 0, 255, refusedAt("300")},           // a compression level
      {"65535", 0, 65535, "65535"},
      {"65537", 0, 65535, refusedAt("65537")},     // a user version
      {"2147483647", 0, 2147483647, "2147483647"},
      {"4294967295", -1, 2147483647, refusedAt("4294967295")},   // TOP
      {"4294967296", -1, 2147483647, refusedAt("4294967296")},   // a commit interval
      {"99999999999999999999", 0, 2147483647, refusedAt("99999999999999999999")},
      {"1.5", 0, 9, refusedAt("1.5")},
      {"x", 0, 9, refusedAt("x")},
      {"", 0, 9, Error("Missing Integer in CREATE TABLE SQL statement", 1, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::int64_t value = 0;
    const std::string error = MessageOf([&] { value = At(c.Text).ParseInteger(c.Minimum, c.Maximum); });
    EXPECT_EQ(error.empty() ? std::to_string(value) : error, c.Result);
  }
  // ParseIntegerOf takes its range from the type: 70000 fits 32 bits but is past 65535, and 300 is
  // past 255.
  EXPECT_EQ(At("70000").ParseIntegerOf<std::int32_t>(), 70000);
  EXPECT_EQ(MessageOf([&] { At("70000").ParseIntegerOf<std::uint16_t>(); }), refusedAt("70000"));
  EXPECT_EQ(MessageOf([&] { At("300").ParseIntegerOf<std::uint8_t>(); }), refusedAt("300"));
}

TEST_F(StatementParserTest, SelectOptionsInTheirOrder) {
  TDataQuery& root = *Statement->RootQuery;
  At("TOP 5 LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS ;").ParseSelectOptions();
  EXPECT_EQ(Current(), ";");
  EXPECT_EQ(root.TopCount, 5);
  // LocaleGiven is checked apart from the number, because 0 is a code that can be written and so
  // cannot stand for "no locale".
  EXPECT_TRUE(root.LocaleGiven);
  EXPECT_EQ(root.LocaleId, 0u);
  EXPECT_TRUE(root.Encrypted && root.EncryptedGiven);
  EXPECT_EQ(root.Password, "pw");
  EXPECT_TRUE(root.NoJoinOptimize && root.JoinOptimizeCosts);
  // Out of order, the later option is left for the end-of-statement check.
  At("NOJOINOPTIMIZE TOP 5").ParseSelectOptions();
  // NOJOINOPTIMIZE is taken, but TOP comes earlier in the fixed order, so the reader stops on it
  // without an error.
  EXPECT_EQ(Current(), "TOP");
}

TEST_F(StatementParserTest, AnEmptyPasswordLeavesTheResultUnencrypted) {
  TDataQuery& root = *Statement->RootQuery;
  // The two flags differ on purpose: EncryptedGiven records that the clause was written, Encrypted
  // that there is a password to use.
  At("ENCRYPTED WITH ''").ParseEncryptedWith();
  EXPECT_FALSE(root.Encrypted);
  EXPECT_TRUE(root.EncryptedGiven);
}

TEST_F(StatementParserTest, SelectOptionRefusals) {
  struct TCase {
    std::string Text;
    std::string Message;
  };
  // LOCALE CODE wants a number and LOCALE alone a known name, so the two give different messages.
  // 4294967296 is one past the largest 32-bit value and is refused, not wrapped to 0. The password
  // must be a quoted string, so a bare pw is refused at column 16.
  const TCase cases[] = {
      {"TOP x", Error("Expected Integer but instead found x in CREATE TABLE SQL statement", 1, 5)},
      {"TOP 4294967295", Error("Expected Integer but instead found 4294967295 in CREATE TABLE SQL statement", 1, 5)},
      {"ENCRYPTED 'pw'", Error("Expected WITH but instead found 'pw' in CREATE TABLE SQL statement", 1, 11)},
      {"ENCRYPTED WITH pw", Error("Expected String but instead found pw in CREATE TABLE SQL statement", 1, 16)},
      {"LOCALE CODE x", Error("Expected locale code but instead found x in CREATE TABLE SQL statement", 1, 13)},
      {"LOCALE CODE 4294967296",
       Error("Expected locale code but instead found 4294967296 in CREATE TABLE SQL statement", 1, 13)},
      {"LOCALE Klingon", Error("Expected locale constant but instead found Klingon in CREATE TABLE SQL statement", 1, 8)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(MessageOf([&] { At(c.Text).ParseSelectOptions(); }), c.Message);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
