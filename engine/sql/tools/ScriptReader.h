// TScriptReader: cuts the SQL runner's script into statements. A statement
// ends with a ";" that is the last non-blank character of a line; the ";"
// is not part of its text. Lines that hold only blanks before a statement
// are passed over, so a statement's line is that of its first word and the
// engine reports positions within the whole script. Text after the last
// ";" that is not blank is a last statement of its own.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace tarn {

struct TScriptStatement {
  // The statement's lines joined by LF, without the ending ";".
  std::string Text;
  // 1-based line of the script where the text starts.
  std::int32_t Line = 0;
};

class TScriptReader {
 public:
  explicit TScriptReader(std::istream& input);

  // The next statement; false at the end of the script.
  bool Next(TScriptStatement& statement);

 private:
  std::istream& FInput;
  std::int32_t FLineNumber = 0;
};

}  // namespace tarn
