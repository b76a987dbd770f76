// TExpressionParser: the lexer of the engine's expression language and SQL
// dialect, its token tests, text marks and parse errors, and the recursive
// descent grammar that turns an expression into a TExpToken tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "engine/base/EngineError.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/ExprServices.h"

namespace tarn {

// Token types returned by the lexer; any other value is a single character
// whose code is the type.
namespace tt {
constexpr int EndOfText = 0;
constexpr int Identifier = 1;
constexpr int BracketedName = 2;
constexpr int StringLiteral = 3;
constexpr int QuotedName = 4;
constexpr int CharacterCode = 5;
constexpr int IntegerNumber = 6;
constexpr int FloatNumber = 7;
}  // namespace tt

// Parse flags: what an expression may contain.
namespace pf {
constexpr std::uint8_t Aggregates = 1;
constexpr std::uint8_t Star = 2;
constexpr std::uint8_t Predicates = 4;
constexpr std::uint8_t Parameters = 8;
constexpr std::uint8_t SubQueries = 16;
constexpr std::uint8_t QualifiedNames = 32;
}  // namespace pf

// Whether ParseDataType must find a type name or may find none.
enum class TDataTypeName { Required, Optional };

// The object that created a parser: nothing, an SQL statement or a cursor.
using TParserOwner = std::variant<std::monostate, IExprStatement*, TDataCursor*>;

class TExpressionParser {
 public:
  // How many levels of real nesting an expression may have: brackets,
  // function calls, unary operators and IN sub-queries each open one level.
  // A level costs the parser about eight stack frames (a bracket passes
  // through every precedence level) and each later walk of the tree (type
  // checker, evaluator, preparation, text) one or two, so 256 levels stay
  // far inside a thread's stack; deeper texts raise "Expression nested too
  // deeply". The links of an operator chain (a OR b OR c, a + b + c) are no
  // nesting: they are parsed and walked in loops, so a chain may be as long
  // as the token limit allows.
  static constexpr int MaxNestingDepth = 256;
  // How many tokens one expression may make; larger texts raise "Expression
  // too large" instead of exhausting memory. Every token holds its own value
  // buffer, so this also bounds an expression's memory.
  static constexpr std::size_t MaxExpressionTokens = 100000;

  explicit TExpressionParser(TParserOwner owner = {});
  virtual ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TParserOwner Owner;
  TEngineErrorCode ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string ContextText;
  TExprOwner CurrentQuery;
  // The engine's custom functions; nil when there are none.
  const ICustomFunctionCatalog* CustomFunctions = nullptr;
  // The extension of table data files, dropped from column qualifiers.
  std::string TableExtension = ".dat";

  // Text cursor.
  void ClearText();
  void SetText(const std::string& text, std::int32_t startLine, std::int32_t startColumn);
  bool HasText() const { return FTextSize != 0; }
  int NextToken();
  std::string GetText() const;
  std::int32_t GetLine() const { return static_cast<std::int32_t>(FLine); }
  std::int32_t GetColumn() const;
  std::int32_t GetMarkColumn() const;
  void MarkToken();
  void MarkStatementStart();
  // Where the statement text starts. A statement parsed inside another one
  // (an SQL sub-query) marks its own start; it gives the outer start back
  // when it is done.
  std::size_t GetStatementStart() const { return FStatementStart; }
  void SetStatementStart(std::size_t position) { FStatementStart = position; }
  void MarkTextStart();
  std::string GetTokenText() const;
  std::string GetMarkedTokenText() const;
  std::string GetTokenValue() const;
  int GetTokenType() const { return FTokenType; }

  // Token tests.
  bool IsNameToken() const;
  bool IsStringToken() const;
  bool IsKeyword(std::string_view word) const;
  bool IsTokenType(int type) const { return FTokenType == type; }
  void CheckTokenType(char c);
  void CheckKeyword(std::string_view word);
  bool SkipTokenType(int type);
  int ExpectTokenType(char c);

  TExpTokenPtr CreateToken();
  std::string GetStatementText() const;
  std::string GetMarkedText() const;

  // Parse errors.
  [[noreturn]] void RaiseExpectedChar(char c);
  [[noreturn]] void RaiseExpected(const std::string& what, bool atMark);
  [[noreturn]] void RaiseInvalidExpression(bool atMark);

  // Grammar.
  TExpTokenPtr ParseExpression(std::uint8_t flags);
  TExpTokenPtr ParseAdditive(std::uint8_t flags);
  TExpTokenPtr ParsePrimary(std::uint8_t flags);
  bool ParseDataType(TExpToken& target, std::uint8_t flags, TDataTypeName requirement);
  void CheckNotStar(const TExpToken& token);

 private:
  static constexpr std::size_t NoPos = static_cast<std::size_t>(-1);

  class TNestingGuard;
  class TEntryGuard;

  char CharAt(std::size_t pos) const;
  void AdvanceChar(std::size_t& pos);
  void SkipBlanksAndComments();
  std::string Slice(std::size_t from, std::size_t to) const;
  std::int32_t ErrorColumn(std::int32_t column) const;
  [[noreturn]] void RaiseParseError(const std::string& message, std::int32_t line, std::int32_t column);

  TExpTokenPtr ParseOr(std::uint8_t flags);
  TExpTokenPtr AdditiveLevel(std::uint8_t flags);
  TExpTokenPtr PrimaryLevel(std::uint8_t flags);
  bool DataTypeName(TExpToken& target, std::uint8_t flags, TDataTypeName requirement);
  void NoteTokens(std::size_t count);
  TExpTokenPtr ParseAnd(std::uint8_t flags);
  TExpTokenPtr ParseNot(std::uint8_t flags);
  TExpTokenPtr ParseComparison(std::uint8_t flags);
  TExpTokenPtr ParseMultiplicative(std::uint8_t flags);
  TExpTokenPtr ParseSign(std::uint8_t flags);
  TExpTokenPtr ParseColumnReference(std::uint8_t flags);
  TExpTokenPtr ParseIdentifier(std::uint8_t flags);
  TExpTokenPtr ParseCustomFunction(const TCustomFunctionDecl& declaration, std::uint8_t flags);
  TExpTokenPtr ParseCase(std::uint8_t flags);
  void ParsePredicateTail(TExpToken& token, std::uint8_t flags, bool negated);
  void ParseInList(TExpToken& token, std::uint8_t flags, bool negated);
  void ParseSubQuery(TExpToken& token, std::uint8_t flags, bool negated);
  TExpTokenPtr MakeBinary(TExpTokenPtr left, TTokenKind kind, TOpcode opcode);
  void ExpectSeparator(std::string_view keyword, const std::string& what);
  TExpTokenPtr MakeConstant();
  std::string ReduceTableName(const std::string& qualifier) const;

  std::string FText;  // zero-terminated through c_str()
  std::int32_t FTextSize = 0;
  std::size_t FReadPos = 0;
  std::size_t FTokenStart = 0;
  std::size_t FMark = NoPos;
  int FTokenType = tt::EndOfText;
  std::size_t FTokenEnd = 0;
  std::size_t FStatementStart = NoPos;
  std::size_t FTextStart = NoPos;
  std::size_t FPreviousTokenEnd = NoPos;
  std::uint32_t FLine = 0;
  std::size_t FLineStart = 0;
  std::uint32_t FMarkLine = 0;
  std::size_t FMarkLineStart = 0;
  std::int32_t FColumnBase = 1;
  std::int32_t FMarkColumnBase = 1;
  int FNesting = 0;
  int FEntryDepth = 0;
  std::size_t FTokenCount = 0;
};

}  // namespace tarn
