// TSelectExecution: the run of a prepared SELECT block once its tables are
// reported. A live result is the driver table's own cursor: the WHERE
// conditions become its filters and nothing is copied; it keeps the index
// preparation chose. A canned result is emptied and filled afresh: the
// WHERE conditions are applied around join ordering, the rows generated
// (one grouped row, grouped rows, distinct rows, the @@IDENTITY row or
// plain rows), the set-operation members merged and the statement's
// maximum row count applied. Either way the plan tells how the result is
// made, and the result ends at its beginning with its rows counted.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/PlanWriter.h"

namespace tarn {

class TDataCursor;
class TDataQuery;

class TSelectExecution {
 public:
  explicit TSelectExecution(TDataQuery& query);

  // The result cursor, at its beginning; the block's RowsAffected is its
  // record count and the block is marked executed.
  TDataCursor& Execute();

 private:
  void ExecuteLive();
  void ExecuteCanned();
  void WriteLivePlan();
  void WriteCannedPlan();
  void WriteRowsPlan();
  void WriteOrderPlan();
  // The line naming the index a table's rows are read in.
  static std::string IndexOrderLine(std::uint8_t index, const std::string& indexName, const std::string& table);
  // Drops the result's filters, empties its table and selects the index
  // the rows are stored through.
  void EmptyResult();
  void GenerateResultRows();
  bool GroupsIntoRows() const;

  TDataQuery& FQuery;
  TPlanWriter FPlan;
};

}  // namespace tarn
