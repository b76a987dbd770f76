// Where a cursor stands in the B-tree of its active index: its own copy of
// the leaf page it stands on (with the page's number, so the page can be
// read again to notice changes), the entry on that page, the entry's
// position in the whole index, and the BOF and EOF cracks.
//
// It also says whether the cursor stands on its entry or in the gap next to
// it. A cursor whose record went away under it (another cursor deleted it,
// changed its key, or it left the filters) is found again in the gap where
// the record was: the entry is then the record after that gap (or before
// it), and the first step towards the entry reaches it without moving. A
// step away from it, and every step once the entry is reached, moves as from
// the entry. In natural order the position holds no entry, only the cracks
// and the gap beside the cursor's record number.
#pragma once

#include <cstdint>

#include "engine/storage/IndexPage.h"

namespace tarn {

enum class TPositionGap : std::uint8_t {
  // On the entry itself.
  None,
  // In the gap just before the entry: a step forwards reaches the entry.
  BeforeEntry,
  // In the gap just after it: a step backwards reaches the entry.
  AfterEntry,
};

class TCursorPosition {
 public:
  TCursorPosition() = default;
  TCursorPosition(const TCursorPosition& other) { *this = other; }
  TCursorPosition& operator=(const TCursorPosition& other);

  // Nothing to stand on: position 0, both cracks set, no gap, an empty page
  // of the index's kind.
  void SetEmpty(std::uint32_t pageSize, const TPageKeyParams& params);
  // Stands on entry of leaf (page pageNumber), a copy of which is kept; any
  // gap is left. REQUIRES: 1 <= entry <= the leaf's key count.
  void Commit(std::int32_t pageNumber, const TIndexPageData& leaf, std::uint32_t entry, std::int32_t position,
              bool atBOF, bool atEOF);
  // Another entry of the page already held; any gap is left.
  // REQUIRES: 1 <= entry <= the held page's key count.
  void MoveToEntry(std::uint32_t entry, std::int32_t position, bool atBOF, bool atEOF);
  void SetAtBOF(bool value) { FAtBOF = value; }
  void SetAtEOF(bool value) { FAtEOF = value; }

  // The gap beside the entry the cursor is in; recordNumber: the entry's
  // record, by which the gap is known to belong to the record the cursor
  // holds (see GapFor).
  void SetGap(TPositionGap gap, std::int32_t recordNumber) {
    FGap = gap;
    FGapRecord = recordNumber;
  }
  void LeaveGap() { FGap = TPositionGap::None; }
  TPositionGap GetGap() const { return FGap; }
  // The gap when it was taken beside record recordNumber, else None: a
  // cursor whose current record was replaced since (by a write of its own)
  // stands on that record.
  TPositionGap GapFor(std::int32_t recordNumber) const {
    return recordNumber == FGapRecord ? FGap : TPositionGap::None;
  }
  std::int32_t GetGapRecord() const { return FGapRecord; }

  // No entry held (the empty position, or never positioned).
  bool HasEntry() const { return FEntryIndex != 0; }
  std::int32_t GetPageNumber() const { return FPageNumber; }
  const TIndexPageData& GetPage() const { return FPage; }
  std::uint32_t GetEntryIndex() const { return FEntryIndex; }
  // 1 + the keys before the entry in the whole index; 0 when empty.
  std::int32_t GetPosition() const { return FPosition; }
  bool AtBOF() const { return FAtBOF; }
  bool AtEOF() const { return FAtEOF; }

  // The key and the record number of the entry held; REQUIRES: HasEntry().
  const std::uint8_t* GetCurrentKey() const { return FPage.GetEntryKey(FEntryIndex); }
  std::int32_t GetCurrentRecordNumber() const { return FPage.GetEntryReference(FEntryIndex); }

 private:
  std::int32_t FPageNumber = 0;
  TIndexPageData FPage;
  std::uint32_t FEntryIndex = 0;
  std::int32_t FPosition = 0;
  bool FAtBOF = false;
  bool FAtEOF = false;
  TPositionGap FGap = TPositionGap::None;
  std::int32_t FGapRecord = 0;
};

}  // namespace tarn
