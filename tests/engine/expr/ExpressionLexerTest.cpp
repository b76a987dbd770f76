/*
 * Checks how the expression parser splits text into tokens, before any grammar is applied. Most
 * tests set a text with a starting line and column, call NextToken until the end, and compare the
 * type and value of each token. Others look at the state that moves along with the current token:
 * its position, the marks set on it and the source text between a mark and that token. Error tests
 * capture what is raised and compare its message and position.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ParserTestSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Capture;
using testing::SetUpFilterParser;

// Collects type and value pairs up to the end of the text, which is not in the list itself. A
// lexical error is not caught here and reaches the caller.
std::vector<std::pair<int, std::string>> Lex(const std::string& text) {
  TExpressionParser parser;
  SetUpFilterParser(parser);
  parser.SetText(text, 1, 1);
  std::vector<std::pair<int, std::string>> tokens;
  while (parser.NextToken() != tt::EndOfText) tokens.emplace_back(parser.GetTokenType(), parser.GetTokenValue());
  return tokens;
}

using Tokens = std::vector<std::pair<int, std::string>>;

TEST(ExpressionLexer, NamesAndNumbers) {
  EXPECT_EQ(Lex("abc$1!x"), (Tokens{{tt::Identifier, "abc$1!x"}}));
  EXPECT_EQ(Lex("1abc"), (Tokens{{tt::IntegerNumber, "1"}, {tt::Identifier, "abc"}}));
  EXPECT_EQ(Lex("\xE9t\xE9"), (Tokens{{tt::Identifier, "\xE9t\xE9"}}));
  // A character that starts no other token is returned alone, with its code as the type. The code
  // is unsigned, so 0xFF comes out as 255 and not as -1.
  EXPECT_EQ(Lex("\xFFx"), (Tokens{{0xFF, "\xFF"}, {tt::Identifier, "x"}}));
  EXPECT_EQ(Lex("12 1.5 1e5 1.5E-3"), (Tokens{{tt::IntegerNumber, "12"},
                                              {tt::FloatNumber, "1.5"},
                                              {tt::FloatNumber, "1e5"},
                                              {tt::FloatNumber, "1.5E-3"}}));
  EXPECT_EQ(Lex("1-2"), (Tokens{{tt::IntegerNumber, "1"}, {'-', "-"}, {tt::IntegerNumber, "2"}}));
  // The lexer gathers the characters of a number without checking its form, so "1.2.3" and "1e"
  // each come out as one float token.
  EXPECT_EQ(Lex("1.2.3 1e"), (Tokens{{tt::FloatNumber, "1.2.3"}, {tt::FloatNumber, "1e"}}));
  EXPECT_EQ(Lex(".5 .x"), (Tokens{{tt::FloatNumber, ".5"}, {'.', "."}, {tt::Identifier, "x"}}));
  // A number that starts with a point ends at the next point, unlike "1.2.3" above.
  EXPECT_EQ(Lex(".5.5"), (Tokens{{tt::FloatNumber, ".5"}, {tt::FloatNumber, ".5"}}));
}

TEST(ExpressionLexer, QuotedTokensAndCharacterCodes) {
  EXPECT_EQ(Lex("'it''s'"), (Tokens{{tt::StringLiteral, "it's"}}));
  // Only the quote that encloses the token is undoubled; double quotes inside a single-quoted text
  // stay as written.
  EXPECT_EQ(Lex("'say \"\"hi\"\"'"), (Tokens{{tt::StringLiteral, "say \"\"hi\"\""}}));
  EXPECT_EQ(Lex("\"a\"\"b\""), (Tokens{{tt::QuotedName, "a\"b"}}));
  // Brackets know no doubling: the first ] ends the name and the rest is read as further tokens.
  EXPECT_EQ(Lex("[a]]b]"), (Tokens{{tt::BracketedName, "a"}, {']', "]"}, {tt::Identifier, "b"}, {']', "]"}}));
  EXPECT_EQ(Lex("#65 #"), (Tokens{{tt::CharacterCode, "#65"}, {tt::CharacterCode, "#"}}));
  // Two-character operators are not joined here, so <> arrives as two tokens.
  EXPECT_EQ(Lex("<>|?;"), (Tokens{{'<', "<"}, {'>', ">"}, {'|', "|"}, {'?', "?"}, {';', ";"}}));
}

TEST(ExpressionLexer, CommentsAndLinesAndColumns) {
  TExpressionParser parser;
  SetUpFilterParser(parser);
  // The starting column applies to the first line only: x is at 10, but y, after two spaces on the
  // next line, is at 3. The pair \r\n counts as one line break, and the break inside the comment
  // counts as well.
  parser.SetText("x -- the rest\r\n  y /* a\n block */ z", 3, 10);
  parser.NextToken();
  EXPECT_EQ(parser.GetTokenValue(), "x");
  EXPECT_EQ(parser.GetLine(), 3);
  EXPECT_EQ(parser.GetColumn(), 10);
  parser.NextToken();
  EXPECT_EQ(parser.GetTokenValue(), "y");
  EXPECT_EQ(parser.GetLine(), 4);
  EXPECT_EQ(parser.GetColumn(), 3);
  parser.NextToken();
  EXPECT_EQ(parser.GetTokenValue(), "z");
  EXPECT_EQ(parser.GetLine(), 5);
  EXPECT_EQ(parser.GetColumn(), 11);
  EXPECT_EQ(parser.NextToken(), tt::EndOfText);
  EXPECT_EQ(parser.NextToken(), tt::EndOfText) << "the end of the text stays the end";
}

TEST(ExpressionLexer, KeywordsAreBareIdentifiersOnly) {
  for (const char* text : {"select", "SeLeCt"}) {
    TExpressionParser parser;
    parser.SetText(text, 1, 1);
    parser.NextToken();
    EXPECT_TRUE(parser.IsKeyword("SELECT")) << text;
  }
  // Brackets or quotes turn a reserved word into an ordinary name, and "selected" shows that the
  // whole word must match.
  for (const char* text : {"[select]", "\"select\"", "selected"}) {
    TExpressionParser parser;
    parser.SetText(text, 1, 1);
    parser.NextToken();
    EXPECT_FALSE(parser.IsKeyword("SELECT")) << text;
    EXPECT_TRUE(parser.IsNameToken()) << text;
  }
}

TEST(ExpressionLexer, LexicalErrorsNameTheMissingCharacter) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  };
  // A line break ends an unclosed quoted text, so the fourth case fails although a quote follows
  // on the next line. Quoted tokens are reported at their opening character, open comments at the
  // start of the text.
  const Case cases[] = {
      {"Name = 'abc", "Expected ' but instead found 'ab in filter expression", 8},
      {"Name = \"abc", "Expected \" but instead found \"ab in filter expression", 8},
      {"[Name = 1", "Expected ] but instead found [Name =  in filter expression", 1},
      {"Name = 'abc\nx'", "Expected ' but instead found 'ab in filter expression", 8},
      {"Name /* open", "Expected / but instead found Name /* open in filter expression", 1},
      {"/*", "Expected / but instead found /* in filter expression", 1},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    SetUpFilterParser(parser);
    parser.SetText(c.text, 1, 1);
    testing::TRaised raised = Capture([&] {
      // Reads on until the lexer raises its error, which Capture records.
      while (parser.NextToken() != tt::EndOfText) {
      }
    });
    EXPECT_EQ(raised.Code, err::FilterError) << c.text;
    EXPECT_EQ(raised.Message, c.message) << c.text;
    EXPECT_EQ(raised.Line, 1) << c.text;
    EXPECT_EQ(raised.Column, c.column) << c.text;
  }
}

TEST(ExpressionLexer, ExpectAtTheEndReportsWhatIsMissing) {
  TExpressionParser parser;
  SetUpFilterParser(parser);
  parser.SetText("(a", 1, 1);
  parser.NextToken();
  parser.NextToken();
  // The third call moves past "(" and "a" to the end of the text. The error is therefore reported
  // at column 3, just behind the last character.
  parser.NextToken();
  testing::TRaised raised = Capture([&] { parser.ExpectTokenType(')'); });
  EXPECT_EQ(raised.What, "Tarn Engine Error # 10051 Filter error for the table 'customer' - Missing ) in filter "
                         "expression at line 1, column 3");
}

TEST(ExpressionLexer, MarkedTextAndStatementText) {
  TExpressionParser parser;
  parser.SetText("SELECT a,\r\nb\nFROM t", 1, 1);
  parser.NextToken();
  parser.MarkStatementStart();
  parser.NextToken();
  // The mark is set while a is the current token, so the marked text starts with a and ends before
  // FROM.
  parser.MarkTextStart();
  while (!parser.IsKeyword("FROM")) parser.NextToken();
  // The marked text leaves out the line break between its tokens, while the statement text keeps
  // it as written. Neither includes the break before FROM.
  EXPECT_EQ(parser.GetMarkedText(), "a,b");
  EXPECT_EQ(parser.GetStatementText(), "SELECT a,\r\nb");
  EXPECT_EQ(parser.GetText(), "SELECT a,\r\nb\nFROM t");
}

TEST(ExpressionLexer, MarkColumnKeepsTheColumnBaseOfItsLine) {
  TExpressionParser parser;
  parser.SetText("abc\ndef", 2, 10);
  parser.NextToken();
  // The mark must keep its own column. The next token is on a new line, where counting starts
  // again at 1, while the marked one stays at 10.
  parser.MarkToken();
  parser.NextToken();
  EXPECT_EQ(parser.GetColumn(), 1);
  EXPECT_EQ(parser.GetMarkColumn(), 10);
  TExpTokenPtr token = parser.CreateToken();
  EXPECT_EQ(token->Line, 2);
  EXPECT_EQ(token->Column, 10);
  // The new token takes its position from the mark, and its text runs from there through the
  // current token, line break included.
  EXPECT_EQ(token->Text, "abc\ndef");
}

TEST(ExpressionLexer, TextEndsAtAZeroByte) {
  // The explicit length of 3 is needed to get the zero byte and the b into the string; otherwise
  // it would end at "a" before the lexer saw it.
  EXPECT_EQ(Lex(std::string("a\0b", 3)), (Tokens{{tt::Identifier, "a"}}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
