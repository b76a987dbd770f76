// The grid's view of its dataset: a data link whose buffer count is the
// number of rows that fit on screen, so the dataset's record window holds
// exactly the records shown and nothing else is ever read. Every data event
// that can change what is shown (rows, the active record, opening and
// closing) reaches the grid through one callback.
#pragma once

#include <functional>

#include "dataset/DataLink.h"

namespace belvane {

class TGridDataLink : public dataset::TDataLink {
 public:
  TGridDataLink() { SetReadOnly(true); }

  void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }

 protected:
  void ActiveChanged() override { Changed(); }
  void DataSetChanged() override { Changed(); }
  void DataSetScrolled(int) override { Changed(); }
  void LayoutChanged() override { Changed(); }
  void RecordChanged(dataset::TField*) override { Changed(); }
  void EditingChanged() override { Changed(); }

 private:
  void Changed() {
    if (FOnChange) FOnChange();
  }

  std::function<void()> FOnChange;
};

// Reads row Row of the link's window for as long as it lives, then puts the
// active record back: painting a row must never move the record the rest of
// the program sees.
class TLinkRecordGuard {
 public:
  TLinkRecordGuard(dataset::TDataLink& link, int row) : FLink(link), FSaved(link.GetActiveRecord()) {
    FLink.SetActiveRecord(row);
  }
  ~TLinkRecordGuard() { FLink.SetActiveRecord(FSaved); }
  TLinkRecordGuard(const TLinkRecordGuard&) = delete;
  TLinkRecordGuard& operator=(const TLinkRecordGuard&) = delete;

 private:
  dataset::TDataLink& FLink;
  int FSaved;
};

}  // namespace belvane
