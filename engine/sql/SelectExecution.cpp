/*
 * Runs a prepared SELECT block and hands back its result cursor. Execute takes the live path,
 * which only adds filters to the table's own cursor, or the canned path, which empties a result
 * table and fills it again. The canned steps depend on their order: conditions and join order are
 * settled before rows are generated, and members are merged before the row limit cuts. The two
 * paths share the block's flags through FQuery, and the plan methods read the same flags to
 * describe the run without changing it.
 */
#include "engine/sql/SelectExecution.h"

#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/RowGenerator.h"
#include "engine/sql/SetOperationMerge.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

TSelectExecution::TSelectExecution(TDataQuery& query) : FQuery(query), FPlan(query) {}

TDataCursor& TSelectExecution::Execute() {
  if (FQuery.ResultIsLive) ExecuteLive(); else ExecuteCanned();
  TDataCursor& result = *FQuery.GetResultCursor();
  result.Resync();
  // A live result shows its table through the index preparation chose.
  if (!FQuery.ResultIsLive) result.SetIndexNumber(PrimaryIndexNumber);
  // The index is selected before moving to the beginning, because the first row depends on the
  // index in use.
  result.SetToBegin();
  // Read after filtering, merging and trimming, so the count is that of the finished result.
  FQuery.RowsAffected = result.GetRecordCount();
  FQuery.Executed = true;
  return result;
}

// True for a GROUP BY that names fields. An implicit group is excluded because it makes a single
// row and has a branch of its own wherever this is asked.
bool TSelectExecution::GroupsIntoRows() const {
  return FQuery.HasGroupBy && !FQuery.ImplicitGroup && !FQuery.GroupByFields.empty();
}

// ---- live ----

void TSelectExecution::ExecuteLive() {
  if (FPlan.IsWanted()) WriteLivePlan();
  // Without a WHERE the table is shown as it is, and no filter is added.
  if (!FQuery.HasWhere) return;
  // Every condition of a live result becomes a filter of the table's own
  // cursor, whichever pass applies it: one pass does.
  if (FPlan.IsWanted()) FQuery.WriteWhereHeading();
  FQuery.ApplyWhereConditions(1);
}

void TSelectExecution::WriteLivePlan() {
  const TDataCursor& cursor = *FQuery.GetResultCursor();
  FPlan.AddHeading("Result Set Generation");
  FPlan.AddPlanLine("Result set will be live");
  FPlan.AddPlanLine();
  FPlan.AddPlanLine("Result set will consist of one or more rows");
  FPlan.AddPlanLine();
  // The live result cursor is the driver table's own, so its current index tells the order the
  // rows will appear in.
  FPlan.AddPlanLine(
      IndexOrderLine(cursor.GetIndexNumber(), cursor.GetIndexName(), FQuery.GetFirstSourceTable()->TableName));
  FPlan.AddPlanLine();
}

std::string TSelectExecution::IndexOrderLine(std::uint8_t index, const std::string& indexName,
                                             const std::string& table) {
  if (index == NaturalOrderIndex) return "Result set will be in physical record order for the table " + table;
  if (index == PrimaryIndexNumber) return "Result set will be ordered by the primary index for the table " + table;
  return "Result set will be ordered by the secondary index " + indexName + " for the table " + table;
}

// ---- canned ----

void TSelectExecution::ExecuteCanned() {
  // The plan is written before any row exists. It relies only on the block's flags and on the
  // index definitions of the result and driver tables.
  if (FPlan.IsWanted()) WriteCannedPlan();
  EmptyResult();
  if (FQuery.HasWhere) {
    if (FPlan.IsWanted()) FQuery.WriteWhereHeading();
    // The conditions are applied in two passes, 1 before the join order is settled and 0 after it.
    // Both must be done before GenerateResultRows reads the source tables.
    FQuery.ApplyWhereConditions(1);
  }
  // Join ordering would change the driver, whose index delivers the order.
  if (FQuery.HasJoins && !FQuery.OrderByIndexed) FQuery.OptimizeJoinOrder();
  if (FQuery.HasWhere) FQuery.ApplyWhereConditions(0);
  if (FPlan.IsWanted()) FQuery.ReportRowExecution();
  GenerateResultRows();
  // Rows are appended without repositioning: the counts see them now.
  TDataCursor& result = *FQuery.GetResultCursor();
  result.Resync();
  TSetOperationMerge(FQuery).MergeSetOperations();
  // The statement's limit counts the rows in their final order, merged
  // members included.
  if (FQuery.MaxRowCount >= 0) {
    // A limit of 0 is a real limit, and only a negative value means none. The scratch buffer holds
    // one record of the result table.
    std::vector<std::uint8_t> scratch(result.GetRecordSize());
    TRowGenerator::TrimResult(result, FQuery.MaxRowCount, scratch);
  }
}

// Prepares the result table for a fresh fill. Old filters go first, then old rows, and last the
// index is chosen that suits the way the rows will be stored.
void TSelectExecution::EmptyResult() {
  TDataCursor& result = *FQuery.GetResultCursor();
  if (result.GetFilterCount() > 0) result.DropFilter(nullptr);
  // A temporary table created for this statement holds nothing yet:
  // emptying it would only rewrite its files.
  if (!FQuery.CannedResultUnwritten) result.EmptyTable();
  // Cleared on the first run, so a second run of the same block finds the flag false and empties
  // the rows the first one left.
  FQuery.CannedResultUnwritten = false;
  if (FQuery.Distinct) {
    result.SetIndexName("Distinct");
  } else if (FQuery.ImplicitGroup) {
    result.SetIndexNumber(PrimaryIndexNumber);
  } else if (GroupsIntoRows()) {
    // The name must match the index that preparation made on the result table. WriteRowsPlan looks
    // for the same name when it lists the grouping columns.
    result.SetIndexName("GroupBy");
  } else if (FQuery.SubQueryRole == role::InSubQuery || FQuery.SetOperation != setop::None) {
    // Rows of an IN sub-query or a set-operation member are stored in natural order. This holds
    // only while filling, since Execute selects the primary index for a canned result afterwards.
    result.SetIndexNumber(NaturalOrderIndex);
  } else {
    result.SetIndexNumber(PrimaryIndexNumber);
  }
}

// Picks exactly one way of making rows. Grouping is tested before DISTINCT, so a grouped block
// goes to the grouping code even when Distinct is set too.
void TSelectExecution::GenerateResultRows() {
  TRowGenerator rows(FQuery);
  // ---- Grouping (TGroupedRows) ----
  if (FQuery.ImplicitGroup) {
    FQuery.GenerateSingleGroupedRow();
  } else if (GroupsIntoRows()) {
    FQuery.GenerateGroupedRows();
  } else if (FQuery.Distinct) {
    rows.GenerateDistinctRows();
  } else if (FQuery.SelectIdentity) {
    rows.GenerateIdentityRow();
  } else {
    rows.GenerateRows();
  }
}

void TSelectExecution::WriteCannedPlan() {
  FPlan.AddHeading("Result Set Generation");
  FPlan.AddPlanLine("Result set will be canned");
  FPlan.AddPlanLine();
  WriteRowsPlan();
  WriteOrderPlan();
  if (!FQuery.SetQueries.empty()) {
    FPlan.AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
        "distinct merging will use a temporary index");
    FPlan.AddPlanLine();
  }
}

// Describes the kind of rows, testing grouping before DISTINCT as GenerateResultRows does. The two
// grouped cases return early, so the lines on distinct or plain rows are never added to them.
void TSelectExecution::WriteRowsPlan() {
  if (FQuery.ImplicitGroup) {
    FPlan.AddPlanLine("Result set will consist of one grouped row");
    FPlan.AddPlanLine();
    return;
  }
  if (GroupsIntoRows()) {
    TDataCursor& result = *FQuery.GetResultCursor();
    FPlan.AddPlanLine("Result set will consist of one or more grouped rows");
    FPlan.AddPlanLine();
    FPlan.AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    FPlan.AddPlanLine();
    const std::int32_t count = result.GetSecondaryIndexCount();
    // Secondary indexes are numbered from 1 up to and including the count. The grouping index is
    // found by name, since its number is not fixed here.
    for (std::int32_t number = 1; number <= count; ++number) {
      const TIndexDescriptor& index = result.GetIndexDesc(static_cast<std::uint8_t>(number));
      if (index.Name != "GroupBy") continue;
      for (std::size_t k = 0; k < index.KeyFieldCount; ++k)
        FPlan.AddPlanLine(result.GetTableFieldDesc(index.KeyFields[k]).FieldName);
    }
    FPlan.AddPlanLine();
    if (FQuery.HavingClause && FQuery.HavingCondition) {
      FPlan.AddExpressionReport(*FQuery.HavingCondition,
                                "will be applied to each grouped row in the result set after the result set is "
                                "generated");
    }
    return;
  }
  if (FQuery.Distinct) {
    FPlan.AddPlanLine("Result set will consist of one or more distinct rows");
    FPlan.AddPlanLine();
    FPlan.AddPlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result set columns");
  } else {
    FPlan.AddPlanLine("Result set will consist of one or more rows");
  }
  FPlan.AddPlanLine();
}

// Names the source of the final order: the driver's own index, the result's primary index built
// for the ORDER BY, or the grouping index. A block with neither ORDER BY nor grouping gets no
// line.
void TSelectExecution::WriteOrderPlan() {
  if (FQuery.HasOrderBy && FQuery.OrderByIndexed) {
    const TSourceTable& driver = *FQuery.GetFirstSourceTable();
    // The index belongs to the driver table, not to the result, because rows read through it
    // already arrive in the wanted order.
    const TIndexDescriptor& index = driver.Cursor->GetIndexDesc(FQuery.OrderByIndex);
    FPlan.AddPlanLine(IndexOrderLine(FQuery.OrderByIndex, index.Name, driver.TableName));
    FPlan.AddPlanLine();
  } else if (FQuery.HasOrderBy) {
    TDataCursor& result = *FQuery.GetResultCursor();
    const TIndexDescriptor& primary = result.GetIndexDesc(PrimaryIndexNumber);
    FPlan.AddPlanLine(primary.CaseInsensitive
                          ? "Result set will be ordered by the following column(s) using a case-insensitive "
                            "temporary index:"
                          : "Result set will be ordered by the following column(s) using a case-sensitive "
                            "temporary index:");
    FPlan.AddPlanLine();
    for (std::size_t k = 0; k < primary.KeyFieldCount; ++k) {
      const std::int16_t field = primary.KeyFields[k];
      // The key may also hold the record ID or record hash. They are left out of the list, which
      // shows only the sort columns.
      if (field == RecordIDFieldNumber || field == RecordHashFieldNumber) continue;
      // FieldDescending runs parallel to KeyFields, so entry k of both describes one key column. A
      // nonzero entry for a column City gives the line "City DESC".
      const char* direction = primary.FieldDescending[k] != 0 ? " DESC" : " ASC";
      FPlan.AddPlanLine(result.GetTableFieldDesc(field).FieldName + direction);
    }
    FPlan.AddPlanLine();
  } else if (GroupsIntoRows()) {
    FPlan.AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    FPlan.AddPlanLine();
  }
}

}  // namespace tarn
