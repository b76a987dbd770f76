// What a band's before-print hook sees of one band instance, and may change:
// the band's colour (kept on the band, so shading alternates from one
// instance to the next), whether this instance prints at all, and the text
// of an item for this instance only. The hook runs exactly once per band
// instance, before it is measured, even when the instance then moves to the
// next page.
#pragma once

#include <QRgb>
#include <QString>
#include <map>
#include <optional>

namespace belvane {

class TBand;
class TReportItem;

class TBandPrint {
 public:
  TBandPrint(TBand& band, int instance) : FBand(band), FInstance(instance) {}

  TBand& Band() { return FBand; }
  // The instance's ordinal over the whole report, from 0.
  int Instance() const { return FInstance; }

  std::optional<QRgb> Colour() const;
  void SetColour(QRgb colour);

  // A disabled instance prints nothing and takes no room.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) { FEnabled = enabled; }

  // Prints Text in place of what the item would print, for this instance.
  void SetText(const TReportItem& item, const QString& text) { FTexts[&item] = text; }
  // The text set for the item, if any.
  std::optional<QString> TextOf(const TReportItem& item) const;

 private:
  TBand& FBand;
  int FInstance;
  bool FEnabled = true;
  std::map<const TReportItem*, QString> FTexts;
};

}  // namespace belvane
