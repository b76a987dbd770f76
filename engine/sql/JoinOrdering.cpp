// Join ordering and the plan lines of the row loops.
#include "engine/sql/DataQuery.h"
#include "engine/sql/PlanWriter.h"
#include "engine/expr/ExpressionToText.h"

namespace tarn {

void TDataQuery::OptimizeJoinOrder() {}

void TDataQuery::ReportRowExecution() {
  TPlanWriter plan(*this);
  if (!plan.IsWanted()) return;
  if (HasScanCondition && ScanCondition != nullptr) {
    plan.AddHeading("Scan Expression Execution");
    plan.AddPlanLine("The expression:");
    plan.AddPlanLine();
    plan.AddPlanLine(ExpressionToText(ScanCondition.get()));
    plan.AddPlanLine();
    plan.AddPlanLine(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is "
        "generated");
    plan.AddPlanLine();
  }
  if (HasJoins) {
    plan.AddHeading("Join Execution");
    if (JoinOptimizeCosts) {
      plan.AddPlanLine("Costs ARE being taken into account when executing this join");
      plan.AddPlanLine(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
          "considering costs when optimizing this join");
    } else {
      plan.AddPlanLine("Costs ARE NOT being taken into account when executing this join");
      plan.AddPlanLine(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider "
          "costs when optimizing this join");
    }
    plan.AddPlanLine();
  }
}

}  // namespace tarn
