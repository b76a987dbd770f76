// One band instance turned into page commands. The layout first measures
// the instance (after its before-print hook has run): the lines its memos
// break into and how tall it is. Then it places the instance whole, or in
// slices where a stretching band continues on the next page, or clipped
// where a band cannot grow (a label) or is taller than a page.
#pragma once

#include <QRgb>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "app/reportkit/Band.h"
#include "app/reportkit/BandPrint.h"
#include "app/reportkit/PageModel.h"
#include "app/reportkit/ReportItem.h"
#include "app/reportkit/TextMeasure.h"

namespace belvane {

// An instance as measured. The colour is taken when the hook has run: the
// hook keeps it on the band, where the next instance changes it again.
struct TMeasuredBand {
  TBand* Band = nullptr;
  TBandPrint Print;
  std::optional<QRgb> Colour;
  TUnit Width = 0;
  TUnit Height = 0;
  bool Stretches = false;
  std::map<const TReportItem*, std::vector<QString>> MemoLines;
};

// The part of an instance to place: band offsets [From, To) at (Left, Top)
// of the page. The last slice also takes what lies below the band's height;
// a clipped one drops the text lines that would cross To.
struct TBandSlice {
  TUnit From = 0;
  TUnit To = 0;
  bool Last = true;
  bool Clip = false;
  TUnit Left = 0;
  TUnit Top = 0;
  int PageNumber = 1;
  int Instance = 0;  // the instance's ordinal in print order
};

class TBandLayout {
 public:
  // Context gives the print time and format settings; the page number is
  // the slice's.
  TBandLayout(const TTextMeasure& measure, const TItemContext& context);

  // Stretch: whether the instance may grow to its memos (and then split
  // across pages); a band that may not cuts its memos at their boxes.
  TMeasuredBand Measure(TBand& band, const TBandPrint& print, TUnit width, bool stretch) const;

  // The lowest offset in (From, Limit] that cuts no text line of the
  // instance; From when every line from From on crosses Limit.
  TUnit CutAtLine(const TMeasuredBand& band, int pageNumber, TUnit from, TUnit limit) const;

  void Emit(const TMeasuredBand& band, const TBandSlice& slice, TPage& page) const;

 private:
  // A command in band coordinates, with the vertical extent it covers.
  struct TPlaced {
    TPageCommand Command;
    TUnit Top = 0;
    TUnit Height = 0;
    bool IsText = false;
  };
  class TItemPlacer;

  std::vector<TPlaced> Lay(const TMeasuredBand& band, int pageNumber) const;
  TItemContext ContextFor(int pageNumber) const;

  const TTextMeasure& FMeasure;
  TItemContext FContext;
};

}  // namespace belvane
