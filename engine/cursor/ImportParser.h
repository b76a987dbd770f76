// The tokenizer of delimited import text: splits a zero-terminated text, in
// place, into values, delimiters and line ends, keeping the line and column
// of each token for the import's error messages.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/EngineError.h"

namespace tarn {

class TDataCursor;

class TImportParser {
 public:
  // Token types. A delimiter token's type is the delimiter's character code.
  static constexpr std::uint8_t ttEndOfText = 0;
  static constexpr std::uint8_t ttValue = 1;
  static constexpr std::uint8_t ttApostropheValue = 3;
  static constexpr std::uint8_t ttQuotedValue = 4;
  static constexpr std::uint8_t ttLineFeed = 10;
  static constexpr std::uint8_t ttCarriageReturn = 13;

  explicit TImportParser(TDataCursor* Cursor);
  virtual ~TImportParser();
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  TDataCursor* Cursor() const { return FCursor; }

  // A delimiter must be told apart from blanks (skipped), quotes, line ends,
  // the end of the text and the codes of the other token types, so blank,
  // apostrophe, double quote, CR, LF, NUL and the codes 1, 3 and 4 are
  // refused with the parser's error. SetText refuses to start without a
  // usable delimiter.
  void SetDelimiter(char Delimiter);
  char Delimiter() const { return static_cast<char>(FDelimiter); }

  // The error code of every error raised (11309, the import's, until set)
  // and the names and context text the messages carry; texts are cut to 255.
  void SetErrorCode(TEngineErrorCode Code) { FErrorCode = Code; }
  TEngineErrorCode ErrorCode() const { return FErrorCode; }
  void SetDatabaseName(const std::string& Name);
  void SetTableName(const std::string& Name);
  void SetContextText(const std::string& Text);
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& TableName() const { return FTableName; }
  const std::string& ContextText() const { return FContextText; }

  // Starts on Text, which must be zero-terminated and stay alive while the
  // parser reads it; it is never changed or freed. No token yet; the first
  // line is counted as FirstLine, so that a text read in pieces keeps the
  // line numbers of the whole.
  void SetText(const char* Text, std::int32_t FirstLine = 1);

  // Reads the next token and answers its type. At the end of the text every
  // further call answers ttEndOfText again.
  std::uint8_t NextToken();
  bool IsTokenType(std::uint8_t Type) const { return FTokenType == Type; }
  std::uint8_t TokenType() const { return FTokenType; }

  // The caller calls this after consuming a line end.
  void NewLine();
  std::int32_t Line() const { return FLine; }

  // The raw text of the current token, quotes included.
  std::string GetTokenText() const;
  // The value of the current token: quotes removed and doubled quotes made
  // single (in an unquoted value both kinds are undoubled).
  std::string GetTokenValue() const;
  // Column of the current token, 1 for the first character of its line.
  std::int32_t GetColumn() const;

  [[noreturn]] void RaiseExpectedChar(char Expected) const;
  [[noreturn]] void RaiseInvalidValue() const;
  [[noreturn]] void RaiseError(const std::string& Message) const;

 private:
  static bool IsUsableDelimiter(std::uint8_t Delimiter);
  [[noreturn]] void RaiseBadDelimiter(std::uint8_t Delimiter) const;
  void ReadQuoted(char Quote, std::uint8_t Type);

  TDataCursor* FCursor;
  std::uint8_t FDelimiter = 0;
  TEngineErrorCode FErrorCode = err::ImportError;
  std::string FDatabaseName;
  std::string FTableName;
  std::string FContextText;
  const char* FTextStart = nullptr;
  const char* FReadPos = nullptr;
  const char* FTokenStart = nullptr;
  std::uint8_t FTokenType = ttEndOfText;
  // For a quoted value the position after its closing quote; for one left
  // open by a line end or the end of the text, the position of that end.
  const char* FTokenEnd = nullptr;
  bool FTokenClosed = false;
  std::int32_t FLine = 0;
  const char* FLineStart = nullptr;
};

}  // namespace tarn
