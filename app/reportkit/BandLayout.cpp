#include "app/reportkit/BandLayout.h"

#include <algorithm>
#include <set>
#include <variant>

#include "app/reportkit/ImageItem.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/TextWrap.h"

namespace belvane {
namespace {

// What an item prints in this instance: the hook's text when it set one
// (the item is then not read at all), else the item's own.
QString TextFor(const TTextualItem& item, const TBandPrint& print, const TItemContext& context) {
  if (std::optional<QString> text = print.TextOf(item)) return *text;
  return item.Text(context);
}

// How far along its reading direction a line of Length starts in an item
// Span long: the item's alignment, read in that direction.
TUnit AlongOffset(TAlign align, TUnit span, TUnit length) {
  switch (align) {
    case TAlign::Center: return (span - length) / 2;
    case TAlign::Right: return span - length;
    default: return 0;
  }
}

// The box line Index of a text covers in its item's Box (band coordinates).
// Lines follow each other away from the text's top edge, which for a
// turned text faces the side it was turned to.
TRectU LineBox(const TRectU& box, int rotation, TAlign align, int index, TUnit length, TUnit lineHeight,
               TUnit spacing) {
  const TUnit across = index * spacing;
  switch (rotation) {
    case 90: {  // reads upwards; its top faces left
      const TUnit along = AlongOffset(align, box.Height, length);
      return {box.Left + across, box.Bottom() - along - length, lineHeight, length};
    }
    case 180: {  // upside down; its top faces down
      const TUnit along = AlongOffset(align, box.Width, length);
      return {box.Right() - along - length, box.Bottom() - across - lineHeight, length, lineHeight};
    }
    case 270: {  // reads downwards; its top faces right
      const TUnit along = AlongOffset(align, box.Height, length);
      return {box.Right() - across - lineHeight, box.Top + along, lineHeight, length};
    }
    default: {
      const TUnit along = AlongOffset(align, box.Width, length);
      return {box.Left + along, box.Top + across, length, lineHeight};
    }
  }
}

// The length along which an item's lines run.
TUnit LineLength(const TReportItem& item) {
  const int rotation = item.Rotation();
  return rotation == 90 || rotation == 270 ? item.Box().Height : item.Box().Width;
}

void Shift(TPageCommand& command, TUnit dx, TUnit dy) {
  std::visit(
      [&](auto& typed) {
        using T = std::decay_t<decltype(typed)>;
        if constexpr (std::is_same_v<T, TLineCommand>) {
          typed.X1 += dx;
          typed.X2 += dx;
          typed.Y1 += dy;
          typed.Y2 += dy;
        } else {
          typed.Box.Left += dx;
          typed.Box.Top += dy;
        }
      },
      command);
}

}  // namespace

// Turns each item of one instance into commands in band coordinates.
class TBandLayout::TItemPlacer : public TReportItemVisitor {
 public:
  TItemPlacer(const TTextMeasure& measure, const TMeasuredBand& band, const TItemContext& context,
              std::vector<TPlaced>& placed)
      : FMeasure(measure), FBand(band), FContext(context), FPlaced(placed) {}

  void Visit(TTextualItem& item) override {
    const TFontStyle& font = item.Font();
    const TUnit lineHeight = FMeasure.Ascent(font) + FMeasure.Descent(font);
    const TUnit spacing = FMeasure.LineSpacing(font);
    std::vector<QString> lines;
    if (auto memo = FBand.MemoLines.find(&item); memo != FBand.MemoLines.end()) {
      lines = memo->second;
    } else {
      const QString text = TextFor(item, FBand.Print, FContext);
      if (text.isEmpty() && !item.PrintWhenEmpty()) return;
      lines = SplitTextLines(text);
      // An empty field still holds its place in the line, so exporters that
      // list texts keep their columns.
      if (lines.empty()) lines.emplace_back();
    }
    const bool memo = item.WordWrap();
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      if (memo && lines[i].isEmpty()) continue;
      // A text that does not wrap is cut at its item's right edge (the next
      // column's left), so it never prints over the column beside it.
      if (!memo && item.Rotation() == 0) lines[i] = CutToWidth(font, lines[i], LineLength(item));
      const TUnit length = FMeasure.Width(font, lines[i]);
      TTextCommand text;
      text.Box = LineBox(item.Box(), item.Rotation(), item.Align(), i, length, lineHeight, spacing);
      text.Baseline = FMeasure.Ascent(font);
      text.Text = lines[i];
      text.Font = font;
      text.Align = item.Align();
      text.Rotation = item.Rotation();
      text.Line.Kind = FBand.Band->Kind();
      // A turned text belongs to the band line its item starts on.
      const bool upright = item.Rotation() == 0 || item.Rotation() == 180;
      const TUnit top = upright ? text.Box.Top : item.Box().Top;
      const TUnit height = text.Box.Bottom() - top;
      Add(std::move(text), top, height, true);
    }
  }

  // The longest beginning of Text no wider than Width.
  QString CutToWidth(const TFontStyle& font, const QString& text, TUnit width) const {
    if (FMeasure.Width(font, text) <= width) return text;
    qsizetype fits = 0;
    qsizetype over = text.size();
    while (over - fits > 1) {
      const qsizetype middle = fits + (over - fits) / 2;
      (FMeasure.Width(font, text.left(middle)) <= width ? fits : over) = middle;
    }
    // Never split a surrogate pair.
    if (fits > 0 && text.at(fits - 1).isHighSurrogate()) --fits;
    return text.left(fits);
  }

  void Visit(TRuleItem& item) override {
    for (const TLineCommand& line : item.Lines(0, 0)) Add(line, item.Box().Top, item.Box().Height, false);
  }

  void Visit(TImageItem& item) override {
    const QImage image = item.Image();
    if (image.isNull()) return;
    Add(TImageCommand{TImageItem::FitInto(item.Box(), image.size()), image}, item.Box().Top, item.Box().Height,
        false);
  }

 private:
  // Built in place, as TPage::Add does: GCC 12 at -O2 takes a moved
  // temporary variant for uninitialised.
  template <class TCommand>
  void Add(TCommand command, TUnit top, TUnit height, bool isText) {
    TPlaced& placed = FPlaced.emplace_back();
    placed.Command.emplace<TCommand>(std::move(command));
    placed.Top = top;
    placed.Height = height;
    placed.IsText = isText;
  }

  const TTextMeasure& FMeasure;
  const TMeasuredBand& FBand;
  const TItemContext& FContext;
  std::vector<TPlaced>& FPlaced;
};

TBandLayout::TBandLayout(const TTextMeasure& measure, const TItemContext& context)
    : FMeasure(measure), FContext(context) {}

TItemContext TBandLayout::ContextFor(int pageNumber) const {
  TItemContext context = FContext;
  context.PageNumber = pageNumber;
  return context;
}

TMeasuredBand TBandLayout::Measure(TBand& band, const TBandPrint& print, TUnit width, bool stretch) const {
  TMeasuredBand measured{&band, print, band.Colour(), width, band.Height(), stretch, {}};
  const TItemContext context = ContextFor(1);
  for (const auto& owned : band.Items()) {
    auto* item = dynamic_cast<TTextualItem*>(owned.get());
    if (item == nullptr || !item->Enabled() || !item->WordWrap()) continue;
    const TFontStyle& font = item->Font();
    const QString text = TextFor(*item, print, context);
    std::vector<QString> lines = WrapText(FMeasure, font, text, LineLength(*item));
    const TUnit lineHeight = FMeasure.Ascent(font) + FMeasure.Descent(font);
    const TUnit spacing = FMeasure.LineSpacing(font);
    const TRectU& box = item->Box();
    const bool upright = item->Rotation() == 0 || item->Rotation() == 180;
    if (stretch && upright) {
      if (!lines.empty()) {
        const TUnit extent = static_cast<TUnit>(lines.size() - 1) * spacing + lineHeight;
        const TUnit below = std::max<TUnit>(0, band.Height() - box.Bottom());
        measured.Height = std::max(measured.Height, box.Top + std::max(box.Height, extent) + below);
      }
    } else {
      // Without room to grow, the lines past the memo's box are cut off
      // rather than printed over whatever lies below it.
      const TUnit across = upright ? box.Height : box.Width;
      std::size_t fit = 0;
      while (fit < lines.size() && static_cast<TUnit>(fit) * spacing + lineHeight <= across) ++fit;
      lines.resize(fit);
    }
    measured.MemoLines.emplace(item, std::move(lines));
  }
  return measured;
}

std::vector<TBandLayout::TPlaced> TBandLayout::Lay(const TMeasuredBand& band, int pageNumber) const {
  std::vector<TPlaced> placed;
  const TItemContext context = ContextFor(pageNumber);
  TItemPlacer placer(FMeasure, band, context, placed);
  for (const auto& item : band.Band->Items())
    if (item->Enabled()) item->Accept(placer);
  return placed;
}

TUnit TBandLayout::CutAtLine(const TMeasuredBand& band, int pageNumber, TUnit from, TUnit limit) const {
  const std::vector<TPlaced> placed = Lay(band, pageNumber);
  TUnit cut = limit;
  // Moving the cut above one line can put it inside another (memos side by
  // side with different spacing): repeat until no line crosses it.
  for (bool moved = true; moved && cut > from;) {
    moved = false;
    for (const TPlaced& p : placed) {
      if (p.IsText && p.Top >= from && p.Top < cut && p.Top + p.Height > cut) {
        cut = p.Top;
        moved = true;
      }
    }
  }
  return std::max(cut, from);
}

void TBandLayout::Emit(const TMeasuredBand& band, const TBandSlice& slice, TPage& page) const {
  std::vector<TPlaced> placed = Lay(band, slice.PageNumber);
  // Band lines are numbered by their top over the whole instance, so the
  // slices of a band split across pages continue the numbering.
  std::set<TUnit> tops;
  for (const TPlaced& p : placed)
    if (p.IsText) tops.insert(p.Top);

  if (band.Colour) page.Add(TFillCommand{{slice.Left, slice.Top, band.Width, slice.To - slice.From}, *band.Colour});
  const TUnit dy = slice.Top - slice.From;
  for (TPlaced& p : placed) {
    if (p.Top < slice.From) continue;
    if (p.Top >= slice.To && (!slice.Last || slice.Clip)) continue;
    if (slice.Clip && p.IsText && p.Top + p.Height > slice.To) continue;
    if (auto* text = std::get_if<TTextCommand>(&p.Command)) {
      text->Line.BandInstance = slice.Instance;
      text->Line.LineInBand = static_cast<int>(std::distance(tops.begin(), tops.find(p.Top)));
    }
    Shift(p.Command, slice.Left, dy);
    std::visit([&page](auto& command) { page.Add(std::move(command)); }, p.Command);
  }
}

}  // namespace belvane
