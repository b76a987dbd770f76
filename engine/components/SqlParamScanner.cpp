/*
 * Passes over the script from left to right, one statement per call, building the text with its
 * markers and the list of names side by side. Scan picks a helper by the character it stands on,
 * and the helpers advance through Copy or Skip, which keeps the line counting in one place. The
 * caller's Line moves during the scan, while Position and Column are written back at its end.
 */
#include "engine/components/SqlParamScanner.h"

#include <utility>

namespace tarn {
namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
  if (u == '_' || u == '!' || u == '$' || u == '@') return true;
  return u >= 128 && u <= 254;
}

}  // namespace

TSqlParamScanner::TStatement TSqlParamScanner::NextStatement(const std::string& sql, TSqlScanPosition& position) {
  return TSqlParamScanner(sql, position).Scan();
}

// The line start is worked back from the column: position 10 in column 4 gives index 9 and line
// start 6, from which Scan gets column 4 again. Position 0 is taken as 1.
TSqlParamScanner::TSqlParamScanner(const std::string& sql, TSqlScanPosition& position)
    : FSql(sql),
      FPosition(position),
      FIndex(position.Position == 0 ? 0 : position.Position - 1),
      FLineStart(static_cast<std::int64_t>(FIndex) - (position.Column - 1)) {}

TSqlParamScanner::TStatement TSqlParamScanner::Scan() {
  // Noted before anything is read, because the scan itself moves Line.
  FPosition.StatementLine = FPosition.Line;
  FPosition.StatementColumn = FPosition.Column;
  while (FIndex < FSql.size()) {
    if (!CopyBlanksAndComments()) break;
    const char c = FSql[FIndex];
    if (c == '\'' || c == '"') {
      CopyQuoted(c);
    } else if (c == '[') {
      CopyQuoted(']');
    } else if (c == ':') {
      ScanReference();
    } else if (c == ';') {
      // For "a; b" the ';' is dropped and the blank kept: the text is "a " and the next statement
      // starts at position 4.
      Skip(1);
      CopyBlanksAndComments();
      break;
    } else {
      Copy(1);
    }
  }
  // At the end of the text this is one more than its length, which TScanPosition::AtEnd tests for.
  FPosition.Position = FIndex + 1;
  FPosition.Column = static_cast<std::int32_t>(static_cast<std::int64_t>(FIndex) - FLineStart + 1);
  return std::move(FStatement);
}

bool TSqlParamScanner::CopyBlanksAndComments() {
  while (FIndex < FSql.size()) {
    const auto c = static_cast<unsigned char>(FSql[FIndex]);
    if (c < 33) {
      Copy(1);
    } else if (c == '-' && At(FIndex + 1, '-')) {
      // The line break that ends the comment is a blank of its own.
      const std::size_t end = FSql.find_first_of("\r\n", FIndex);
      Copy((end == std::string::npos ? FSql.size() : end) - FIndex);
    } else if (c == '/' && At(FIndex + 1, '*')) {
      const std::size_t end = FSql.find("*/", FIndex + 2);
      Copy((end == std::string::npos ? FSql.size() : end + 2) - FIndex);
    } else {
      return true;
    }
  }
  return false;
}

void TSqlParamScanner::CopyQuoted(char closing) {
  // Only quotes double themselves; a bracketed name ends at its first ']'.
  const bool doubling = closing != ']';
  // In 'it''s' the search meets the quote at 3, sees its double at 4, goes on from 5 and ends at
  // the quote at 6, so 7 characters are copied.
  std::size_t end = FIndex + 1;
  for (;;) {
    end = FSql.find(closing, end);
    if (end == std::string::npos) {
      end = FSql.size();
      break;
    }
    if (doubling && At(end + 1, closing)) {
      end += 2;
      continue;
    }
    ++end;
    break;
  }
  Copy(end - FIndex);
}

void TSqlParamScanner::ScanReference() {
  const std::size_t colon = FIndex;
  std::size_t end = colon + 1;
  std::string name;
  if (At(end, '"')) {
    name = TakeDelimitedName(end, '"');
  } else if (At(end, '[')) {
    name = TakeDelimitedName(end, ']');
  } else {
    while (end < FSql.size() && IsNameChar(FSql[end])) ++end;
    name = FSql.substr(colon + 1, end - colon - 1);
  }
  if (name.empty()) {
    // Not a reference: the ':' stays text, and whatever follows it is read
    // as it would be anywhere else.
    Copy(1);
    return;
  }
  // Skipped rather than dropped outright, because a delimited name may hold line breaks that must
  // be counted. In "a::b" the first colon has no name and stays, the second gives the marker:
  // "a:?" with the name b.
  Skip(end - colon);
  FStatement.Text += '?';
  FStatement.ParamNames.push_back(std::move(name));
}

// For "a""b" the first pass takes a, the doubled quote adds one quote, and the second pass takes
// b.
std::string TSqlParamScanner::TakeDelimitedName(std::size_t& end, char closing) const {
  std::string name;
  ++end;
  for (;;) {
    const std::size_t found = FSql.find(closing, end);
    if (found == std::string::npos) {
      name.append(FSql, end);
      end = FSql.size();
      return name;
    }
    name.append(FSql, end, found - end);
    end = found + 1;
    if (closing != '"' || !At(end, '"')) return name;
    name += '"';
    ++end;
  }
}

void TSqlParamScanner::Copy(std::size_t count) {
  const std::size_t start = FIndex;
  Skip(count);
  FStatement.Text.append(FSql, start, count);
}

// Count must not pass the end of the text, since each character is looked at.
void TSqlParamScanner::Skip(std::size_t count) {
  for (std::size_t i = FIndex; i < FIndex + count; ++i) CountLineBreak(i);
  FIndex += count;
}

void TSqlParamScanner::CountLineBreak(std::size_t index) {
  const char c = FSql[index];
  if (c != '\r' && c != '\n') return;
  // The LF of a CR LF pair ends the line the CR already counted.
  if (!(c == '\n' && index > 0 && FSql[index - 1] == '\r')) ++FPosition.Line;
  // Set for the LF of a pair too: with CR at 5 and LF at 6 the line is counted once, and its start
  // moves from 6 to 7.
  FLineStart = static_cast<std::int64_t>(index) + 1;
}

}  // namespace tarn
