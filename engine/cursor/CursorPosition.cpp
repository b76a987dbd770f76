/*
 * Moves a cursor's position onto an index entry, or onto nothing, replacing the page copy, entry,
 * position and cracks together and dropping the gap.
 */
#include "engine/cursor/CursorPosition.h"

namespace tarn {

TCursorPosition& TCursorPosition::operator=(const TCursorPosition& other) {
  if (this != &other) {
    // The copy constructor also runs through here, so a field left out would keep its default in a
    // copied position.
    FPageNumber = other.FPageNumber;
    FPage.Assign(other.FPage);
    FEntryIndex = other.FEntryIndex;
    FPosition = other.FPosition;
    FAtBOF = other.FAtBOF;
    FAtEOF = other.FAtEOF;
    FGap = other.FGap;
    FGapRecord = other.FGapRecord;
  }
  return *this;
}

void TCursorPosition::SetEmpty(std::uint32_t pageSize, const TPageKeyParams& params) {
  FPageNumber = 0;
  FPage.Reset(pageSize, params);
  FEntryIndex = 0;
  FPosition = 0;
  // Both cracks together are what ReadResult reports as NoCurrentRecord.
  FAtBOF = true;
  FAtEOF = true;
  FGap = TPositionGap::None;
}

void TCursorPosition::Commit(std::int32_t pageNumber, const TIndexPageData& leaf, std::uint32_t entry,
                             std::int32_t position, bool atBOF, bool atEOF) {
  FPageNumber = pageNumber;
  FPage.Assign(leaf);
  // The copy is the cursor's own: it is never written anywhere.
  FPage.SetDirty(false);
  MoveToEntry(entry, position, atBOF, atEOF);
}

void TCursorPosition::MoveToEntry(std::uint32_t entry, std::int32_t position, bool atBOF, bool atEOF) {
  FEntryIndex = entry;
  FPosition = position;
  FAtBOF = atBOF;
  FAtEOF = atEOF;
  // FGapRecord may stay stale: with FGap None, GapFor returns None for whichever record is asked.
  FGap = TPositionGap::None;
}

}  // namespace tarn
