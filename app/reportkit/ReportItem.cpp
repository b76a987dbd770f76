/*
 * Routes aggregates to the text visit by default and checks rotations.
 */
#include "app/reportkit/ReportItem.h"

#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/ReportError.h"

namespace belvane {

// Without the cast this overload would call itself endlessly.
void TReportItemVisitor::Visit(TAggregateItem& item) { Visit(static_cast<TTextualItem&>(item)); }

void TReportItem::SetRotation(int degrees) {
  // 360 and -90 are refused, not normalized.
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
    throw EReportError(QString("A text turns by 0, 90, 180 or 270 degrees, not %1.").arg(degrees));
  FRotation = degrees;
}

}  // namespace belvane
