#include "app/reportkit/SysDataItems.h"

#include <utility>

#include "app/widgets/Win1252Text.h"
#include "engine/base/DateTimeFormat.h"

namespace belvane {
namespace {

QString RunHook(const TPrintHook& hook, QString text) {
  if (hook) hook(text);
  return text;
}

}  // namespace

// Both print nothing when the hook empties their text (the invoice's
// unnumbered first page), not an empty line of their own.
TPageNumberItem::TPageNumberItem(const TRectU& box, TPrintHook hook) : TTextualItem(box), FHook(std::move(hook)) {
  SetPrintWhenEmpty(false);
}

QString TPageNumberItem::Text(const TItemContext& context) const {
  return RunHook(FHook, QString::number(context.PageNumber));
}

TDateTimeItem::TDateTimeItem(const TRectU& box, TDateTimePart part, TPrintHook hook)
    : TTextualItem(box), FPart(part), FHook(std::move(hook)) {
  SetPrintWhenEmpty(false);
}

QString TDateTimeItem::Text(const TItemContext& context) const {
  const tarn::TFormatSettings& settings = context.Formats();
  const char* format = FPart == TDateTimePart::Date ? "ddddd" : FPart == TDateTimePart::Time ? "tt" : "ddddd tt";
  return RunHook(FHook, ToQString(tarn::FormatDateTimeText(format, context.PrintTime, settings)));
}

}  // namespace belvane
