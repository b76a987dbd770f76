// TFromListParser: the tables a block reads or changes as its text names
// them: each table reference of a FROM list (the table, its correlation
// name, EXCLUSIVE, the check that no two tables of the block share a
// correlation name) and the JOIN clauses that follow it. SELECT, UPDATE
// and DELETE share it; INSERT and UPDATE name their own table with its
// pieces.
//
// Which words may stand as a correlation name written without AS depends
// on what may follow the table in each statement, so every caller passes
// the words that end a table reference there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TExpressionParser;
class TSourceTable;
class TStatementParser;

class TFromListParser {
 public:
  using TStopWords = std::span<const std::string_view>;

  // Words that end a table reference of a SELECT's FROM list; the SELECT
  // that feeds an INSERT also stops at COMMIT, which starts the INSERT's
  // own COMMIT clause.
  static const TStopWords SelectWords;
  static const TStopWords InsertSourceWords;
  // Of UPDATE's FROM list and DELETE's table list.
  static const TStopWords ChangeWords;
  // Of a table joined by a JOIN clause.
  static const TStopWords JoinWords;

  // A correlation name as written after a table name.
  struct TCorrelation {
    bool Given = false;
    // Written after AS (EXCLUSIVE may then not follow).
    bool WithAs = false;
    std::string Name;
    // The name token as written and where it stands, for errors raised
    // once it has been read.
    std::string Text;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
  };

  // Whether EXCLUSIVE may follow a correlation name written with AS: not
  // in a SELECT's FROM list, where it may follow only the table name or a
  // name written without AS.
  enum class TExclusiveAfterAs { Refused, Accepted };

  explicit TFromListParser(TStatementParser& toolkit);

  // One or more table references separated by ","; a second table sets
  // HasJoins.
  void ParseTableList(TStopWords stops, TExclusiveAfterAs exclusive);
  // One table reference: the "(" tokens before it (which its JOIN clauses
  // close), the table, its correlation name, EXCLUSIVE, the duplicate
  // check, then the JOIN clauses.
  TSourceTable& ParseTableReference(TStopWords stops, TExclusiveAfterAs exclusive);

  // A new source table of the block, named by the table-name rule, with
  // the next ordinal and the place of its name in the text.
  TSourceTable& ParseSourceTable();
  // AS and a name (the Expected error with "table correlation name" when
  // no name follows AS), or a name that is none of the stop words;
  // nothing otherwise. Reads the name; does not set it.
  TCorrelation ParseCorrelationName(TStopWords stops);
  // The correlation name, when given, goes to the table; then EXCLUSIVE.
  void ParseCorrelationAndExclusive(TSourceTable& table, TStopWords stops, TExclusiveAfterAs exclusive);
  // True, with the word consumed, when EXCLUSIVE stands here.
  bool ParseExclusive();
  // The JOIN clauses after a table reference, while JOIN, INNER, LEFT or
  // RIGHT stands here; each ")" after a clause closes one of the
  // parentheses opened before the reference. FULL after them is refused,
  // as is a parenthesis left open.
  void ParseFromJoins(std::int32_t openParentheses);
  // The ON condition of a JOIN clause.
  TExpTokenPtr ParseJoinCondition();

 private:
  // jt::Inner, jt::LeftOuter or jt::RightOuter for the JOIN words at the
  // current token (consumed); jt::Cartesian when no JOIN clause starts here.
  std::uint8_t ParseJoinType();
  bool IsStopWord(TStopWords stops) const;

  TStatementParser& FToolkit;
  TDataQuery& FQuery;
  TExpressionParser& FParser;
};

}  // namespace tarn
