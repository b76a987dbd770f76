// The working state of one verify or repair run of TDataCursor
// (CursorVerifyRepair.cpp, CursorRepairChains.cpp).
//
// A run reads first and writes last. The survey walks every record and
// BLOB chain without writing and notes, per physical record, what repair
// is to change (TSlotRepair) and, per BLOB value, what its chain holds;
// the decision settles which value keeps a block several chains hold;
// the findings are then logged, and only a repair run applies them. So
// verify logs what repair will do, and no block is rewritten before its
// owner is known.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/cursor/BlobBlockOwners.h"
#include "engine/cursor/BlobChainCheck.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/SlotFate.h"

namespace tarn {

// What repair changes in one physical record.
struct TSlotRepair {
  // The RecordID the record carries once repaired.
  std::int32_t RecordID = 0;
  // A replacement RecordID, 0 for none.
  std::int32_t NewRecordID = 0;
  // A state byte neither live nor deleted becomes live.
  bool MakeLive = false;
  // The digest to store, when the stored one failed.
  std::optional<TDigest> Digest;
  // The BLOB fields (positions in the cursor's field list) whose reference
  // is cleared: the value is empty afterwards.
  std::set<std::size_t> EmptyFields;
  // The slot goes (back) on the chain of deleted records: a deleted slot
  // relinked, or a half-written append dropped.
  bool Free = false;
};

// A BLOB value whose chain the survey walked and that keeps blocks.
struct TBlobValueSurvey {
  std::size_t Field = 0;
  std::int32_t RecordID = 0;
  std::int32_t Stamp = 0;
  TBlobChainSurvey Chain;
};

// A finding held until the decision: a chain's line is dropped when its
// value loses a block to another (the value is emptied, not mended).
struct TPendingLine {
  std::optional<TBlobValueOwner> Value;
  std::string Text;
};

struct TDataCursor::TRepairRun {
  bool VerifyOnly = true;
  bool Upgrading = false;
  bool ForceRebuild = false;
  bool Result = true;
  bool IndexesValid = true;
  // The index file was sound when the record pass began: a record none of
  // whose keys it holds never reached it.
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
  // The last RecordID handed out: the header's at the start, advanced by
  // each replacement.
  std::int32_t ExpectedLastRecordID = 0;
  // What the data header said before the header step mended it.
  std::int32_t LastRecordIDAtStart = 0;
  // What decides the fate of a slot whose digest failed: the header's
  // counts at the start, the slots the indexes named before anything
  // changed.
  TSlotEvidence Evidence;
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
  // The header's record count at the start.
  std::int64_t RecordCountAtStart = 0;
  // Slots whose state byte reads deleted that hold a live record
  // (SlotFate.h), with the fact that decided it; they are no deleted slots.
  std::map<std::int32_t, std::string> RevivedSlots;
  // That chain lists every deleted slot once and nothing else: repair keeps
  // it as the disk has it instead of relinking the slots, so that a run cut
  // short never leaves a header whose chain misses them.
  bool FreeChainSound = false;
  // The pages of the free-page chain, when the chain is sound.
  std::set<std::int32_t> FreePages;

  // What the survey found and the decision settled.
  std::map<std::int32_t, TSlotRepair> Slots;
  std::map<TBlobValueOwner, TBlobValueSurvey> Values;
  std::vector<TLostBlobValue> LostValues;
  // The blocks the values kept own, and whether the free-block chain is
  // built anew from the others.
  std::set<std::int32_t> OwnedBlocks;
  bool RelinkFreeBlocks = false;
  std::vector<TPendingLine> Pending;

  std::string Fixed(const std::string& line) const { return VerifyOnly ? line : line + ", error fixed"; }
  void Finding(TDataCursor& cursor, const std::string& line) {
    cursor.ReportLog(Fixed(line));
    Result = false;
  }
  // A finding of the survey, logged once the decision is made.
  void Note(const std::string& line, std::optional<TBlobValueOwner> value = std::nullopt) {
    Pending.push_back({value, line});
    Result = false;
  }
};

}  // namespace tarn
