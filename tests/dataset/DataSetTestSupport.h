// Shared pieces of the dataset tests: a log of the events a dataset fires
// and small builders of datasets with rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MemoryDataSet.h"
#include "dataset/DataLink.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"

namespace dataset::testing {

// Records the dataset's own events, in order, by name.
class TEventLog {
 public:
  void Attach(TDataSet& dataSet);
  void Clear() { FEvents.clear(); }
  const std::vector<std::string>& Events() const { return FEvents; }
  int Count(const std::string& event) const;
  void Add(const std::string& event) { FEvents.push_back(event); }

 private:
  std::vector<std::string> FEvents;
};

// A dataset of Count rows: id (1..Count) and name ("row1" ...).
std::unique_ptr<TMemoryDataSet> MakeNumbered(int count, const std::string& name = "tbl");

// A link that records what it is told.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> Calls;

  int Count(const std::string& call) const;
  // The calls but the check-browse-mode ones, which every move makes.
  std::vector<std::string> Moves() const;

 protected:
  void ActiveChanged() override { Calls.push_back(GetActive() ? "active" : "inactive"); }
  void DataSetChanged() override { Calls.push_back("changed"); }
  void DataSetScrolled(int distance) override { Calls.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { Calls.push_back(GetEditing() ? "editing" : "not editing"); }
  void LayoutChanged() override {
    Calls.push_back("layout");
    TDataLink::LayoutChanged();
  }
  void RecordChanged(TField* field) override {
    Calls.push_back(field != nullptr ? "record " + field->GetFieldName() : "record");
  }
  void CheckBrowseMode() override { Calls.push_back("check browse"); }
};

}  // namespace dataset::testing
