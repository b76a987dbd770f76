// Where a cursor stands in the B-tree of its active index: its own copy of
// the leaf page it stands on (with the page's number, so the page can be
// read again to notice changes), the entry on that page, the entry's
// position in the whole index, and the BOF and EOF cracks.
#pragma once

#include <cstdint>

#include "engine/storage/IndexPage.h"

namespace tarn {

class TCursorPosition {
 public:
  TCursorPosition() = default;
  TCursorPosition(const TCursorPosition& other) { *this = other; }
  TCursorPosition& operator=(const TCursorPosition& other);

  // Nothing to stand on: position 0, both cracks set, an empty page of the
  // index's kind.
  void SetEmpty(std::uint32_t pageSize, const TPageKeyParams& params);
  // Stands on entry of leaf (page pageNumber), a copy of which is kept.
  // REQUIRES: 1 <= entry <= the leaf's key count.
  void Commit(std::int32_t pageNumber, const TIndexPageData& leaf, std::uint32_t entry, std::int32_t position,
              bool atBOF, bool atEOF);
  // Another entry of the page already held.
  // REQUIRES: 1 <= entry <= the held page's key count.
  void MoveToEntry(std::uint32_t entry, std::int32_t position, bool atBOF, bool atEOF);
  void SetAtBOF(bool value) { FAtBOF = value; }
  void SetAtEOF(bool value) { FAtEOF = value; }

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
};

}  // namespace tarn
