// Writes a report as plain text, UTF-8 without byte order mark, lines ending
// in LF: each page a grid of characters, 10 to the inch across and 6 lines
// to the inch down, as a line printer would print it; pages are separated
// by a form feed.
//
// A text starts at the cell its box's top-left corner falls in; rotated
// texts are written across the page there. A text whose cells are taken,
// or that would touch another without a blank between, moves right until it
// fits, so a line may grow past the page's width but no character is ever
// overwritten. Control characters inside a text (tab, line breaks, form
// feed) become blanks, so they cannot break the grid or split a page.
// Trailing blanks are cut.
#pragma once

#include <QString>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

inline constexpr TUnit kTextColumnWidth = kUnitsPerInch / 10;
inline constexpr TUnit kTextLineHeight = kUnitsPerInch / 6;

class TTextExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

}  // namespace belvane
