// The page being filled: where the next band goes, how much room is left
// above the page footer, and which column slot the rows flow in. It adds
// pages to the report's pages; what goes at the top and bottom of each page
// is the layout's business, told through StartPage and the footer reserve.
#pragma once

#include "app/reportkit/PageModel.h"
#include "app/reportkit/PageSetup.h"

namespace belvane {

class TPageBuilder {
 public:
  // Raises EReportError "The page has no room for its columns." when the
  // margins, columns and column space leave no room.
  TPageBuilder(const TPageSetup& setup, TReportPages& pages);

  bool HasPage() const { return !FPages.Pages.empty(); }
  // The page being filled, from 1.
  int PageNumber() const { return static_cast<int>(FPages.Pages.size()); }
  TPage& Page() { return FPages.Pages.back(); }
  const TRectU& Body() const { return FBody; }

  // Appends an empty page and goes to the top of its body, keeping
  // FooterReserve free at the bottom of the body.
  void StartPage(TUnit footerReserve);
  // The top of the room left for the page footer.
  TUnit FooterTop() const { return FBody.Bottom() - FFooterReserve; }
  // Marks where the page's rows start, below what the layout put at its top.
  void MarkContentStart();

  // Rows flow in the column slots; other bands span the body below the
  // tallest column.
  void EnterColumns();
  void LeaveColumns();
  // To the top of the next column of this page; false on the last one.
  bool NextColumn();

  // Where the next band goes and how wide it is.
  TUnit Left() const;
  TUnit Width() const;
  TUnit Top() const { return FTop; }
  // The room left above the footer reserve (negative when a page's header
  // and footer overlap).
  TUnit Space() const { return FooterTop() - FTop; }
  // True at the top of an empty column on a page with nothing above its
  // rows but its header: a band that does not fit here fits nowhere.
  bool AtFreshSlot() const { return FTop == FContentTop; }
  // The room rows have on a page of their own.
  TUnit FreshSpace() const { return FooterTop() - FContentTop; }

  void Advance(TUnit height);

 private:
  const TPageSetup& FSetup;
  TReportPages& FPages;
  TRectU FBody;
  TUnit FColumnWidth;
  TUnit FFooterReserve = 0;
  TUnit FContentTop = 0;
  TUnit FTop = 0;
  bool FInColumns = false;
  int FColumn = 0;
  TUnit FColumnTop = 0;
  TUnit FLowest = 0;  // the bottom of the tallest column
};

}  // namespace belvane
