// TDataChangeParser: the grammar of INSERT, UPDATE and DELETE, their COMMIT
// clause, and their column and value items. The first source table of the
// block is the table the statement changes; the FROM list, JOIN clauses
// and WHERE are the SELECT grammar's.
#pragma once

#include <cstdint>

namespace tarn {

class TDataQuery;
class TExpressionParser;
class TFromListParser;
class TStatementParser;

class TDataChangeParser {
 public:
  explicit TDataChangeParser(TStatementParser& toolkit);

  // Each parses its statement after the leading word, up to and including
  // the end of the statement.
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();

  // COMMIT, then INTERVAL n [FLUSH] or FLUSH; nothing without COMMIT.
  void ParseCommitClause();
  // INSERT takes the COMMIT clause alone; UPDATE and DELETE then also
  // NOJOINOPTIMIZE and JOINOPTIMIZECOSTS, in that order.
  void ParseInsertOptions();
  void ParseUpdateOptions();
  void ParseDeleteOptions();

  // A column of INSERT's list or of UPDATE's SET: a column reference,
  // optionally qualified (the Expected error with "column name" otherwise).
  void ParseUpdateColumn();
  // A value of INSERT's VALUES or of UPDATE's SET, an expression with the
  // statement's permissions.
  void ParseUpdateValue(std::uint8_t flags);

 private:
  // The table INSERT or UPDATE changes: ordinal 1, its correlation name
  // (none of the stop words when written without AS), EXCLUSIVE.
  void ParseTargetTable(bool insert);
  // The all-columns item of an INSERT without a column list.
  void AddAllColumnsItem();
  // The SELECT that feeds an INSERT, a block of its own.
  void ParseInsertSource(bool openParenthesisRead);
  // UPDATE's FROM list, whose first table is the UPDATE table itself.
  void ParseUpdateFromList();

  TStatementParser& FToolkit;
  TDataQuery& FQuery;
  TExpressionParser& FParser;
};

}  // namespace tarn
