// TSelectParser: the SELECT grammar, from the word after SELECT to the end
// of the block: the select list, INTO, FROM, WHERE, GROUP BY, HAVING,
// ORDER BY, the options, the closing parenthesis of a SELECT that began
// with one, and the members of UNION, INTERSECT and EXCEPT.
//
// A block parsed inside another one (an IN sub-query, the SELECT that
// feeds an INSERT, a set-operation member) enters through
// ParseNestedSelect: only a SELECT, optionally in parentheses, may stand
// there. A set-operation member parses no ORDER BY, no set operations and
// no end of statement; the first block parses ORDER BY and the options
// once more after its last member, for the combined result. Sub-queries
// and INSERT sources end without the end-of-statement check.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TExpressionParser;
class TResultColumn;
class TStatementParser;

class TSelectParser {
 public:
  explicit TSelectParser(TStatementParser& toolkit);

  // The SELECT grammar; the parser stands after the word SELECT.
  void ParseSelect();

  // Parses a block written inside the parent block, while the block is the
  // parser's current block (the parent's is restored afterwards, also on
  // failure). Anything but SELECT or "(" SELECT is the Expected error with
  // "SELECT". With the "(" already read (an INSERT that looked past it),
  // the block is parenthesized and SELECT must stand here.
  static void ParseNestedSelect(TDataQuery& block, TDataQuery& parent, bool openParenthesisRead = false);

  // The clauses; each parses its keywords and leaves the parser after them.
  void ParseInto();
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  // The members joined by UNION, INTERSECT or EXCEPT, then ORDER BY and the
  // options of the combined result.
  void ParseSetOperations();

  // The items.
  void ParseSelectItem();
  void ParseGroupByItem();
  void ParseOrderByItem();
  TExpTokenPtr ParseWhereCondition();
  TExpTokenPtr ParseHavingCondition();

 private:
  // SELECT @@IDENTITY; false, with nothing consumed, when no "@" stands here.
  bool ParseSelectIdentity();
  // The alias of a select item (the Expected error with "column name" when
  // it is no column name); nil when none is written.
  TExpTokenPtr ParseAlias();
  // An aggregate item, or an expression with aggregates inside it.
  void AddAggregateItem(TResultColumn& column, bool aggregateCall);
  // Reads a GROUP BY or ORDER BY item into its fields: a column reference
  // or the integer position of a select item.
  template <typename TItem>
  void ParseClauseItem(TItem& item);
  // An IN sub-query without ORDER BY is ordered by its first column.
  void AddImpliedOrderBy();
  bool IsSetOperationMember() const;

  TStatementParser& FToolkit;
  TDataQuery& FQuery;
  TExpressionParser& FParser;
};

}  // namespace tarn
