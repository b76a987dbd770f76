// A laid-out report as plain values: pages of drawing commands in units of
// 1/7200 inch. The layout produces them once; the preview, the printer and
// every exporter only read them, so what is shown is what is printed and
// none of them can reach a dataset that has been closed or freed since.
#pragma once

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPoint>
#include <QPrinter>
#include <QRgb>
#include <QString>
#include <cmath>
#include <compare>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "app/reportkit/BandKind.h"

namespace belvane {

// 1/7200 inch: every inch, point and twip value the reports use is a whole
// number of units (0.4 in = 2880, 1 pt = 100, 1 twip = 5).
using TUnit = std::int32_t;

inline constexpr TUnit kUnitsPerInch = 7200;
inline constexpr TUnit kUnitsPerPoint = 100;
inline constexpr TUnit kUnitsPerTwip = 5;

// Inches typed as floating point (margins from the settings file) round to
// the nearest unit, so 0.1 + 0.2 still gives 2160.
inline TUnit InchesToUnits(double inches) {
  return static_cast<TUnit>(std::lround(inches * kUnitsPerInch));
}

// An axis-aligned box on the page, from its top-left corner.
struct TRectU {
  TUnit Left = 0;
  TUnit Top = 0;
  TUnit Width = 0;
  TUnit Height = 0;

  TUnit Right() const { return Left + Width; }
  TUnit Bottom() const { return Top + Height; }
  friend bool operator==(const TRectU&, const TRectU&) = default;
};

// A font as the report names it ("Tahoma", "Arial"); MakeQFont finds the
// face that stands for it on this machine.
struct TFontStyle {
  QString Family = "Tahoma";
  int SizeTenths = 100;  // tenths of a point: 10 pt is 100
  bool Bold = false;

  friend bool operator==(const TFontStyle&, const TFontStyle&) = default;
};

enum class TAlign { Left, Center, Right };

// Which printed band line a text belongs to: the band instance's ordinal in
// the report (counted over all pages from 0) and the line within that band
// instance, counted from its top. Exporters that list texts (CSV, Excel)
// group by it instead of guessing rows from coordinates.
struct TBandLineId {
  int BandInstance = 0;
  int LineInBand = 0;
  TBandKind Kind = TBandKind::Detail;

  friend bool operator==(const TBandLineId& a, const TBandLineId& b) {
    return a.BandInstance == b.BandInstance && a.LineInBand == b.LineInBand;
  }
  friend std::strong_ordering operator<=>(const TBandLineId& a, const TBandLineId& b) {
    if (auto order = a.BandInstance <=> b.BandInstance; order != 0) return order;
    return a.LineInBand <=> b.LineInBand;
  }
};

// A band's background. A band with a colour set emits it, white included;
// a band without one emits nothing.
struct TFillCommand {
  TRectU Box;
  QRgb Colour = 0xFFFFFFFF;
};

// A straight rule from (X1, Y1) to (X2, Y2); a double rule is two of them.
struct TLineCommand {
  TUnit X1 = 0;
  TUnit Y1 = 0;
  TUnit X2 = 0;
  TUnit Y2 = 0;
  TUnit Width = kUnitsPerPoint;
};

// A picture, its box already fitted in proportion and centred in the item.
struct TImageCommand {
  TRectU Box;
  QImage Image;
};

// One line of text, already broken and aligned.
// - Box: the area the text covers on the page (its measured extent, turned
//   with the text), so it lies inside the item's box.
// - Rotation: 0, 90, 180 or 270 degrees counter-clockwise; 270 reads from
//   the top of the page downwards, 90 from the bottom upwards.
// - Baseline: from the text's own top edge (in its reading direction) down
//   to its baseline; TextOrigin gives where that top edge starts.
// - Align: how the text sat in its item, for exporters that keep columns.
struct TTextCommand {
  TRectU Box;
  TUnit Baseline = 0;
  QString Text;
  TFontStyle Font;
  TAlign Align = TAlign::Left;
  int Rotation = 0;
  TBandLineId Line;
};

// The top-left corner of a text in its reading direction: where the text's
// line box starts. A painter translates there, turns by -Rotation (Qt turns
// clockwise) and draws the text with its baseline at Baseline.
inline QPoint TextOrigin(const TTextCommand& text) {
  const TRectU& b = text.Box;
  switch (text.Rotation) {
    case 90: return {b.Left, b.Bottom()};
    case 180: return {b.Right(), b.Bottom()};
    case 270: return {b.Right(), b.Top};
    default: return {b.Left, b.Top};
  }
}

// Painted in list order; within a band the fill comes first, so its texts
// lie on the band's colour.
using TPageCommand = std::variant<TFillCommand, TLineCommand, TImageCommand, TTextCommand>;

// One page, its size as printed (orientation applied).
struct TPage {
  TUnit Width = 0;
  TUnit Height = 0;
  std::vector<TPageCommand> Commands;

  // Appends a command. Built in place: GCC 12 at -O2 takes a moved temporary
  // variant for uninitialised and fails the build on its warning.
  template <class TCommand>
  void Add(TCommand command) {
    Commands.emplace_back(std::in_place_type<TCommand>, std::move(command));
  }
};

// The whole report as laid out. PageSize is the paper as the report asks for
// it (Letter, or a custom size kept in inches) and Orientation how it is
// turned; each page's Width and Height are the turned size in units. A report
// without rows has no pages at all.
struct TReportPages {
  QString Title;
  QPageSize PageSize = QPageSize(QPageSize::Letter);
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  // What the report asks of the printer; copies, collation and the page
  // range are the user's choice in the print dialog.
  QPrinter::PaperSource PaperSource = QPrinter::Auto;
  QPrinter::DuplexMode Duplex = QPrinter::DuplexNone;
  std::vector<TPage> Pages;
};

}  // namespace belvane
