// The page number and the print date and time. Each runs an optional print
// hook that may change its text (the invoice leaves page 1 unnumbered by
// turning "1" into ""); an empty text emits nothing.
#pragma once

#include <QString>
#include <functional>

#include "app/reportkit/ReportItem.h"

namespace belvane {

using TPrintHook = std::function<void(QString& text)>;

class TPageNumberItem : public TTextualItem {
 public:
  explicit TPageNumberItem(const TRectU& box, TPrintHook hook = {});

  // The number of the page the band lands on, through the hook.
  QString Text(const TItemContext& context) const override;

 private:
  TPrintHook FHook;
};

enum class TDateTimePart { Date, Time, DateTime };

class TDateTimeItem : public TTextualItem {
 public:
  explicit TDateTimeItem(const TRectU& box, TDateTimePart part = TDateTimePart::DateTime, TPrintHook hook = {});

  // The report's print time in the format settings' short date and long
  // time formats, through the hook.
  QString Text(const TItemContext& context) const override;

 private:
  TDateTimePart FPart;
  TPrintHook FHook;
};

}  // namespace belvane
