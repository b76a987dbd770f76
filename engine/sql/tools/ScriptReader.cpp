#include "engine/sql/tools/ScriptReader.h"

#include <string_view>

namespace tarn {

namespace {

// Blanks are spaces, tabs, the CR of a CR LF line end and the other
// control characters.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The position of the last non-blank character; npos for a blank line.
std::size_t LastNonBlank(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) --end;
  return end == 0 ? std::string_view::npos : end - 1;
}

}  // namespace

TScriptReader::TScriptReader(std::istream& input) : FInput(input) {}

bool TScriptReader::Next(TScriptStatement& statement) {
  statement = {};
  bool started = false;
  std::string line;
  while (std::getline(FInput, line)) {
    ++FLineNumber;
    const std::size_t last = LastNonBlank(line);
    if (!started) {
      if (last == std::string::npos) continue;
      started = true;
      statement.Line = FLineNumber;
    } else {
      statement.Text += '\n';
    }
    if (last != std::string::npos && line[last] == ';') {
      statement.Text.append(line, 0, last);
      return true;
    }
    statement.Text += line;
  }
  return started;
}

}  // namespace tarn
