// TWhereApplication: what becomes of a block's WHERE condition when the
// block runs. Preparation left in the WHERE only conditions over one table
// each; here each is applied to its table: as a filter of the table's
// cursor, answered through its indexes and record bitmaps before any join
// runs, or as a per-row condition tested while the rows are generated. Each
// decision is written to the plan.
//
// Pass 1 installs what an index serves; pass 0, after join ordering, the
// rest. A filter estimated to read more bytes than the filters installed
// before it is taken back and tested per row instead. A part that reads no
// column (WHERE 1 = 0, WHERE ? = 1) is decided once per run.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"
#include "engine/sql/PlanWriter.h"

namespace tarn {

class TDataQuery;
class TFilter;
class TSourceTable;

// Whether a condition is true on the current rows of the block's source
// tables; null counts as false.
bool SourceConditionHolds(TDataQuery& query, TExpToken& condition);

// An evaluation copy of a condition of the block: constant parts computed
// once and converted to the types of the columns they are compared with.
TExpTokenPtr PrepareSourceCondition(TDataQuery& query, const TExpToken& condition);

class TWhereApplication {
 public:
  explicit TWhereApplication(TDataQuery& query);

  void WriteWhereHeading();
  void ApplyWhereConditions(std::uint8_t pass);
  void ApplyTableCondition(std::uint8_t pass, const TExpToken& condition, TSourceTable& table);

 private:
  // Applies the node whole when it involves one table, else its operands.
  void ApplyNode(std::uint8_t pass, TExpToken& node);
  // A part without columns: a filter of the result's table for a live
  // result or the index shortcut, else evaluated now.
  void ApplyConstantCondition(std::uint8_t pass, const TExpToken& condition);
  // With joins, a table under a left outer join takes its conditions per
  // row: filtered before the join, its missing rows would read as null
  // rows instead of failing the condition.
  bool IsOuterTarget(const TSourceTable& table) const;
  // Installs prepared as a filter of the table's cursor with its report:
  // the filter is added (estimating its costs), its cost counted, the
  // report written and the filter activated.
  void Install(TExpTokenPtr prepared, const TExpToken& condition, TSourceTable& table);
  TFilter& AddTableFilter(TExpTokenPtr prepared, TSourceTable& table);
  void CompleteInstall(TFilter& filter, const TExpToken& condition, TSourceTable& table);
  // The prepared condition joins the per-row conditions with its report.
  void AddRowCondition(TExpTokenPtr prepared, const TExpToken& condition, const std::string& report);
  std::string OuterReport(const TSourceTable& table) const;
  std::string RowReport(std::uint8_t level, const TSourceTable& table) const;

  TDataQuery& FQuery;
  TPlanWriter FPlan;
};

}  // namespace tarn
