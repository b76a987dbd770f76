// TUpdateColumns: pairs the target columns of INSERT and UPDATE with their
// values at preparation. Each column is bound to a field of the table the
// statement changes (the block's first source table), "*" becomes every
// visible field of that table, no column may be given twice, the numbers of
// columns and values must agree, and each value must suit its column's
// type. The values of INSERT ... SELECT are made here from the feeding
// SELECT's result columns.
//
// Refusals are parsing errors (11949) raised by the statement's type
// checker at the offending column or value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/expr/ExpToken.h"
#include "engine/expr/ExpressionVerifier.h"

namespace tarn {

class TDataQuery;
class TSourceTable;
class TUpdateField;

class TUpdateColumns {
 public:
  // REQUIRES: the block's source tables are open.
  explicit TUpdateColumns(TDataQuery& query);

  // Binds every target column to its field of the changed table (taking
  // the field's own name, number and type), expands "*" (INSERT only), and
  // checks that there are as many values as columns: with more values the
  // error stands at the last column, with fewer at the first column left
  // without a value. A BLOB column sets the block's BLOB flag.
  void ResolveUpdateColumns(bool isInsert);
  // Types every value: INSERT ... VALUES with no column in reach, UPDATE
  // over the columns of its own block; the values of INSERT ... SELECT are
  // typed already. Then a date, time or timestamp text assigned to such a
  // column takes the column's type, and every value must be assignable to
  // its column. Runs again once parameters have their types.
  void VerifyUpdateValues();
  // One value per visible result column of the feeding SELECT, in order:
  // a copy of the column's expression when that SELECT is live (its values
  // are read from its table's row), else a column node bound to the result
  // column (its values are read from the result row).
  void AddInsertSelectValues();

 private:
  // One target column per visible field of the table, in field order, each
  // carrying the place (line and column) of the "*" it stands for.
  void AddUpdateColumnsOfTable(TSourceTable& table, std::int32_t line, std::int32_t place,
                               std::vector<std::unique_ptr<TUpdateField>>& columns);
  void ResolveNamedColumn(TUpdateField& column, TSourceTable& target);
  // A column given twice (by name or through "*") would take the later of
  // its two values: refused at its second place.
  void CheckDistinctColumns() const;
  void CheckValueCount() const;
  // The column's node, required of every target column.
  TExpToken& ColumnNode(const TUpdateField& column) const;

  TDataQuery& FQuery;
  TExpressionVerifier& FVerifier;
};

}  // namespace tarn
