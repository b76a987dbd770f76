/*
 * Gives the dataset tests their event log, the counting helpers and a builder of numbered rows. A
 * test attaches a log to a dataset and acts on it, and the handlers append event names in firing
 * order for the test to compare. The recording link does the same for calls made to a link.
 */
#include "DataSetTestSupport.h"

#include <algorithm>

namespace dataset::testing {

void TEventLog::Attach(TDataSet& dataSet) {
  // Each handler keeps a pointer to this log, so the log must stay in place while the dataset can
  // fire events. A handler set later on the same event replaces the logging one.
  auto logger = [this](const char* name) { return [this, name](TDataSet&) { FEvents.push_back(name); }; };
  dataSet.SetBeforeOpen(logger("BeforeOpen"));
  dataSet.SetAfterOpen(logger("AfterOpen"));
  dataSet.SetBeforeClose(logger("BeforeClose"));
  dataSet.SetAfterClose(logger("AfterClose"));
  dataSet.SetBeforeInsert(logger("BeforeInsert"));
  dataSet.SetAfterInsert(logger("AfterInsert"));
  dataSet.SetBeforeEdit(logger("BeforeEdit"));
  dataSet.SetAfterEdit(logger("AfterEdit"));
  dataSet.SetBeforePost(logger("BeforePost"));
  dataSet.SetAfterPost(logger("AfterPost"));
  dataSet.SetBeforeCancel(logger("BeforeCancel"));
  dataSet.SetAfterCancel(logger("AfterCancel"));
  dataSet.SetBeforeDelete(logger("BeforeDelete"));
  dataSet.SetAfterDelete(logger("AfterDelete"));
  dataSet.SetBeforeScroll(logger("BeforeScroll"));
  dataSet.SetAfterScroll(logger("AfterScroll"));
  dataSet.SetOnNewRecord(logger("OnNewRecord"));
}

int TEventLog::Count(const std::string& event) const {
  return static_cast<int>(std::count(FEvents.begin(), FEvents.end(), event));
}

int TRecordingLink::Count(const std::string& call) const {
  return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
}

std::vector<std::string> TRecordingLink::Moves() const {
  std::vector<std::string> moves;
  for (const std::string& call : Calls)
    if (call != "check browse") moves.push_back(call);
  return moves;
}

std::unique_ptr<TMemoryDataSet> MakeNumbered(int count, const std::string& name) {
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, name);
  dataSet->AddColumn("id", TFieldType::Integer);
  dataSet->AddColumn("name", TFieldType::String, 20);
  // Numbering starts at 1, so row n has id n and stands at index n - 1.
  for (int i = 1; i <= count; ++i) dataSet->AddRow({TVariant(i), TVariant("row" + std::to_string(i))});
  return dataSet;
}

}  // namespace dataset::testing
