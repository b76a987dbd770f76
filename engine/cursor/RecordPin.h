// A record of the shared table's cache held for one step of a cursor
// operation, given back when the step ends, also when an error passes.
#pragma once

#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

class TRecordPin {
 public:
  explicit TRecordPin(TDataTable& table) : FTable(table) {}
  ~TRecordPin() {
    if (Record != nullptr) FTable.ReleaseRecordBuffer(Record);
  }
  TRecordPin(const TRecordPin&) = delete;
  TRecordPin& operator=(const TRecordPin&) = delete;

  // The pinned record, or nullptr; set it to nullptr to give the record
  // back by hand.
  TRecord* Record = nullptr;

 private:
  TDataTable& FTable;
};

}  // namespace tarn
