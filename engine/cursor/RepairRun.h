// The working state of one verify or repair run of TDataCursor
// (CursorVerifyRepair.cpp, CursorRepairChains.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"

namespace tarn {

// A BLOB value of a stored record: physical record number and table field
// number.
struct TBlobValueOwner {
  std::int32_t Record = 0;
  std::int16_t Field = 0;
  auto operator<=>(const TBlobValueOwner&) const = default;
};

struct TDataCursor::TRepairRun {
  bool VerifyOnly = true;
  bool Upgrading = false;
  bool ForceRebuild = false;
  bool Result = true;
  bool IndexesValid = true;
  // The index file was sound when the record pass began: a record none of
  // whose keys it holds was never posted whole.
  bool IndexesReadable = false;
  // The record walks read ahead: the data file holds every slot its header
  // counts.
  bool ReadAhead = true;
  // Every RecordID the slots carry, gathered before the pass: a replacement
  // takes a value none of them holds.
  std::set<std::int32_t> Carried;
  std::set<std::int32_t> Seen;
  std::int32_t HighestRecordID = 0;
  std::int32_t HighestAutoInc = 0;
  std::int32_t ExpectedLastRecordID = 0;
  std::int32_t LastRecordIDAtStart = 0;
  std::int32_t LiveRecords = 0;
  // The BLOB blocks the run may read: the header's count, but no more than
  // the BLOB file holds (a verify run leaves a header that counts more).
  std::int32_t WalkableBlocks = 0;
  // Per physical record (index 0 unused): the stored digest held.
  std::vector<bool> ChecksumHeld;
  // The head of the deleted-record chain before the header step, whose
  // repair empties the chain; and the deleted slots.
  std::int32_t FreeRecordHeadAtStart = 0;
  std::set<std::int32_t> DeletedSlots;
  // The pages of the free-page chain, when the chain is sound.
  std::set<std::int32_t> FreePages;
  // The blocks of every value's chain, as the record pass walked them.
  std::map<TBlobValueOwner, std::vector<std::int32_t>> ValueBlocks;

  std::string Fixed(const std::string& line) const { return VerifyOnly ? line : line + ", error fixed"; }
  void Finding(TDataCursor& cursor, const std::string& line) {
    cursor.ReportLog(Fixed(line));
    Result = false;
  }
};

}  // namespace tarn
