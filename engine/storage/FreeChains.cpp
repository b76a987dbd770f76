// The chains of free units of the three table files: taking a unit from the
// head of a chain, giving one back, and linking what was given back once
// the flush allows it (TBufferedFile::DeferFree, LinkPendingFrees).
#include <algorithm>

#include "engine/storage/BlobFile.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

// ---- Data file: the chain of deleted slots -------------------------------------------

bool TDataFile::AllocRecordSlot(TCacheCursor* Cursor, TRecord*& Record) {
  Record = nullptr;
  const std::int32_t number = GetFreeRecordNumber();
  const bool fromChain = Header.FreeRecordHead != 0;
  if (fromChain) {
    CheckRecordNumber(number);
    // A slot given back reaches the chain only through the flush.
    if (IsFreePending(static_cast<std::uint32_t>(number))) RaiseBuffersCorrupt();
  }
  TBuffer* buffer = nullptr;
  if (!GetBuffer(Cursor, 0, static_cast<std::uint32_t>(number), false, 0, buffer)) return false;
  auto* record = static_cast<TRecord*>(buffer);
  if (fromChain) {
    // A live record listed free must never be overwritten: the chain is
    // damaged.
    const std::int32_t next = record->GetNextFreeRecord();
    if (record->GetRecordState() != RecordStateDeleted || next == number ||
        (next != 0 && (next < 1 || next >= Header.NextRecordNumber))) {
      ReleaseBuffer(record);
      RaiseBuffersCorrupt();
    }
    SetFreeRecordNumber(next);
    NoteTakenFromChain(static_cast<std::uint32_t>(number));
    LinkedWithBlobReferences.erase(static_cast<std::uint32_t>(number));
  }
  record->SetRecordNumber(number);
  Record = record;
  return true;
}

void TDataFile::FreeRecordSlot(TRecord& Record) {
  DeferFree(Record);
  Record.SetRecordState(RecordStateDeleted);
}

namespace {

// The bytes a disk writes whole: a power cut keeps or loses each sector of
// an unsynced write on its own.
constexpr std::int64_t kSectorSize = 512;

}  // namespace

void TDataFile::LinkFreeUnit(std::uint32_t Number) {
  auto* record = static_cast<TRecord*>(CachedBuffer(Number));
  if (record == nullptr) RaiseBuffersCorrupt();
  const std::int32_t head = GetFreeRecordNumber();
  record->SetRecordState(RecordStateDeleted);
  record->SetNextFreeRecord(head == Header.NextRecordNumber ? 0 : head);
  // The slot's old fields stay; their digest goes, so that an append into
  // the slot torn after its state byte leaves a record no digest passes,
  // which repair drops, never the deleted record brought back.
  record->SetRecordHash({});
  SetFreeRecordNumber(static_cast<std::int32_t>(Number));
  if (!HoldsBlobReferences(*record)) return;
  // A slot across two sectors could be torn by a power cut into its state
  // byte still in use and its BLOB references already gone: a live record
  // that lost its values, which no digest covers. Its references go only
  // once the slot is on disk out of use (FinishLinkedUnits).
  const std::int64_t offset = GetUnitOffset(Number);
  if (offset / kSectorSize == (offset + record->Size - 1) / kSectorSize) {
    ClearBlobReferences(*record);
  } else {
    LinkedWithBlobReferences.insert(Number);
  }
}

bool TDataFile::FinishLinkedUnits() {
  bool cleared = false;
  for (const std::uint32_t number : LinkedWithBlobReferences) {
    auto* record = static_cast<TRecord*>(CachedBuffer(number));
    if (record == nullptr || record->GetRecordState() != RecordStateDeleted) continue;
    ClearBlobReferences(*record);
    cleared = true;
  }
  LinkedWithBlobReferences.clear();
  return cleared;
}

bool TDataFile::HoldsBlobReferences(const TRecord& Record) const {
  for (const TFieldDescriptor& field : Descriptors) {
    if (field.DataType != dt::Blob || field.Computed) continue;
    const std::size_t end = std::min<std::size_t>(field.Offset + 1u + field.PhysicalSize, Record.Size);
    for (std::size_t i = field.Offset; i < end; ++i) {
      if (Record.Bytes()[i] != 0) return true;
    }
  }
  return false;
}

void TDataFile::ClearBlobReferences(TRecord& Record) const {
  for (const TFieldDescriptor& field : Descriptors) {
    if (field.DataType != dt::Blob || field.Computed) continue;
    const std::size_t end = std::min<std::size_t>(field.Offset + 1u + field.PhysicalSize, Record.Size);
    if (field.Offset < end) std::fill(Record.Bytes() + field.Offset, Record.Bytes() + end, std::uint8_t{0});
  }
  Record.Dirty = true;
}

// ---- Index file: the chain of free pages ---------------------------------------------

bool TIndexFile::AllocPage(TCacheCursor* Cursor, std::uint8_t IndexNumber, TPage*& Page) {
  Page = nullptr;
  const std::int32_t number = GetFreePageNumber();
  const bool fromChain = Header.FreePageHead != 0;
  if (fromChain) {
    CheckPageNumber(number);
    if (IsFreePending(static_cast<std::uint32_t>(number))) RaiseBuffersCorrupt();
  }
  TBuffer* buffer = nullptr;
  if (!GetBuffer(Cursor, IndexNumber, static_cast<std::uint32_t>(number), false, 0, buffer)) return false;
  auto* page = static_cast<TPage*>(buffer);
  if (fromChain) {
    // A free page holds no keys: a head that has some is a live page that a
    // damaged link points to, and taking it would overwrite its entries.
    const std::int32_t next = page->Contents().GetNextPage();
    if (page->Contents().GetKeyCount() != 0 || next == number || !IsValidPageNumber(next)) {
      ReleaseBuffer(page);
      RaiseBuffersCorrupt();
    }
    SetFreePageNumber(next);
    NoteTakenFromChain(static_cast<std::uint32_t>(number));
  }
  page->Clear(IndexNumber);
  page->Dirty = true;
  Page = page;
  return true;
}

void TIndexFile::FreePage(TPage& Page) {
  DeferFree(Page);
  // A page taken for a split that did not come holds no keys: the room
  // kept for its entries goes now, not once the flush links it (an insert
  // into a full leaf of a large result takes and gives back one each time).
  TIndexPageData& contents = Page.Contents();
  if (contents.GetKeyCount() == 0) contents.SetKeyCount(0);
}

void TIndexFile::ReturnUnusedPage(TPage& Page) {
  if (!TakeBackLastAppended(Page)) {
    FreePage(Page);
    return;
  }
  --Header.NextPageNumber;
  Header.Changed = true;
}

void TIndexFile::LinkFreeUnit(std::uint32_t Number) {
  auto* page = static_cast<TPage*>(CachedBuffer(Number));
  if (page == nullptr) RaiseBuffersCorrupt();
  const std::int32_t head = GetFreePageNumber();
  // The page keeps its type and prior link; a free page holds no keys.
  page->Contents().SetKeyCount(0);
  page->Contents().SetNextPage(head == Header.NextPageNumber ? 0 : head);
  page->Dirty = true;
  SetFreePageNumber(static_cast<std::int32_t>(Number));
}

// ---- BLOB file: the chain of free blocks -----------------------------------------------

void TBlobFile::ReleaseBlock(std::int32_t Number, TCacheCursor* Cursor) {
  if (!IsValidBlockNumber(Number) || Number == 0) RaiseBuffersCorrupt();
  TBuffer* buffer = nullptr;
  // Chains are walked under the table's read or write lock; a restart here
  // means the value changed underneath.
  if (!GetBuffer(Cursor, 0, static_cast<std::uint32_t>(Number), false, 0, buffer)) {
    RaiseError(err::RecordChanged, ErrorArgs());
  }
  try {
    DeferFree(*buffer);
  } catch (...) {
    ReleaseBuffer(buffer);
    throw;
  }
  ReleaseBuffer(buffer);
}

void TBlobFile::LinkFreeUnit(std::uint32_t Number) {
  TBlobFileStore store(*this);
  FreeBlock(store, static_cast<std::int32_t>(Number));
}

}  // namespace tarn
