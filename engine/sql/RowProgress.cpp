/*
 * Turns the records of a driver loop into percent reports. Step counts record changes and passes a
 * percent to Report when it is due, and Finish closes with 100.
 */
#include "engine/sql/RowProgress.h"

#include <algorithm>

#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace tarn {

TRowProgress::TRowProgress(TDataQuery& query, std::int32_t total)
    : FQuery(query), FTotal(total), FStep(std::max(query.GetProgressStep(), 1)) {}

bool TRowProgress::Step(std::int32_t recordNumber) {
  if (recordNumber == FLastRecord) return true;
  FLastRecord = recordNumber;
  ++FCount;
  if (FTotal <= 0) return true;
  // A table that grew meanwhile must not take the percent past 100.
  const auto percent =
      static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(FCount) * 100 / FTotal, 100));
  // With 250 records and a step of 5, record 12 gives 4 and stays silent, while record 13 gives 5
  // and reports.
  if (percent < FLastReported + FStep) return true;
  return Report(static_cast<std::uint16_t>(percent));
}

void TRowProgress::Finish() {
  if (FTotal <= 0 || FLastReported == 100) return;
  Report(100);
}

bool TRowProgress::Report(std::uint16_t percent) {
  FLastReported = percent;
  bool abort = false;
  FQuery.GetStatement().DoQueryProgress(percent, abort);
  return !abort;
}

}  // namespace tarn
