// The rows of a detail dataset printed under each master row (an invoice's
// items, a customer's invoices), with an optional header before them and
// footer after them. The dataset follows its master through its own master
// link; a master row whose detail has no rows prints neither header nor
// footer.
#pragma once

#include <memory>

#include "app/reportkit/Band.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

class TSubDetail {
 public:
  TSubDetail(dataset::TDataSet& dataSet, TUnit rowHeight)
      : FDataSet(dataSet), FDetail(TBandKind::SubDetail, rowHeight) {}
  TSubDetail(const TSubDetail&) = delete;
  TSubDetail& operator=(const TSubDetail&) = delete;

  dataset::TDataSet& DataSet() const { return FDataSet; }

  // The band printed once per row.
  TBand& Detail() { return FDetail; }

  TBand& AddHeader(TUnit height) { return Make(FHeader, TBandKind::GroupHeader, height); }
  TBand& AddFooter(TUnit height) { return Make(FFooter, TBandKind::GroupFooter, height); }
  TBand* Header() const { return FHeader.get(); }
  TBand* Footer() const { return FFooter.get(); }

 private:
  static TBand& Make(std::unique_ptr<TBand>& slot, TBandKind kind, TUnit height) {
    slot = std::make_unique<TBand>(kind, height);
    return *slot;
  }

  dataset::TDataSet& FDataSet;
  TBand FDetail;
  std::unique_ptr<TBand> FHeader;
  std::unique_ptr<TBand> FFooter;
};

}  // namespace belvane
