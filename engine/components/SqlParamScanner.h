// Cuts one statement at a time out of an SQL script and turns its parameter
// references (a colon and a name) into the engine's "?" markers, keeping the
// line and column counters the SQL parser reports positions with.
//
// A reference's name is a double-quoted name ("" inside stands for one "),
// a name in brackets, or a run of letters, digits, '_', '!', '$', '@' and
// the characters 128 to 254. A ':' without a name is left as it is: a marker
// with no parameter behind it would bind every later value one place off.
//
// Literals, bracketed names, "--" comments (to the end of the line) and
// "/* */" comments are copied untouched; no reference or ';' is recognised
// inside them. A ';' outside them ends the statement: it is dropped and the
// blanks and comments after it still belong to the statement, so that the
// next one starts on its first word. Every line break the scan passes (LF,
// CR, or CR LF counted once), inside literals and comments too, moves the
// line counter, so positions of later statements stay right. The scan never
// fails: anything unterminated runs to the end of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Where a script's scan stands. Position is the 1-based index of the next
// statement's first character; Line and Column are its place in the script
// (both from 1). StatementLine and StatementColumn are where the statement
// the last scan returned began: what its parser counts from.
struct TSqlScanPosition {
  std::size_t Position = 1;
  std::int32_t Line = 1;
  std::int32_t Column = 1;
  std::int32_t StatementLine = 1;
  std::int32_t StatementColumn = 1;
};

class TSqlParamScanner {
 public:
  // The statement's text with its markers, and the names of its references
  // in text order (a name used twice is listed twice).
  struct TStatement {
    std::string Text;
    std::vector<std::string> ParamNames;
  };

  // Scans the statement at Position and moves Position, Line and Column to
  // the next one. Column counts from the true start of the line, also when
  // the statement began in the middle of one.
  static TStatement NextStatement(const std::string& sql, TSqlScanPosition& position);

 private:
  TSqlParamScanner(const std::string& sql, TSqlScanPosition& position);

  TStatement Scan();
  // Copies blanks and comments; false when they run to the end of the text.
  bool CopyBlanksAndComments();
  void CopyQuoted(char closing);
  void ScanReference();
  // The name after the opening character at End, up to Closing (a doubled
  // '"' inside a quoted name stands for one); End moves past the closing
  // character, or to the end of the text when there is none.
  std::string TakeDelimitedName(std::size_t& end, char closing) const;
  // Copies Count characters from FIndex on, counting their line breaks.
  void Copy(std::size_t count);
  // Passes Count characters without copying them, counting line breaks.
  void Skip(std::size_t count);
  void CountLineBreak(std::size_t index);
  bool At(std::size_t index, char c) const { return index < FSql.size() && FSql[index] == c; }

  const std::string& FSql;
  TSqlScanPosition& FPosition;
  std::size_t FIndex;  // 0-based index of the next character
  // 0-based index of the current line's first character; below 0 when the
  // caller's column says the line began before the text given.
  std::int64_t FLineStart;
  TStatement FStatement;
};

}  // namespace tarn
