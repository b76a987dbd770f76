/*
 * Scans zero-terminated text by moving one read pointer forward, and copies nothing until a
 * token's text is asked for. SetDelimiter comes first, then SetText, then NextToken in a loop. The
 * token getters and the error methods describe the last token through shared pointers, so their
 * answers change with each call. Line ends come back as tokens of their own, and counting them is
 * left to the caller through NewLine.
 */
#include "engine/cursor/ImportParser.h"

#include <cstdio>
#include <limits>

namespace tarn {
namespace {

constexpr std::size_t kShortStringLength = 255;

std::string Cut(const std::string& text) {
  return text.size() <= kShortStringLength ? text : text.substr(0, kShortStringLength);
}

inline std::uint8_t Byte(const char* p) { return static_cast<std::uint8_t>(*p); }

inline bool IsLineEndOrEnd(std::uint8_t c) { return c == 0 || c == '\n' || c == '\r'; }

// Text with every doubled Quote made single, in one pass: a value of
// megabytes of quotes must not take quadratic time.
void Undouble(std::string& text, char quote) {
  // The write position never passes the read position, so the text is rewritten in place. Quotes
  // pair from the left: three in a row become two, and so do four.
  std::string::size_type out = 0;
  for (std::string::size_type in = 0; in < text.size(); ++in) {
    text[out++] = text[in];
    if (text[in] == quote && in + 1 < text.size() && text[in + 1] == quote) ++in;
  }
  text.resize(out);
}

}  // namespace

TImportParser::TImportParser(TDataCursor* Cursor) : FCursor(Cursor) {}

TImportParser::~TImportParser() {
  FTextStart = FReadPos = FTokenStart = FTokenEnd = FLineStart = nullptr;
}

bool TImportParser::IsUsableDelimiter(std::uint8_t Delimiter) {
  switch (Delimiter) {
    case 0:
    case ttValue:
    case ttApostropheValue:
    case ttQuotedValue:
    case '\n':
    case '\r':
    case ' ':
    case '\'':
    case '"':
      return false;
    default:
      return true;
  }
}

void TImportParser::RaiseBadDelimiter(std::uint8_t Delimiter) const {
  std::string shown;
  if (Delimiter > ' ' && Delimiter != 0x7F) {
    shown = std::string("'") + static_cast<char>(Delimiter) + "'";
  } else {
    shown = "#" + std::to_string(Delimiter);
  }
  RaiseError("Invalid delimiter " + shown +
             " (a delimiter cannot be a blank, a quote, a line end, a zero byte or the character #1, #3 or #4)");
}

void TImportParser::SetDelimiter(char Delimiter) {
  const auto code = static_cast<std::uint8_t>(Delimiter);
  if (!IsUsableDelimiter(code)) RaiseBadDelimiter(code);
  FDelimiter = code;
}

void TImportParser::SetDatabaseName(const std::string& Name) { FDatabaseName = Cut(Name); }
void TImportParser::SetTableName(const std::string& Name) { FTableName = Cut(Name); }
void TImportParser::SetContextText(const std::string& Text) { FContextText = Cut(Text); }

void TImportParser::SetText(const char* Text, std::int32_t FirstLine) {
  // FDelimiter starts as 0, which is refused, so a parser whose delimiter was never set stops
  // here.
  if (!IsUsableDelimiter(FDelimiter)) RaiseBadDelimiter(FDelimiter);
  FTextStart = FReadPos = FTokenStart = FTokenEnd = FLineStart = Text;
  FTokenType = ttEndOfText;
  FTokenClosed = false;
  FLine = FirstLine < 1 ? 1 : FirstLine;
}

void TImportParser::ReadQuoted(char Quote, std::uint8_t Type) {
  const char* p = FReadPos + 1;
  for (;;) {
    if (IsLineEndOrEnd(Byte(p))) {
      // Left open: the token runs up to the line end, which is not read.
      FReadPos = FTokenEnd = p;
      // The token's state is set before the raise, because the message takes the token's text up
      // to FReadPos.
      FTokenType = Type;
      FTokenClosed = false;
      RaiseExpectedChar(Quote);
    }
    if (*p == Quote) {
      // As *p is a quote, p[1] is at most the terminating zero. In 'it''s' the inner pair is
      // stepped over and the scan ends after the last quote.
      if (p[1] == Quote) {
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    ++p;
  }
  FReadPos = FTokenEnd = p;
  FTokenClosed = true;
  FTokenType = Type;
}

std::uint8_t TImportParser::NextToken() {
  if (FReadPos == nullptr) {
    FTokenType = ttEndOfText;
    return FTokenType;
  }
  while (*FReadPos == ' ') ++FReadPos;
  FTokenStart = FReadPos;
  FTokenEnd = FReadPos;
  FTokenClosed = false;
  const std::uint8_t c = Byte(FReadPos);
  if (c == '\'') {
    ReadQuoted('\'', ttApostropheValue);
  } else if (c == '"') {
    ReadQuoted('"', ttQuotedValue);
  } else if (IsLineEndOrEnd(c) || c == FDelimiter) {
    // The terminating zero is not stepped over, so the next call finds it again. CR LF yields two
    // tokens, 13 and then 10.
    if (c != 0) ++FReadPos;
    FTokenType = c;
  } else {
    // Only a delimiter or a line end stops an unquoted value, so quotes inside it and blanks after
    // it belong to it.
    const char* p = FReadPos;
    while (!IsLineEndOrEnd(Byte(p)) && Byte(p) != FDelimiter) ++p;
    FReadPos = p;
    FTokenType = ttValue;
  }
  return FTokenType;
}

void TImportParser::NewLine() {
  if (FLine < std::numeric_limits<std::int32_t>::max()) ++FLine;
  // The read position is the start of the new line only once the line end has been read; an
  // earlier call would shift the columns.
  FLineStart = FReadPos;
}

std::string TImportParser::GetTokenText() const {
  if (FTokenStart == nullptr || FReadPos <= FTokenStart) return std::string();
  return std::string(FTokenStart, FReadPos);
}

std::string TImportParser::GetTokenValue() const {
  std::string value;
  if (FTokenType == ttApostropheValue || FTokenType == ttQuotedValue) {
    const char* from = FTokenStart + 1;
    // A closed token gives up its last quote: for '' both pointers meet and the value is empty.
    const char* to = FTokenClosed ? FTokenEnd - 1 : FTokenEnd;
    if (to > from) value.assign(from, to);
  } else {
    value = GetTokenText();
  }
  if (FTokenType == ttApostropheValue) {
    Undouble(value, '\'');
  } else if (FTokenType == ttQuotedValue) {
    Undouble(value, '"');
  } else {
    Undouble(value, '\'');
    Undouble(value, '"');
  }
  return value;
}

std::int32_t TImportParser::GetColumn() const {
  // With no text set both pointers are null and the column is 1. Just after NewLine the token is
  // still the line end, one before the new line start, which gives 0.
  const std::ptrdiff_t column = FTokenStart - FLineStart + 1;
  if (column > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (column < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(column);
}

void TImportParser::RaiseExpectedChar(char Expected) const {
  const std::uint8_t first = FTokenStart == nullptr ? 0 : Byte(FTokenStart);
  if (IsLineEndOrEnd(first)) RaiseError(std::string("Missing ") + Expected);
  RaiseError(std::string("Expected ") + Expected + " but instead found " + GetTokenText());
}

void TImportParser::RaiseInvalidValue() const {
  RaiseError("Invalid expression " + GetTokenText() + " found ");
}

void TImportParser::RaiseError(const std::string& Message) const {
  // The cut comes after the joining, so an overlong message loses the end of its context first.
  tarn::RaiseError(FErrorCode, {.Database = FDatabaseName,
                                .Table = FTableName,
                                .Message = Cut(Message + " in " + FContextText),
                                .Line = FLine,
                                .Column = GetColumn()});
}

}  // namespace tarn
