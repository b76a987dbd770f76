/*
 * Feeds import texts to the parser and compares the tokens, positions and errors that come out.
 * The fixture holds one parser set up for comma-separated data; Tokens runs a whole text through
 * it and Raised catches the error an action ends in. Tests that need a position or a particular
 * error step through NextToken themselves. The parser leaves line counting to its caller, so
 * NewLine has to follow each line feed for lines and columns to be right. The later tests turn to
 * refused delimiters, values of several megabytes and random bytes.
 */
#include "engine/cursor/ImportParser.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// In the expected lists 0 is the end of the text, 1 an unquoted value, 3 a value in apostrophes, 4
// one in double quotes, and 10 and 13 the line ends. A delimiter's type is its own character code.
struct Token {
  int type;
  std::string value;
};

class ImportParserTest : public ::testing::Test {
 protected:
  ImportParserTest() : Parser(nullptr) {
    // The code, context, database and table set here all turn up in the errors the tests check.
    // The delimiter is needed before any SetText, which refuses to work without one.
    Parser.SetErrorCode(err::ImportError);
    Parser.SetContextText("import data");
    Parser.SetDatabaseName("/data/belvane");
    Parser.SetTableName("customer");
    Parser.SetDelimiter(',');
  }

  // Runs the action and answers the engine error it raised.
  static ETarnEngineError Raised(const std::function<void()>& action) {
    // Only engine errors are caught; another exception passes through and fails the test. If
    // nothing is raised, the test is marked as failed and goes on with a blank error.
    try {
      action();
    } catch (const ETarnEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no engine error raised";
    return ETarnEngineError({}, "");
  }

  // Every token of the text, calling NewLine after each line feed.
  std::vector<Token> Tokens(const std::string& text) {
    // Kept in the fixture because the parser is given a bare pointer. The characters stay in place
    // after Tokens returns or throws, when a test may still ask for the current token.
    Text = text;
    Parser.SetText(Text.c_str());
    std::vector<Token> out;
    for (;;) {
      int type = Parser.NextToken();
      out.push_back({type, Parser.GetTokenValue()});
      if (type == TImportParser::ttEndOfText) break;
      // NextToken does not advance the line number by itself. Without this call an error in the
      // second line would be reported in the first.
      if (type == TImportParser::ttLineFeed) Parser.NewLine();
    }
    return out;
  }

  TImportParser Parser;
  std::string Text;
};

void ExpectTokens(const std::vector<Token>& actual,
                  const std::vector<Token>& expected) {
  // Stops here on a length mismatch, because the loop indexes both lists by the length of actual.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].type, expected[i].type) << "token " << i;
    EXPECT_EQ(actual[i].value, expected[i].value) << "token " << i;
  }
}

TEST_F(ImportParserTest, SplitsALineIntoValuesDelimitersAndLineEnds) {
  // The blank before the apostrophe and the one after the closing apostrophe vanish, the comma
  // inside the quotes stays in the value, and the doubled quote becomes one. Carriage return and
  // line feed are two tokens.
  ExpectTokens(Tokens("abc, 'x,y' ,\"a\"\"b\"\r\n"), {{1, "abc"},
                                                       {',', ","},
                                                       {3, "x,y"},
                                                       {',', ","},
                                                       {4, "a\"b"},
                                                       {13, "\r"},
                                                       {10, "\n"},
                                                       {0, ""}});
}

// The type tells which quote a value had, so '' gives a token of type 3 with an empty value, while
// an empty field gives no value token at all.
TEST_F(ImportParserTest, ValueTextRules) {
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  };
  const Case cases[] = {
      // Unquoted values undouble both quote kinds and keep inner and
      // trailing blanks and tabs; only leading blanks are skipped.
      {"it''s,say \"\"hi\"\"", {{1, "it's"}, {',', ","}, {1, "say \"hi\""}, {0, ""}}},
      {"  ab  ,\tc", {{1, "ab  "}, {',', ","}, {1, "\tc"}, {0, ""}}},
      // Quoted values undouble only their own quote.
      {"'say \"\"hi\"\"',\"it''s\"", {{3, "say \"\"hi\"\""}, {',', ","}, {4, "it''s"}, {0, ""}}},
      {"'',\"\"", {{3, ""}, {',', ","}, {4, ""}, {0, ""}}},
      // Text after a closing quote is a value of its own.
      {"'a'b,", {{3, "a"}, {1, "b"}, {',', ","}, {0, ""}}},
      // Empty fields are just delimiters in a row.
      {",,\n", {{',', ","}, {',', ","}, {10, "\n"}, {0, ""}}},
      {"", {{0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectTokens(Tokens(c.text), c.tokens);
  }
}

// Asking again at the end keeps answering the end, so a caller may call NextToken once too often
// without harm.
TEST_F(ImportParserTest, EndOfTextRepeats) {
  Text = "x";
  Parser.SetText(Text.c_str());
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttValue);
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttEndOfText);
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttEndOfText);
  EXPECT_TRUE(Parser.IsTokenType(TImportParser::ttEndOfText));
}

TEST_F(ImportParserTest, LinesAndColumns) {
  Text = "a,bb\r\n  cc,'d'\n";
  Parser.SetText(Text.c_str());
  EXPECT_EQ(Parser.Line(), 1);
  Parser.NextToken();
  EXPECT_EQ(Parser.GetColumn(), 1);
  Parser.NextToken();
  Parser.NextToken();
  EXPECT_EQ(Parser.GetTokenText(), "bb");
  // Columns count from 1 and name the token's first character: a is 1, the comma 2, bb 3.
  EXPECT_EQ(Parser.GetColumn(), 3);
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttCarriageReturn);
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttLineFeed);
  // Also starts the columns afresh: cc is the ninth character of the text but stands in column 3
  // of its line.
  Parser.NewLine();
  EXPECT_EQ(Parser.Line(), 2);
  Parser.NextToken();
  EXPECT_EQ(Parser.GetTokenText(), "cc");
  EXPECT_EQ(Parser.GetColumn(), 3);  // after the two skipped blanks
  Parser.NextToken();
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttApostropheValue);
  // The token's text keeps its quotes, unlike its value.
  EXPECT_EQ(Parser.GetTokenText(), "'d'");
  EXPECT_EQ(Parser.GetColumn(), 6);
}

TEST_F(ImportParserTest, UnterminatedQuoteRaisesTheExpectedCharacterError) {
  struct Case {
    const char* text;
    const char* detail;
    int column;
  };
  // The message shows the token as written, from the opening quote up to the line end, with the
  // doubled apostrophe in 'it''s left double and not taken for the closing one. The column is that
  // of the opening quote: in x,'abc it is 3.
  const Case cases[] = {
      {"1,2\nx,'abc\r\n", "Expected ' but instead found 'abc in import data", 3},
      {"1,2\nx,\"abc", "Expected \" but instead found \"abc in import data", 3},
      {"1,2\n'it''s\n", "Expected ' but instead found 'it''s in import data", 1},
      {"1,2\n'", "Expected ' but instead found ' in import data", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ETarnEngineError e = Raised([&] { Tokens(c.text); });
    EXPECT_EQ(e.ErrorCode, err::ImportError);
    EXPECT_EQ(e.ErrorDetail, c.detail);
    EXPECT_EQ(e.ErrorLine, 2);
    EXPECT_EQ(e.ErrorColumn, c.column);
    EXPECT_EQ(e.ErrorTableName, "customer");
    EXPECT_EQ(e.ErrorDatabaseName, "/data/belvane");
    // The full message puts the error number and the table's name in front of the detail.
    EXPECT_EQ(std::string(e.what()),
              std::string("Tarn Engine Error # 11309 An error occurred during the import into the table 'customer' - ") +
                  c.detail);
  }
}

TEST_F(ImportParserTest, ErrorMessageForms) {
  Text = "1,2x\r";
  Parser.SetText(Text.c_str());
  Parser.NextToken();
  Parser.NextToken();
  Parser.NextToken();
  // The error is about the current token, 2x, which starts in column 3. Raising does not move the
  // parser, so the calls below carry on from the same place.
  ETarnEngineError invalid = Raised([&] { Parser.RaiseInvalidValue(); });
  EXPECT_EQ(invalid.ErrorDetail, "Invalid expression 2x found  in import data");
  EXPECT_EQ(invalid.ErrorColumn, 3);

  ETarnEngineError message = Raised([&] { Parser.RaiseError("Invalid number of fields"); });
  EXPECT_EQ(message.ErrorDetail, "Invalid number of fields in import data");

  // A carriage return must be followed by a line feed.
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttCarriageReturn);
  EXPECT_EQ(Parser.NextToken(), TImportParser::ttEndOfText);
  // At the end of the text the wording is "Missing"; with another token in the way, as b is below,
  // it is "Expected" and names what was found. The line feed stands in the detail as the character
  // itself.
  ETarnEngineError missing = Raised([&] { Parser.RaiseExpectedChar('\n'); });
  EXPECT_EQ(missing.ErrorDetail, "Missing \n in import data");

  Text = "a\rb";
  Parser.SetText(Text.c_str());
  Parser.NextToken();
  Parser.NextToken();
  Parser.NextToken();
  ETarnEngineError expected = Raised([&] { Parser.RaiseExpectedChar('\n'); });
  EXPECT_EQ(expected.ErrorDetail, "Expected \n but instead found b in import data");
}

TEST_F(ImportParserTest, UnusableDelimitersAreRefused) {
  // A delimiter's token type is its character code, so the codes 0, 1, 3, 4, 10 and 13 would be
  // mistaken for other tokens. Blanks and quotes have a meaning of their own in the text.
  const char refused[] = {' ', '\'', '"', '\r', '\n', '\0', '\x01', '\x03', '\x04'};
  for (char d : refused) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(d)));
    ETarnEngineError e = Raised([&] { Parser.SetDelimiter(d); });
    EXPECT_EQ(e.ErrorCode, err::ImportError);
    // rfind with position 0 finds the text only at the very start, so this is a prefix test.
    EXPECT_EQ(e.ErrorDetail.rfind("Invalid delimiter ", 0), 0u) << e.ErrorDetail;
    EXPECT_NE(e.ErrorDetail.find(" in import data"), std::string::npos);
    EXPECT_EQ(Parser.Delimiter(), ',');  // the usable one stays
  }
  ETarnEngineError e = Raised([&] { Parser.SetDelimiter('\r'); });
  EXPECT_EQ(e.ErrorDetail,
            "Invalid delimiter #13 (a delimiter cannot be a blank, a quote, a line end, a zero byte or the "
            "character #1, #3 or #4) in import data");
}

TEST_F(ImportParserTest, TextCannotBeReadWithoutADelimiter) {
  // Has no delimiter yet, which the message reports as #0. The error comes from SetText itself,
  // before a token is asked for.
  TImportParser fresh(nullptr);
  fresh.SetContextText("import data");
  std::string text = "a,b";
  ETarnEngineError e = Raised([&] { fresh.SetText(text.c_str()); });
  EXPECT_EQ(e.ErrorCode, err::ImportError);
  EXPECT_EQ(e.ErrorDetail.rfind("Invalid delimiter #0 ", 0), 0u) << e.ErrorDetail;
}

TEST_F(ImportParserTest, OtherDelimitersWork) {
  struct Case {
    char delimiter;
    const char* text;
  };
  // The literals with \x02 and \xA7 are split because a hex escape takes in all hex digits after
  // it, and the c would become part of it.
  const Case cases[] = {{'\t', "a b\tc"}, {';', "a b;c"}, {'|', "a b|c"}, {'\x02', "a b\x02" "c"}, {'\xA7', "a b\xA7" "c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.delimiter)));
    Parser.SetDelimiter(c.delimiter);
    // Through unsigned char, \xA7 gives 167 even where char is signed; a plain conversion would
    // give -89 there.
    int code = static_cast<unsigned char>(c.delimiter);
    ExpectTokens(Tokens(c.text), {{1, "a b"}, {code, std::string(1, c.delimiter)}, {1, "c"}, {0, ""}});
  }
  // With a tab as delimiter a comma is part of the value.
  Parser.SetDelimiter('\t');
  ExpectTokens(Tokens("1,5\t2"), {{1, "1,5"}, {9, "\t"}, {1, "2"}, {0, ""}});
}

TEST_F(ImportParserTest, HugeValues) {
  const std::string big(4 * 1024 * 1024, 'x');
  ExpectTokens(Tokens(big + ",y"), {{1, big}, {',', ","}, {1, "y"}, {0, ""}});
  ExpectTokens(Tokens("\"" + big + "\""), {{4, big}, {0, ""}});

  // Megabytes of doubled quotes are undoubled in one pass.
  const std::string quotes(4 * 1024 * 1024, '\'');
  const std::string half(2 * 1024 * 1024, '\'');
  // The first and last apostrophe enclose the value. The 4194302 between them make 2097151 pairs,
  // one fewer than half holds.
  ExpectTokens(Tokens(quotes + ",y"), {{3, half.substr(1)}, {',', ","}, {1, "y"}, {0, ""}});
  // The leading x makes the value unquoted, so all the apostrophes pair up into half, and the two
  // double quotes become one.
  ExpectTokens(Tokens("x" + quotes + "\"\"" + ",y"), {{1, "x" + half + "\""}, {',', ","}, {1, "y"}, {0, ""}});

  // An unclosed huge value ends in the error with its text cut to fit.
  ETarnEngineError e = Raised([&] { Tokens("a,\"" + big + "\n"); });
  EXPECT_EQ(e.ErrorCode, err::ImportError);
  EXPECT_LE(e.ErrorDetail.size(), 255u);
  EXPECT_EQ(e.ErrorDetail.rfind("Expected \" but instead found \"xxx", 0), 0u);
  EXPECT_EQ(e.ErrorLine, 1);
  EXPECT_EQ(e.ErrorColumn, 3);
}

TEST_F(ImportParserTest, RandomBytesEndInTokensOrTheQuoteError) {
  // Any bytes: the parser moves forward on every token, stops at the first
  // zero byte, and fails only on a quote left open.
  std::mt19937 random(20261212);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 200, '\0');
    for (char& ch : text) {
      unsigned r = random() % 16;
      // r from 0 to 3 gives a comma, an apostrophe, a double quote or a carriage return; 4 and 5
      // are replaced below by a line feed and an apostrophe. The rest are arbitrary bytes, zero
      // included.
      ch = r < 4 ? ",'\"\r\n "[r % 6] : static_cast<char>(random() % 256);
      if (r == 4) ch = '\n';
      if (r == 5) ch = '\'';
    }
    // The parser gets a C string, so only the bytes before the first zero count.
    std::size_t end = text.find('\0');
    std::size_t length = end == std::string::npos ? text.size() : end;
    try {
      std::vector<Token> tokens = Tokens(text);
      // Each token but the last takes at least one byte, so ",,\n" with its 3 bytes gives at most
      // 4 tokens. More would mean the parser had stood still.
      ASSERT_LE(tokens.size(), length + 1);
      EXPECT_EQ(tokens.back().type, 0);
    } catch (const ETarnEngineError& e) {
      ASSERT_EQ(e.ErrorCode, err::ImportError);
      ASSERT_EQ(e.ErrorDetail.rfind("Expected ", 0), 0u) << e.ErrorDetail;
      // The open token is already the current one when the error is raised, with the type of its
      // quote.
      ASSERT_TRUE(Parser.IsTokenType(TImportParser::ttApostropheValue) ||
                  Parser.IsTokenType(TImportParser::ttQuotedValue));
      // The value of the open token can still be read safely.
      (void)Parser.GetTokenValue();
    }
  }
}

TEST(ImportParser, ParserBeforeAnyTextReadsNothing) {
  TImportParser parser(nullptr);
  // No delimiter is needed as long as no text is set. The line is 0 here and becomes 1 with
  // SetText.
  EXPECT_EQ(parser.NextToken(), TImportParser::ttEndOfText);
  EXPECT_EQ(parser.GetTokenText(), "");
  EXPECT_EQ(parser.GetTokenValue(), "");
  EXPECT_EQ(parser.Line(), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
