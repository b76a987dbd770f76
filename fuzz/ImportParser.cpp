// The tokenizer of delimited import text on any text and delimiter. Every
// token but the end consumes text, so a text of n characters ends within
// n + 1 tokens; columns start at 1; errors are the parser's engine error.
//
// Input: the delimiter's byte, then the text (read up to its first NUL, as
// the import hands it over).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/EngineError.h"
#include "engine/cursor/ImportParser.h"

namespace tarn {
namespace {

void Expect(bool holds) {
  if (!holds) std::abort();
}

// Reads every token, checking what each answers; a malformed value raises
// the parser's error.
void ReadTokens(TImportParser& parser, std::size_t length) {
  std::size_t tokens = 0;
  std::int32_t line = parser.Line();
  for (;;) {
    const std::uint8_t type = parser.NextToken();
    Expect(++tokens <= length + 1);
    const std::string raw = parser.GetTokenText();
    Expect(parser.GetTokenValue().size() <= raw.size());
    Expect(parser.GetColumn() >= 1);
    if (type == TImportParser::ttEndOfText) break;
    if (type == TImportParser::ttLineFeed) {
      parser.NewLine();
      Expect(parser.Line() == ++line);
    }
  }
  Expect(parser.NextToken() == TImportParser::ttEndOfText);
  parser.RaiseInvalidValue();
}

void Tokenize(char delimiter, const char* text, std::size_t length) {
  TImportParser parser(nullptr);
  parser.SetTableName("customer");
  parser.SetContextText("import data");
  try {
    parser.SetDelimiter(delimiter);
  } catch (const ETarnEngineError&) {
    parser.SetDelimiter(',');
  }
  parser.SetText(text);
  try {
    ReadTokens(parser, length);
  } catch (const ETarnEngineError&) {
  }
}

}  // namespace
}  // namespace tarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An exact copy, so that a read past the terminating NUL is caught.
  const std::size_t length = strnlen(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data + 1, length);
  text[length] = '\0';
  tarn::Tokenize(static_cast<char>(data[0]), text.get(), length);
  return 0;
}
