// TGroupedRows: the rows of a canned SELECT block with aggregates. With
// GROUP BY every qualifying combination of source rows becomes a fresh row
// that either starts a new group or is accumulated into its group's row,
// found through the result's "GroupBy" index; the groups are updated in
// place, never sorted. Without GROUP BY all of them go into one row, which
// exists even when no source row qualifies.
//
// Once the rows are in, each group is finished: AVG and STDDEV turn their
// sums into the final values through their hidden count and sum columns,
// running sums add up in the result's order, expressions over aggregates
// are computed from the finished row, and HAVING removes the groups it
// refuses. TOP and the statement's maximum row count then keep the first
// rows of the result in its final order: both count result rows, never
// source rows, so a limit never leaves a group half summed.
//
// A lone COUNT(*), or a lone MIN or MAX over a column that an index orders
// as they compare, is answered by the driver table itself: its record count
// under the WHERE filters, or the first key with a value in that index.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/expr/Evaluator.h"
#include "engine/expr/ExpToken.h"
#include "engine/sql/AggregateArithmetic.h"
#include "engine/sql/RowGenerator.h"

namespace tarn {

class TDataCursor;
class TDataQuery;
class TResultColumn;

class TGroupedRows {
 public:
  // REQUIRES: the block's canned result cursor is open.
  explicit TGroupedRows(TDataQuery& query);

  // GROUP BY: one result row per group, with the "GroupBy" index active on
  // the result. An abort through the query progress callback keeps the
  // groups accumulated so far, unfinished.
  void GenerateGroupedRows();
  // Aggregates without GROUP BY: exactly one row (none under a row limit
  // of 0 or when the query progress callback stops the walk). When no
  // source row qualifies its COUNT columns are 0, its constant items hold
  // their values and every other column is null.
  void GenerateSingleGroupedRow();

  // ---- Rules for one result row (rows are records of the result cursor) ----
  // Adds a fresh row's aggregate values into its group's row. A null value
  // leaves the group's value as it was (a COUNT column then keeps its count,
  // never null); the hidden count of an AVG or STDDEV column counts the
  // values present and the hidden sum of a STDDEV column adds them.
  void AccumulateAggregates(std::span<const std::uint8_t> newRow, std::span<std::uint8_t> groupRow);
  // Turns each AVG and STDDEV column that holds a value from its sums into
  // the average and the sample standard deviation.
  void FinishAggregates(std::span<std::uint8_t> row);
  // The running totals (a row buffer of their own) start from the first
  // row's RUNSUM values; each later row adds its value, when it has one, and
  // then shows the total so far.
  void StartRunningSums(std::span<const std::uint8_t> row, std::span<std::uint8_t> totals);
  void AddRunningSums(std::span<std::uint8_t> row, std::span<std::uint8_t> totals);
  // Evaluates each expression over aggregates from the row itself and
  // stores its value, or null.
  void ComputeAggregateExpressions(std::span<std::uint8_t> row);
  // Whether the HAVING condition holds for the row; null counts as false.
  bool MatchesHaving(std::span<const std::uint8_t> row);

 private:
  // A column's value in a row into a scratch buffer; true when null.
  bool ReadValue(std::uint16_t field, std::span<const std::uint8_t> row, std::vector<std::uint8_t>& value) const;
  void WriteValue(std::uint16_t field, std::span<std::uint8_t> row, const std::uint8_t* value) const;
  // Adds a float into a hidden STDDEV sum, or a count into a hidden count.
  void AddToHidden(std::uint16_t field, TEngineDataType type, std::span<std::uint8_t> row,
                   const std::uint8_t* addend);
  // An evaluated expression's value into a column, converted to the
  // column's type when it has another.
  void StoreExpressionValue(std::uint16_t field, std::span<std::uint8_t> row, const TExpToken& value);

  // Builds a fresh row for every qualifying combination of source rows
  // and hands it to add. False when the query progress callback stopped
  // the walk.
  bool AddSourceRows(const std::function<void(std::span<std::uint8_t>)>& add);
  // A result row from the source tables' current rows, each value seeded
  // for its column's aggregate.
  void BuildFreshRow(std::span<std::uint8_t> row);
  // Whether two rows hold the same values in every GROUP BY column.
  bool SameGroup(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
  // The one row when no source row qualifies: COUNT columns 0, every other
  // column null.
  void StartEmptyGroup(std::span<std::uint8_t> row);
  // The constant items of the one row ('x' beside COUNT(*)), computed
  // afresh into it: those of a source row may hold BLOB values given back
  // with that row. (An item outside the aggregates reads no source column
  // in a block that makes one row.)
  void ComputeConstantItems(std::span<std::uint8_t> row);
  // The one row of a lone COUNT(*), MIN or MAX, from the driver table: its
  // record count, or the row of the first key with a value at the end of
  // the index where the answer lies (the column null when there is none).
  // The driver's order is as before afterwards.
  void AnswerFromDriver(std::span<std::uint8_t> row);

  // The finishing steps over the grouped result: aggregates finished,
  // running sums, expressions, HAVING; then the row limit. Leaves the
  // primary index active.
  void FinishGroups();
  // The physical record numbers of the result's rows in the order of an
  // index (or natural order): records rewritten meanwhile may move in an
  // index whose key holds aggregate values, their numbers stay.
  std::vector<std::int32_t> RowNumbersInOrder(std::uint8_t index);
  // Stands the result on the record of that number and reads it into row;
  // for an edit, the edit starts (to be ended by a rewrite or a cancel).
  // REQUIRES: natural order.
  void ReadRecord(std::int32_t number, std::span<std::uint8_t> row, bool forEdit);
  void DeleteRecords(const std::vector<std::int32_t>& numbers);

  TDataQuery& FQuery;
  TDataCursor& FResult;
  TAggregateArithmetic FArithmetic;
  std::uint16_t FRowSize;
  // Evaluation over a result row (HAVING, expressions over aggregates).
  TEvaluationContext FRowContext;
  // Fills the fresh rows, with the fields of its columns found once for
  // the walk.
  TRowGenerator FColumns;
  // Scratch buffers for one value each, as large as the largest column.
  std::vector<std::uint8_t> FValue;
  std::vector<std::uint8_t> FOther;
};

}  // namespace tarn
