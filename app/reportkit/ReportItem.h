// What every printed item of a band shares: its box in the band, its font,
// alignment and rotation, and whether it prints when its text is empty.
// Items only say what they print for the current row; the layout measures,
// places and breaks them.
#pragma once

#include <QString>

#include "app/reportkit/PageModel.h"
#include "engine/base/DateTime.h"
#include "engine/base/FormatSettings.h"

namespace belvane {

class TTextualItem;
class TAggregateItem;
class TRuleItem;
class TImageItem;

// What an item may read while one band instance is laid out.
struct TItemContext {
  int PageNumber = 1;              // the page the band instance is placed on, from 1
  tarn::TDateTime PrintTime = 0;   // one moment for the whole report
  const tarn::TFormatSettings* FormatSettings = nullptr;

  // The settings amounts and dates print with: the report's, or the
  // engine's current ones for an item read outside a layout.
  const tarn::TFormatSettings& Formats() const {
    return FormatSettings != nullptr ? *FormatSettings : tarn::GetFormatSettings();
  }
};

// The layout's way to each kind of item. An aggregate is a text too: a
// visitor that does not care about counting sees it as one.
class TReportItemVisitor {
 public:
  virtual ~TReportItemVisitor() = default;
  virtual void Visit(TTextualItem& item) = 0;
  virtual void Visit(TAggregateItem& item);
  virtual void Visit(TRuleItem& item) = 0;
  virtual void Visit(TImageItem& item) = 0;
};

class TReportItem {
 public:
  explicit TReportItem(const TRectU& box) : FBox(box) {}
  virtual ~TReportItem() = default;
  TReportItem(const TReportItem&) = delete;
  TReportItem& operator=(const TReportItem&) = delete;

  virtual void Accept(TReportItemVisitor& visitor) = 0;

  // The box from the band's top-left corner.
  const TRectU& Box() const { return FBox; }
  void SetBox(const TRectU& box) { FBox = box; }

  const TFontStyle& Font() const { return FFont; }
  void SetFont(const TFontStyle& font) { FFont = font; }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign align) { FAlign = align; }

  // 0, 90, 180 or 270 degrees counter-clockwise; raises EReportError for
  // any other angle.
  int Rotation() const { return FRotation; }
  void SetRotation(int degrees);

  // An item that does not print when its text is empty emits nothing and
  // takes no room when its band stretches.
  bool PrintWhenEmpty() const { return FPrintWhenEmpty; }
  void SetPrintWhenEmpty(bool print) { FPrintWhenEmpty = print; }

  // A disabled item prints nothing (the return address of an envelope).
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) { FEnabled = enabled; }

 private:
  TRectU FBox;
  TFontStyle FFont;
  TAlign FAlign = TAlign::Left;
  int FRotation = 0;
  bool FPrintWhenEmpty = true;
  bool FEnabled = true;
};

// An item that prints text: one line, or word-wrapped lines when it wraps.
class TTextualItem : public TReportItem {
 public:
  using TReportItem::TReportItem;

  void Accept(TReportItemVisitor& visitor) override { visitor.Visit(*this); }

  // The text for the current row; CR LF, LF and CR end lines.
  virtual QString Text(const TItemContext& context) const = 0;

  // A wrapping item breaks its text into lines for its width and, in a band
  // that stretches, makes the band as tall as its lines.
  virtual bool WordWrap() const { return false; }
};

}  // namespace belvane
