// Rules: the line under a band's column titles, over a summary's totals,
// and the double rule under an invoice's total.
#pragma once

#include <vector>

#include "app/reportkit/ReportItem.h"

namespace belvane {

// A line across the item's box: along its top edge when the box is wider
// than high, else down its left edge.
class TRuleItem : public TReportItem {
 public:
  explicit TRuleItem(const TRectU& box, TUnit penWidth = kUnitsPerPoint);

  void Accept(TReportItemVisitor& visitor) override { visitor.Visit(*this); }

  TUnit PenWidth() const { return FPenWidth; }

  // The rule's lines on the page for a band whose top-left corner is at
  // (BandLeft, BandTop).
  virtual std::vector<TLineCommand> Lines(TUnit bandLeft, TUnit bandTop) const;

 private:
  TUnit FPenWidth;
};

// Two horizontal lines, one along the top and one along the bottom edge of
// the box.
class TDoubleRuleItem : public TRuleItem {
 public:
  using TRuleItem::TRuleItem;
  std::vector<TLineCommand> Lines(TUnit bandLeft, TUnit bandTop) const override;
};

}  // namespace belvane
