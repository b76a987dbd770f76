// The lexer, token tests, text marks and error builders of TExpressionParser.
#include <algorithm>
#include <string>

#include "engine/expr/ExprText.h"
#include "engine/expr/ExpressionParser.h"

namespace tarn {

namespace {

constexpr std::size_t kMaxMessageLength = 255;

// Bytes 128 to 254 count as letters, so names in national character sets pass without being
// decoded. The cast is needed because a signed char would make those bytes negative.
bool IsNameStart(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@'; }

// Line breaks are blanks too, but zero must not be: AdvanceChar stays put on the terminator, so
// the skipping loop would never end.
bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

bool IsLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }

}  // namespace

TExpressionParser::TExpressionParser(TParserOwner owner) : Owner(owner) {}

TExpressionParser::~TExpressionParser() { ClearText(); }

void TExpressionParser::ClearText() {
  // A size of 0 means there is no text to drop. The mark and the column bases are not reset here;
  // SetText sets them.
  if (FTextSize == 0) return;
  FText.clear();
  FReadPos = 0;
  FTokenStart = 0;
  FTokenType = tt::EndOfText;
  FTokenEnd = 0;
  FStatementStart = NoPos;
  FTextStart = NoPos;
  FPreviousTokenEnd = NoPos;
  FLineStart = 0;
  FLine = 0;
  FTextSize = 0;
}

// Leaves no current token: the type is EndOfText until NextToken is called, so a caller has to
// read one token before it tests any.
void TExpressionParser::SetText(const std::string& text, std::int32_t startLine, std::int32_t startColumn) {
  ClearText();
  // The text ends at its first zero byte, as a zero-terminated copy would.
  FText = text.substr(0, std::min(text.find('\0'), text.size()));
  // The size counts a terminator, so an empty text gives 1 and HasText still answers true; a text
  // of three characters gives 4. The cap keeps the sum within a signed 32-bit integer.
  FTextSize = static_cast<std::int32_t>(std::min<std::size_t>(FText.size(), 0x7FFFFFFE) + 1);
  FReadPos = 0;
  FTokenStart = 0;
  FTokenEnd = 0;
  FLineStart = 0;
  FMark = NoPos;
  FStatementStart = NoPos;
  FTextStart = NoPos;
  FPreviousTokenEnd = NoPos;
  FTokenType = tt::EndOfText;
  FLine = static_cast<std::uint32_t>(startLine);
  FMarkLine = FLine;
  FMarkLineStart = 0;
  // Holds for the first line, until AdvanceChar resets it to 1. With startColumn 5, a token at
  // offset 3 is in column 8.
  FColumnBase = startColumn;
  FMarkColumnBase = startColumn;
  FNesting = 0;
  FTokenCount = 0;
}

// Reading past the end yields zero, so callers may look ahead at pos + 1 without a bounds check.
char TExpressionParser::CharAt(std::size_t pos) const { return pos < FText.size() ? FText[pos] : '\0'; }

std::string TExpressionParser::Slice(std::size_t from, std::size_t to) const {
  if (from == NoPos || to == NoPos || from >= to || from >= FText.size()) return {};
  return FText.substr(from, std::min(to, FText.size()) - from);
}

// A carriage return with its line feed counts as one line break. Stepping over a break by any
// other way would leave FLine and FLineStart behind and spoil the reported positions.
void TExpressionParser::AdvanceChar(std::size_t& pos) {
  const char c = CharAt(pos);
  if (c == '\n' || c == '\r') {
    ++pos;
    if (c == '\r' && CharAt(pos) == '\n') ++pos;
    ++FLine;
    FColumnBase = 1;
    FLineStart = pos;
  } else if (c != '\0') {
    ++pos;
  }
}

void TExpressionParser::SkipBlanksAndComments() {
  // Repeats until a pass skips nothing, since a comment may be followed by blanks or by another
  // comment.
  for (;;) {
    bool skipped = false;
    while (IsBlank(CharAt(FReadPos))) {
      AdvanceChar(FReadPos);
      skipped = true;
    }
    if (CharAt(FReadPos) == '-' && CharAt(FReadPos + 1) == '-') {
      // The comment ends in front of the line break, which the next pass takes through AdvanceChar
      // so that the line is counted.
      FReadPos += 2;
      while (!IsLineEnd(CharAt(FReadPos))) ++FReadPos;
      skipped = true;
    } else if (CharAt(FReadPos) == '/' && CharAt(FReadPos + 1) == '*') {
      FReadPos += 2;
      for (;;) {
        const char c = CharAt(FReadPos);
        if (c == '\0') RaiseExpectedChar('/');
        if (c == '*' && CharAt(FReadPos + 1) == '/') {
          FReadPos += 2;
          break;
        }
        AdvanceChar(FReadPos);
      }
      skipped = true;
    }
    if (!skipped) return;
  }
}

int TExpressionParser::NextToken() {
  // Taken before blanks are skipped, so GetStatementText and GetMarkedText end right after the
  // last consumed token, without the blanks behind it or the current token.
  FPreviousTokenEnd = FReadPos;
  SkipBlanksAndComments();
  FTokenStart = FReadPos;
  std::size_t p = FTokenStart;
  int type;
  const char c = CharAt(p);
  if (IsNameStart(c)) {
    ++p;
    while (IsNameChar(CharAt(p))) ++p;
    type = tt::Identifier;
  } else if (c == '#') {
    ++p;
    while (IsDigit(CharAt(p))) ++p;
    type = tt::CharacterCode;
  } else if (c == '\'' || c == '"') {
    const int quotedType = c == '\'' ? tt::StringLiteral : tt::QuotedName;
    ++p;
    for (;;) {
      const char d = CharAt(p);
      if (IsLineEnd(d)) {
        // The token fields must be set before raising, because the message quotes the text from
        // FTokenStart to FReadPos.
        FReadPos = FTokenEnd = p - 1;
        FTokenType = quotedType;
        RaiseExpectedChar(c);
      }
      if (d == c) {
        // A doubled delimiter is content and does not close the token: 'it''s' is one token. Both
        // characters stay in the token text; GetTokenValue reduces them to one.
        if (CharAt(p + 1) == c) {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
    FTokenEnd = p;
    type = quotedType;
  } else if (c == '[') {
    ++p;
    for (;;) {
      const char d = CharAt(p);
      if (IsLineEnd(d)) {
        FReadPos = FTokenEnd = p - 1;
        FTokenType = tt::BracketedName;
        RaiseExpectedChar(']');
      }
      ++p;
      // There is no escape here: the first closing bracket ends the name.
      if (d == ']') break;
    }
    FTokenEnd = p;
    type = tt::BracketedName;
  } else if (IsDigit(c)) {
    while (IsDigit(CharAt(p))) ++p;
    type = tt::IntegerNumber;
    for (;;) {
      const char d = CharAt(p);
      const char before = CharAt(p - 1);
      // A sign belongs to the number just when it directly follows an E: 2e+3 is one token, 2+3 is
      // three. The shape is not checked, so 1.2.3 also comes out as one FloatNumber.
      const bool exponentSign = (d == '+' || d == '-') && (before == 'E' || before == 'e');
      if (!(IsDigit(d) || d == '.' || d == 'E' || d == 'e' || exponentSign)) break;
      type = tt::FloatNumber;
      ++p;
    }
  } else if (c == '.' && IsDigit(CharAt(p + 1))) {
    // A dot with no digit behind it falls through to the single-character case, which keeps the
    // dot in t.name a token of its own.
    ++p;
    type = tt::FloatNumber;
    for (;;) {
      const char d = CharAt(p);
      const char before = CharAt(p - 1);
      const bool exponentSign = (d == '+' || d == '-') && (before == 'E' || before == 'e');
      if (!(IsDigit(d) || d == 'E' || d == 'e' || exponentSign)) break;
      ++p;
    }
  } else if (c == '\0') {
    // The position stays on the terminator, so further calls keep returning EndOfText.
    type = tt::EndOfText;
  } else {
    // Blanks are gone by now, so the code is above 32 and cannot collide with the named types 0 to
    // 7.
    type = static_cast<unsigned char>(c);
    ++p;
  }
  FReadPos = p;
  FTokenType = type;
  return type;
}

std::string TExpressionParser::GetText() const { return FText; }

std::int32_t TExpressionParser::GetColumn() const {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(FTokenStart) - static_cast<std::int64_t>(FLineStart)) +
         FColumnBase;
}

std::int32_t TExpressionParser::GetMarkColumn() const {
  if (FMark == NoPos) return FMarkColumnBase;
  // The column base in force when the mark was set: a line break read since
  // then must not shift the marked token's column.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(FMark) - static_cast<std::int64_t>(FMarkLineStart)) +
         FMarkColumnBase;
}

// Copies the line data along with the position, because later NextToken calls move FLine,
// FLineStart and FColumnBase while the mark must keep its own line and column.
void TExpressionParser::MarkToken() {
  FMark = FTokenStart;
  FMarkLine = FLine;
  FMarkLineStart = FLineStart;
  FMarkColumnBase = FColumnBase;
}

void TExpressionParser::MarkStatementStart() { FStatementStart = FTokenStart; }

void TExpressionParser::MarkTextStart() { FTextStart = FTokenStart; }

std::string TExpressionParser::GetTokenText() const { return Slice(FTokenStart, FReadPos); }

std::string TExpressionParser::GetMarkedTokenText() const { return Slice(FMark, FReadPos); }

std::string TExpressionParser::GetTokenValue() const {
  std::string raw;
  if (FTokenType == tt::BracketedName || FTokenType == tt::StringLiteral || FTokenType == tt::QuotedName) {
    // A delimited token needs at least its two delimiters before the inner part can be cut out;
    // anything shorter has an empty value.
    raw = FTokenEnd >= FTokenStart + 2 ? Slice(FTokenStart + 1, FTokenEnd - 1) : std::string();
  } else {
    raw = GetTokenText();
  }
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Doubled apostrophes shrink to one in every token type, doubled double quotes in all but
    // string literals, where they are plain content.
    const bool doubled = i + 1 < raw.size() && raw[i + 1] == c &&
                         (c == '\'' || (c == '"' && FTokenType != tt::StringLiteral));
    value += c;
    if (doubled) ++i;
  }
  return value;
}

bool TExpressionParser::IsNameToken() const {
  return FTokenType == tt::Identifier || FTokenType == tt::BracketedName || FTokenType == tt::QuotedName;
}

bool TExpressionParser::IsStringToken() const { return FTokenType == tt::StringLiteral; }

// Delimited names never match, so a column called [order] or "order" is not taken for a keyword.
bool TExpressionParser::IsKeyword(std::string_view word) const {
  return FTokenType == tt::Identifier && SameTextIgnoringCase(GetTokenText(), word);
}

void TExpressionParser::CheckTokenType(char c) {
  if (!IsTokenType(static_cast<unsigned char>(c))) RaiseExpectedChar(c);
}

void TExpressionParser::CheckKeyword(std::string_view word) {
  if (!IsKeyword(word)) RaiseExpected(std::string(word), false);
}

bool TExpressionParser::SkipTokenType(int type) {
  if (!IsTokenType(type)) return false;
  NextToken();
  return true;
}

// Returns the type of the token after the expected one, which has then become the current token.
int TExpressionParser::ExpectTokenType(char c) {
  CheckTokenType(c);
  return NextToken();
}

// The text runs from the mark through the current token, so MarkToken must be called at the
// construct's first token; with no mark set the text is empty.
TExpTokenPtr TExpressionParser::CreateToken() {
  NoteTokens(1);
  auto token = std::make_unique<TExpToken>();
  token->Text = GetMarkedTokenText();
  token->Line = static_cast<std::int32_t>(FMarkLine);
  token->Column = GetMarkColumn();
  token->Owner = CurrentQuery;
  return token;
}

std::string TExpressionParser::GetStatementText() const { return Slice(FStatementStart, FPreviousTokenEnd); }

std::string TExpressionParser::GetMarkedText() const {
  std::string text = Slice(FTextStart, FPreviousTokenEnd);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
  return text;
}

// GetColumn can fall below 1: in an unclosed block comment over several lines, FLineStart has
// already moved past FTokenStart when the error is raised.
std::int32_t TExpressionParser::ErrorColumn(std::int32_t column) const { return std::max<std::int32_t>(column, 1); }

void TExpressionParser::RaiseParseError(const std::string& message, std::int32_t line, std::int32_t column) {
  RaiseError(ErrorCode, {.Database = DatabaseName,
                         .Table = TableName,
                         .Message = message.substr(0, kMaxMessageLength),
                         .Line = line,
                         .Column = ErrorColumn(column)});
}

void TExpressionParser::RaiseExpectedChar(char c) {
  const char atStart = CharAt(FTokenStart);
  std::string message;
  if (IsLineEnd(atStart)) {
    message = std::string("Missing ") + c + " in " + ContextText;
  } else {
    message = std::string("Expected ") + c + " but instead found " + GetTokenText() + " in " + ContextText;
  }
  RaiseParseError(message, static_cast<std::int32_t>(FLine), GetColumn());
}

void TExpressionParser::RaiseExpected(const std::string& what, bool atMark) {
  const std::int32_t line = static_cast<std::int32_t>(atMark ? FMarkLine : FLine);
  const std::int32_t column = atMark ? GetMarkColumn() : GetColumn();
  const std::string found = atMark ? GetMarkedTokenText() : GetTokenText();
  std::string message;
  // The current token decides between the two wordings even when the position and the found text
  // come from the mark.
  if (CharAt(FTokenStart) == '\0') {
    message = "Missing " + what + " in " + ContextText;
  } else {
    message = "Expected " + what + " but instead found " + found + " in " + ContextText;
  }
  RaiseParseError(message, line, column);
}

void TExpressionParser::RaiseInvalidExpression(bool atMark) {
  const std::int32_t line = static_cast<std::int32_t>(atMark ? FMarkLine : FLine);
  const std::int32_t column = atMark ? GetMarkColumn() : GetColumn();
  const std::string found = atMark ? GetMarkedTokenText() : GetTokenText();
  RaiseParseError("Invalid expression " + found + " found " + " in " + ContextText, line, column);
}

}  // namespace tarn
