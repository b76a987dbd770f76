// TColumnValues: where the evaluator finds the value of a block's column.
// Binding tied every column node to a source table's field or to a result
// column; at run time the value is read from where that binding points:
// the source table's current row buffer, or a given row of the block's
// result cursor. The evaluation contexts built here hand these readers to
// the evaluator together with the block's locale and services.
#pragma once

#include "engine/expr/Evaluator.h"
#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;

class TColumnValues {
 public:
  explicit TColumnValues(TDataQuery& query) : FQuery(query) {}

  // The value of a column bound to a source table, read from that table's
  // current row buffer: a string as its text (size = length + 1), a memo
  // as its whole text, another BLOB as its whole content (empty when
  // null), any other type as its stored bytes; the null flag from the
  // field. A column bound to no source table, or to one that holds no
  // current row yet, is null.
  static void GetSourceColumnValue(TExpToken& column);
  // The value of the result column the node's field number names, read
  // from row (a record of the block's result cursor) as above. The rows
  // read here are a canned result's, whose table fields are the result
  // columns in order (a live result's values are read from its source
  // table instead). Null without a row or a result cursor.
  void GetResultColumnValue(const void* row, TExpToken& column) const;

  // An evaluation over the current rows of the block's source tables:
  // WHERE, scan, per-row and join conditions, computed columns and UPDATE
  // values.
  TEvaluationContext SourceRowContext() const;
  // An evaluation over row of the block's result cursor: HAVING,
  // expressions over aggregates, and the values an INSERT takes from its
  // source block's result.
  TEvaluationContext ResultRowContext(const void* row) const;

 private:
  TDataQuery& FQuery;
};

}  // namespace tarn
