/*
 * Assembles report pages from text, fill, line and image commands at fixed positions, for tests
 * that need known input. Texts are given their boxes by PlaceText, directly or through the row,
 * title and footer helpers, so widths follow the measured font while the corners are mostly
 * constants. The order of the Add calls is part of the result, because tests find elements by
 * their number on the page. Band instances run on across pages: 0 to 3, then 4 to 7, then 8 on the
 * third page.
 */
#include "PageFixtures.h"

#include <QBuffer>
#include <QPainter>
#include <stdexcept>

namespace belvane::testing {
namespace {

// Sizes are in tenths of a point, so 100 is 10 pt; the last value is bold.
const TFontStyle kBody{"Tahoma", 100, false};
const TFontStyle kTitle{"Tahoma", 140, true};
const TFontStyle kBoldBody{"Tahoma", 100, true};
const TFontStyle kArial{"Arial", 100, false};

constexpr TUnit kLeft = 3600;    // half-inch margin
constexpr TUnit kRight = 57600;  // page width less the margin
constexpr TUnit kRowHeight = 1400;

// Places the left corner so that the text ends at right: a text 2500 wide ending at 50400 starts
// at 47900.
TTextCommand RightAligned(const TTextMeasure& measure, const QString& text, const TFontStyle& font, TUnit right,
                          TUnit top, TBandLineId line) {
  return PlaceText(measure, text, font, {right - measure.Width(font, text), top}, line, 0, TAlign::Right);
}

void AddRow(TPage& page, const TTextMeasure& measure, int instance, TUnit top, QRgb colour,
            const QString& name, const QString& address, const QString& balance) {
  const TBandLineId line{instance, 0, TBandKind::Detail};
  // The fill is added before the texts so that it lies beneath them when the commands are drawn in
  // order.
  page.Add(TFillCommand{{kLeft, top, kRight - kLeft, kRowHeight}, colour});
  page.Add(PlaceText(measure, name, kBody, {kLeft, top + 200}, line));
  page.Add(PlaceText(measure, address, kArial, {21600, top + 200}, line));
  page.Add(RightAligned(measure, balance, kBody, 50400, top + 200, line));
}

// The columns, at kLeft and 21600 and ending at 50400, must agree with those in AddRow.
void AddColumnTitles(TPage& page, const TTextMeasure& measure, TBandLineId line, TUnit top) {
  page.Add(PlaceText(measure, "Name", kBoldBody, {kLeft, top}, line));
  page.Add(PlaceText(measure, "Address", kBoldBody, {21600, top}, line));
  page.Add(RightAligned(measure, "Balance", kBoldBody, 50400, top, line));
}

void AddFooter(TPage& page, const TTextMeasure& measure, int instance, const QString& number) {
  // A number 1200 wide starts at (61200 - 1200) / 2 = 30000. The sum uses the Letter width, so
  // this footer suits Letter pages only.
  const TUnit width = measure.Width(kBody, number);
  TTextCommand footer = PlaceText(measure, number, kBody, {(kLetterWidth - width) / 2, 75600},
                                  {instance, 0, TBandKind::PageFooter}, 0, TAlign::Center);
  page.Add(footer);
}

}  // namespace

TTextCommand PlaceText(const TTextMeasure& measure, const QString& text, const TFontStyle& font, QPoint topLeft,
                       TBandLineId line, int rotation, TAlign align) {
  const TUnit length = measure.Width(font, text);
  const TUnit height = measure.Ascent(font) + measure.Descent(font);
  // Any rotation other than 0 or 180 counts as sideways and swaps the sides: a text 5000 long and
  // 1200 high gets a box 1200 wide and 5000 high at 270. The baseline is not swapped; it stays the
  // ascent, measured across the line.
  const bool upright = rotation == 0 || rotation == 180;
  TTextCommand command;
  command.Box = {topLeft.x(), topLeft.y(), upright ? length : height, upright ? height : length};
  command.Baseline = measure.Ascent(font);
  command.Text = text;
  command.Font = font;
  command.Align = align;
  command.Rotation = rotation;
  command.Line = line;
  return command;
}

QImage FixtureImage() {
  QImage drawn(40, 20, QImage::Format_RGB32);
  {
    // The inner block ends the painter before the image is saved. The two fills cover the whole
    // image, whose pixels start out uninitialised.
    QPainter painter(&drawn);
    painter.fillRect(0, 0, 20, 20, QColor::fromRgb(kImageLeft));
    painter.fillRect(20, 0, 20, 20, QColor::fromRgb(kImageRight));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!drawn.save(&buffer, "PNG")) throw std::runtime_error("The fixture picture cannot be written as PNG");
  QImage read;
  // Throws instead of returning a null image, which would only make some later test fail less
  // clearly.
  if (!read.loadFromData(png, "PNG")) throw std::runtime_error("The fixture picture cannot be read back");
  return read;
}

TReportPages TwoLetterPages(const TTextMeasure& measure) {
  TReportPages pages;
  pages.Title = "Fixture Report";

  TPage first{kLetterWidth, kLetterHeight, {}};
  first.Add(PlaceText(measure, "Customer List", kTitle, {kLeft, kLeft}, {0, 0, TBandKind::Title}));
  AddColumnTitles(first, measure, {0, 1, TBandKind::Title}, 6000);
  first.Add(TLineCommand{kLeft, 7600, kRight, 7600, kUnitsPerPoint});
  first.Add(TImageCommand{{45000, kLeft, 7200, 3600}, FixtureImage()});
  // The rows touch: the first fill runs from 8000 to 9400, the second from there to 10800.
  AddRow(first, measure, 1, 8000, kSilver, kNastyText, "12 Main St.", "$19.00");
  AddRow(first, measure, 2, 8000 + kRowHeight, kWhite, "Jones, Mary", "4 Elm Rd", "($1.90)");
  first.Add(PlaceText(measure, "Apt. 3", kArial, {21600, 8000 + 2 * kRowHeight + 200},
                                     {2, 1, TBandKind::Detail}));
  first.Add(
      PlaceText(measure, "Up the page", kBody, {kLeft, 30000}, {2, 2, TBandKind::Detail}, 90));
  first.Add(
      PlaceText(measure, "Down the page", kBody, {14400, 30000}, {2, 3, TBandKind::Detail}, 270));
  AddFooter(first, measure, 3, "1");
  pages.Pages.push_back(std::move(first));

  TPage second{kLetterWidth, kLetterHeight, {}};
  AddColumnTitles(second, measure, {4, 0, TBandKind::PageHeader}, kLeft);
  AddRow(second, measure, 5, 5000, kSilver, "Zeta, Al", "9 Oak Ave", "$0.00");
  // Two strokes 200 apart, each one point (100 units) thick, leave a gap of 100 between them.
  second.Add(TLineCommand{36000, 6600, 50400, 6600, kUnitsPerPoint});
  second.Add(TLineCommand{36000, 6800, 50400, 6800, kUnitsPerPoint});
  second.Add(
      PlaceText(measure, "3 Total Customers", kBody, {kLeft, 7200}, {6, 0, TBandKind::Summary}));
  AddFooter(second, measure, 7, "2");
  pages.Pages.push_back(std::move(second));
  return pages;
}

TReportPages EnvelopePage(const TTextMeasure& measure) {
  TReportPages pages;
  pages.Title = "Envelopes";
  // Matches the unit constants: 3.62 x 7200 = 26064 and 6.5 x 7200 = 46800. ExactMatch keeps Qt
  // from swapping in a standard size that is merely close.
  pages.PageSize = QPageSize(QSizeF(3.62, 6.5), QPageSize::Inch, "Personal Envelope", QPageSize::ExactMatch);
  TPage page{kEnvelopeWidth, kEnvelopeHeight, {}};
  const TUnit line = measure.Ascent(kBoldBody) + measure.Descent(kBoldBody);
  // Turned 270 degrees, successive lines run from right to left.
  const QString recipient[] = {"Mary Jones", "4 Elm Rd", "Salem, OR 97301"};
  for (int i = 0; i < 3; ++i)
    page.Add(PlaceText(measure, recipient[i], kBoldBody, {14400 - i * line, 18000},
                                      {0, i, TBandKind::Detail}, 270));
  const QString sender[] = {"Belvane Beauty", "1 Rose Ln", "Bend, OR 97701"};
  // The corner is a box's left edge, so even the first line moves in by its own height, hence i +
  // 1: at 1200 it covers 23064 to 24264, ending 1800 from the page edge. Line numbers go on from 3
  // to stay distinct within the shared band.
  for (int i = 0; i < 3; ++i)
    page.Add(PlaceText(measure, sender[i], kBoldBody, {kEnvelopeWidth - 1800 - (i + 1) * line, 1800},
                                      {0, 3 + i, TBandKind::Detail}, 270));
  pages.Pages.push_back(std::move(page));
  return pages;
}

TReportPages ThreeLetterPages(const TTextMeasure& measure) {
  TReportPages pages = TwoLetterPages(measure);
  TPage third{kLetterWidth, kLetterHeight, {}};
  third.Add(PlaceText(measure, "Page three", {}, {3600, 3600}, {8, 0, TBandKind::Detail}));
  pages.Pages.push_back(std::move(third));
  return pages;
}

}  // namespace belvane::testing
