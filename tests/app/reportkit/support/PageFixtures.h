// Pages built by hand, as the layout would build them, so the painter and
// the exporters can be tested without a report or a dataset. Texts are
// measured with the report fonts, so their boxes are the real extents.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QString>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/TextMeasure.h"

namespace belvane::testing {

// Everything an export format could mangle in one text: markup (& < >),
// quoting (" ,), braces and a backslash that open RTF control words, é (in
// Latin-1 and Windows-1252) and € (in Windows-1252, not Latin-1).
inline const QString kNastyText = QString::fromUtf8("Smith & <Sons>, \"Jr\" {é} € 1,00 C:\\Invoices");

inline constexpr QRgb kSilver = 0xFFC0C0C0;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
// The two halves of the fixture picture: left red, right blue.
inline constexpr QRgb kImageLeft = 0xFFFF0000;
inline constexpr QRgb kImageRight = 0xFF0000FF;

// Letter in units.
inline constexpr TUnit kLetterWidth = 61200;
inline constexpr TUnit kLetterHeight = 79200;
// The personal envelope, 3.62 by 6.5 inches, in units.
inline constexpr TUnit kEnvelopeWidth = 26064;
inline constexpr TUnit kEnvelopeHeight = 46800;

// A text as the layout places it: TopLeft is the corner of the area it
// covers on the page, which for 90 and 270 degrees is as wide as the line is
// high and as high as the text is long.
TTextCommand PlaceText(const TTextMeasure& measure, const QString& text, const TFontStyle& font, QPoint topLeft,
                       TBandLineId line, int rotation = 0, TAlign align = TAlign::Left);

// A 40 x 20 picture read back from PNG bytes: its left half kImageLeft, its
// right half kImageRight.
QImage FixtureImage();

// Two Letter pages titled "Fixture Report":
// page 1: title band (instance 0) with "Customer List" (bold 14 pt) and
//   the column titles "Name", "Address", "Balance" (line 1); a rule under
//   them; a picture of 1 x 0.5 in; two detail bands, the first silver with
//   kNastyText, "12 Main St." and "$19.00", the second white with
//   "Jones, Mary", "4 Elm Rd" and "($1.90)" on its first line and "Apt. 3"
//   on its second; "Up the page" at 90 degrees and "Down the page" at 270;
//   the page footer "1";
// page 2: the page header's column titles; a silver detail band with
//   "Zeta, Al", "9 Oak Ave", "$0.00"; a double rule; the summary
//   "3 Total Customers"; the page footer "2".
TReportPages TwoLetterPages(const TTextMeasure& measure);

// TwoLetterPages and a third Letter page holding only "Page three".
TReportPages ThreeLetterPages(const TTextMeasure& measure);

// One personal envelope page (3.62 x 6.5 in, custom size) titled
// "Envelopes": the recipient "Mary Jones", "4 Elm Rd", "Salem, OR 97301"
// and the return address "Belvane Beauty", "1 Rose Ln", "Bend, OR 97701",
// all bold Tahoma 10 pt at 270 degrees.
TReportPages EnvelopePage(const TTextMeasure& measure);

}  // namespace belvane::testing
