// TRowProgress: the query progress of a loop over the driver table's
// records. Each driver record the loop reaches counts once (however many
// combinations of the other tables it takes part in); the percent done is
// reported through the statement's query progress callback whenever it
// has grown by the session's progress step since the last report, and the
// callback may stop the loop.
#pragma once

#include <cstdint>

namespace tarn {

class TDataQuery;

class TRowProgress {
 public:
  // Total: the driver cursor's record count. With a total of 0 nothing is
  // ever reported.
  TRowProgress(TDataQuery& query, std::int32_t total);

  // Counts the driver's current record when it differs from the one seen
  // last and reports the percent when due. False when the callback asked
  // to stop.
  bool Step(std::int32_t recordNumber);
  // 100 percent, unless the last report was 100 already.
  void Finish();

 private:
  // False when the callback asked to stop.
  bool Report(std::uint16_t percent);

  TDataQuery& FQuery;
  std::int32_t FTotal;
  std::int32_t FStep;
  std::int32_t FCount = 0;
  std::int32_t FLastRecord = 0;
  std::int32_t FLastReported = 0;
};

}  // namespace tarn
