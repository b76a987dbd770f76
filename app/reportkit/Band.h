// A horizontal strip of a report: its kind, height and items, whether it
// stretches to its text, its colour, and the bands that follow it. The
// template builds bands once; the layout prints them as often as their kind
// and the data ask.
#pragma once

#include <QRgb>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/reportkit/BandKind.h"
#include "app/reportkit/BandPrint.h"
#include "app/reportkit/PageModel.h"
#include "app/reportkit/ReportItem.h"

namespace belvane {

class TBand {
 public:
  using TBeforePrint = std::function<void(TBandPrint& print)>;

  TBand(TBandKind kind, TUnit height) : FKind(kind), FHeight(height) {}
  TBand(const TBand&) = delete;
  TBand& operator=(const TBand&) = delete;

  TBandKind Kind() const { return FKind; }

  TUnit Height() const { return FHeight; }
  void SetHeight(TUnit height) { FHeight = height; }

  // A stretching band grows to its tallest wrapping item and may split
  // between lines across pages; a fixed one keeps its height.
  bool Stretch() const { return FStretch; }
  void SetStretch(bool stretch) { FStretch = stretch; }

  // For detail bands: every row but the first starts a new page.
  bool NewPagePerRow() const { return FNewPagePerRow; }
  void SetNewPagePerRow(bool newPage) { FNewPagePerRow = newPage; }

  // No colour: nothing is filled. A colour (white included) fills the band.
  std::optional<QRgb> Colour() const { return FColour; }
  void SetColour(QRgb colour) { FColour = colour; }

  // A disabled band prints nothing and takes no room.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) { FEnabled = enabled; }

  // For page headers and footers: whether the band prints on page 1 too.
  bool PrintOnFirstPage() const { return FPrintOnFirstPage; }
  void SetPrintOnFirstPage(bool print) { FPrintOnFirstPage = print; }

  const TBeforePrint& BeforePrint() const { return FBeforePrint; }
  void SetBeforePrint(TBeforePrint hook) { FBeforePrint = std::move(hook); }

  // Adds an item, built from Args, and returns it for further setting.
  template <class TItem, class... TArgs>
  TItem& Add(TArgs&&... args) {
    auto item = std::make_unique<TItem>(std::forward<TArgs>(args)...);
    TItem& result = *item;
    FItems.push_back(std::move(item));
    return result;
  }
  const std::vector<std::unique_ptr<TReportItem>>& Items() const { return FItems; }

  // The child band that prints right after this one; a child may have a
  // child of its own. Adding a second child replaces nothing: it is added
  // at the end of the chain.
  TBand& AddChild(TUnit height);
  TBand* Child() const { return FChild.get(); }

 private:
  TBandKind FKind;
  TUnit FHeight;
  bool FStretch = false;
  bool FNewPagePerRow = false;
  std::optional<QRgb> FColour;
  bool FEnabled = true;
  bool FPrintOnFirstPage = true;
  TBeforePrint FBeforePrint;
  std::vector<std::unique_ptr<TReportItem>> FItems;
  std::unique_ptr<TBand> FChild;
};

inline TBand& TBand::AddChild(TUnit height) {
  if (FChild) return FChild->AddChild(height);
  FChild = std::make_unique<TBand>(TBandKind::Child, height);
  return *FChild;
}

inline std::optional<QRgb> TBandPrint::Colour() const { return FBand.Colour(); }
inline void TBandPrint::SetColour(QRgb colour) { FBand.SetColour(colour); }
inline std::optional<QString> TBandPrint::TextOf(const TReportItem& item) const {
  auto found = FTexts.find(&item);
  if (found == FTexts.end()) return std::nullopt;
  return found->second;
}

}  // namespace belvane
