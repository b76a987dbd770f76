// TColumnBinder: what the column names of a block's expressions denote. The
// type checker knows no tables: whenever it meets a column it asks one of
// the binding rules here, which ties the column node to a source table's
// field or to a result column of the block. The binder also opens the
// block's tables before anything is bound, and verifies the block's
// conditions with the rule each clause uses.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionVerifier.h"

namespace tarn {

class TDataQuery;
class TJoin;
class TResultColumn;

class TColumnBinder {
 public:
  // A binding rule: binds the column node and answers whether the name was
  // found (the type checker raises its column error when not).
  using TBindRule = bool (TColumnBinder::*)(TExpToken& column);

  // Binds for the block whose expressions are verified.
  explicit TColumnBinder(TDataQuery& query);

  // ---- Binding rules ---------------------------------------------------------------------------
  // WHERE, scan and join conditions and select items. A column is looked up
  // among the source tables of the block it was written in; the placeholder
  // of an IN sub-query seen from the outer block stands for the sub-query's
  // first result column: with a live sub-query the table column behind it,
  // with a canned one the result column itself.
  bool BindColumn(TExpToken& column);
  // Values of INSERT and UPDATE: always a lookup among the source tables of
  // the column's own block.
  bool BindUpdateColumn(TExpToken& column);
  // First pass over HAVING: a column inside an aggregate's argument is
  // bound to its source table; any other is accepted unbound for now.
  bool BindAggregateArgument(TExpToken& column);
  // Second pass over HAVING: a column names a result column, aggregates
  // included, by source column name or result name. A node already bound
  // to a result column (an aggregate call matched to its column) keeps it.
  bool BindResultColumn(TExpToken& column);

  // ---- Result-column lookups -----------------------------------------------------------------
  // Only columns without aggregate count unless includeAggregates. With a
  // correlation name: the first counted column whose source correlation
  // and source column name are the given ones. Without: the first column
  // that is counted and whose source column name is the name, or, counted
  // or not, whose result name is. Names compare ignoring case; a column
  // without aggregate is preferred, so an aggregate over x never answers
  // for x itself. Nil when nothing matches; columnNumber is 1-based.
  TResultColumn* FindResultColumn(bool includeAggregates, const std::string& name, std::uint16_t& columnNumber,
                                  const std::string& correlation) const;
  // The first result column whose expression equals the tree node for node.
  TResultColumn* FindResultColumnByExpression(const TExpToken& expression) const;

  // ---- Verification ----------------------------------------------------------------------------
  // Type-checks a tree with the block as the type checker's binding object
  // (so LASTAUTOINC and IDENT_CURRENT tables reach the block's function
  // tables) and the given rule for its columns.
  void Verify(TExpToken& tree, TBindRule rule, TVerifyOptions options);
  // A condition: verified with bare boolean and integer values turned into
  // comparisons with TRUE, then required to be boolean.
  void VerifyCondition(TExpToken& condition, TBindRule rule);
  void VerifyWhereCondition();
  void VerifyScanCondition();
  void VerifyJoinCondition(TJoin& join);
  // Every join of every source table that has a condition.
  void VerifyAllJoinConditions();
  // Pass 0 binds the aggregate arguments only (and requires no type of the
  // whole); pass 1 binds the result columns and requires a boolean.
  void VerifyHavingCondition(int pass);

  // ---- Tables ------------------------------------------------------------------------------------
  // Numbers the source tables 1, 2, ... in FROM order and opens each, with
  // write access when the block asks for a live result (every data change
  // does); without LOCALE the block takes the first table's locale. With
  // PositionAtFirstRead the opens read nothing of the tables
  // (TSourceTable::Open).
  void OpenSourceTables(bool positionAtFirstRead = false);
  // Opens the tables LASTAUTOINC and IDENT_CURRENT name, read-only.
  void OpenFunctionTables();

  TExpressionVerifier& Verifier() const { return FVerifier; }

  // Binds a column node to a result column: the column, its number, its
  // source correlation, its type, subtype, size and scale.
  static void BindToResultColumn(TExpToken& column, TResultColumn& result);
  // An aggregate call becomes a column node bound to the result column that
  // computes it; the call's arguments are freed.
  static void ReplaceByResultColumn(TExpToken& call, TResultColumn& result);

 private:
  // Looks the column up among a block's source tables and binds it.
  static bool BindToSourceTable(TDataQuery& block, TExpToken& column);
  TResultColumn* FindResultColumnPass(bool includeAggregates, const std::string& name, std::uint16_t& columnNumber,
                                      const std::string& correlation) const;

  TDataQuery& FQuery;
  TExpressionVerifier& FVerifier;
};

}  // namespace tarn
