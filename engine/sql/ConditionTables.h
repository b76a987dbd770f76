// Which source tables a condition of a block involves. The WHERE split and
// the join analysis decide with these answers whether a condition stays
// with one table, becomes a join between two, or has to be tested on whole
// combinations of rows.
//
// A table name list is a text of correlation names separated by ";".
// Looking at a column resolves it among the source tables of the block it
// was written in and writes the table's correlation name and the field
// number back into the node, so an unqualified column becomes qualified.
// Function calls count as operators with arguments: the tables of their
// arguments are the tables of the call.
#pragma once

#include <functional>

#include <string>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TSourceTable;

// What one condition, or one operand, refers to.
struct TConditionScope {
  // Several tables, or an IN sub-query.
  bool Several = false;
  // A column stands in it.
  bool HasColumns = false;
  // The table name list of its columns; empty when it names none.
  std::string Names;
};

// The scope of a tree. Chains of two-operand operators are walked in a loop,
// however long they are.
TConditionScope GetConditionScope(const TDataQuery& query, TExpToken& condition);

// The scope of an operand of a comparison: a join comparison compared with
// something reads two tables without being a join, and counts as several.
TConditionScope GetOperandScope(const TDataQuery& query, TExpToken& operand);

// The scope of a two-operand node from the scopes of its operands.
TConditionScope CombineOperandScopes(const TExpToken& token, const TConditionScope& left,
                                     const TConditionScope& right);

// True when the condition involves more than one table or an IN sub-query;
// otherwise false with name = the one correlation name (empty when the
// condition references no column). A comparison whose two operands both
// reference columns answers false even when they name different tables (a
// join comparison); its name is then the list of both.
bool GetConditionTables(const TDataQuery& query, TExpToken& condition, std::string& name);

// Merges two table name lists into result: an empty side gives the other;
// equal sets, or one contained in the other, give the larger (false);
// anything else gives both and answers true (different). Names compare
// ignoring case.
bool MergeTableNames(const std::string& a, const std::string& b, std::string& result);

// True when, through NOT, AND and OR, the condition holds a comparison whose
// two operands reference columns of different tables.
bool HasCrossTableComparison(const TDataQuery& query, TExpToken& condition);

// The source table a column of the block resolves to (binding its
// correlation name and field number); nil for a column of another block or
// one that names no table field.
TSourceTable* ResolveColumnTable(const TDataQuery& query, TExpToken& column);

// The placeholder column of an IN sub-query of another block whose result
// is canned: it reads the sub-query's result, not a table of this block.
bool IsCannedSubQueryColumn(const TDataQuery& query, const TExpToken& column);

// =, <>, >, <, >= or <= (of either operator kind).
bool IsComparison(const TExpToken& token);
// AND or OR.
bool IsAndOr(const TExpToken& token);
// NOT.
bool IsNotOperator(const TExpToken& token);
// Calls visit for each comparison reached through AND, OR and NOT (the
// right operand of a chain first) until visit answers true; answers
// whether it did.
bool AnyComparison(TExpToken* condition, const std::function<bool(TExpToken& comparison)>& visit);
// A node whose tables are those of its argument list: LIKE, BETWEEN, IN
// and the like, and every function call.
bool HasArgumentList(const TExpToken& token);

}  // namespace tarn
