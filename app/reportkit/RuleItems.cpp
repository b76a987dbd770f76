/*
 * Works out, on every call, the page lines of a rule from its box, whose position is relative to
 * the band, by adding the band's corner.
 */
#include "app/reportkit/RuleItems.h"

namespace belvane {

TRuleItem::TRuleItem(const TRectU& box, TUnit penWidth) : TReportItem(box), FPenWidth(penWidth) {}

std::vector<TLineCommand> TRuleItem::Lines(TUnit bandLeft, TUnit bandTop) const {
  const TRectU& box = Box();
  const TUnit left = bandLeft + box.Left;
  const TUnit top = bandTop + box.Top;
  // A square box counts as horizontal, and the height then has no further effect.
  if (box.Width >= box.Height) return {TLineCommand{left, top, left + box.Width, top, FPenWidth}};
  return {TLineCommand{left, top, left, top + box.Height, FPenWidth}};
}

std::vector<TLineCommand> TDoubleRuleItem::Lines(TUnit bandLeft, TUnit bandTop) const {
  const TRectU& box = Box();
  const TUnit left = bandLeft + box.Left;
  const TUnit right = left + box.Width;
  const TUnit top = bandTop + box.Top;
  // The box's height is the gap between the two lines.
  return {TLineCommand{left, top, right, top, PenWidth()},
          TLineCommand{left, top + box.Height, right, top + box.Height, PenWidth()}};
}

}  // namespace belvane
