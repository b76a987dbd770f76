/*
 * Renders the join tree by walking each table's own join list, changing nothing, so the text shows
 * conditions as they stand at the call, without restrictions already moved to the WHERE.
 */
#include "engine/sql/JoinDescription.h"

#include "engine/expr/ExpressionToText.h"
#include "engine/expr/SQLNames.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

constexpr const char* kParagraph = "\r\n\r\n";

std::string TableText(const TSourceTable& table) {
  return "the " + table.TableName + " table (" + table.CorrelationName + ")";
}

}  // namespace

std::string DescribeJoins(const TDataQuery& query) {
  // Must come first: front() below needs at least one table.
  if (query.SourceTables.empty()) return {};
  std::string text = "The driver table is " + TableText(*query.SourceTables.front());
  for (const auto& table : query.SourceTables) {
    for (const auto& join : table->Joins) {
      text += kParagraph;
      text += "The " + join->FromTable->TableName + " table (" + join->FromTable->CorrelationName +
              ") is joined to " + TableText(*join->ToTable);
      if (join->JoinType == jt::Cartesian) {
        text += " with a " + JoinTypeToStr(jt::Cartesian);
        continue;
      }
      text += " with the " + JoinTypeToStr(join->JoinType) + " expression:" + kParagraph;
      // Splitting a join's condition moves parts spanning several tables to its target, so they
      // are read back from there.
      const TExpToken* rowCondition = join->ToTable->RowCondition.get();
      if (join->Condition != nullptr) {
        text += ExpressionToText(join->Condition.get());
        // Joins the two texts only when both exist; a lone per-row condition gets no leading AND.
        if (rowCondition != nullptr) text += " AND ";
      }
      if (rowCondition != nullptr) text += ExpressionToText(rowCondition);
    }
  }
  return text;
}

}  // namespace tarn
