// The BLOB field stream of the engine datasets.
#include "engine/components/TarnBlobStream.h"

#include <algorithm>
#include <limits>

#include "dataset/DatabaseError.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnDataSet.h"

namespace tarn {

namespace {

// The cursor is given 32-bit signed offsets and lengths, so positions are held to this limit
// before they are narrowed.
constexpr std::int64_t kLargestOffset = std::numeric_limits<std::int32_t>::max();

// A field without a dataset and a field of a dataset that is not the engine's get the same error,
// as the cast gives null for both.
TTarnBaseDataSet& EngineDataSetOf(dataset::TBlobField& field) {
  auto* dataSet = dynamic_cast<TTarnBaseDataSet*>(field.GetDataSet());
  if (dataSet == nullptr) dataset::DatabaseErrorFmt(dataset::dsmsg::FieldNoDataSet, {field.GetDisplayName()});
  return *dataSet;
}

}  // namespace

TTarnBlobStream::TTarnBlobStream(dataset::TBlobField& field, dataset::TBlobStreamMode mode)
    : FField(field), FDataSet(EngineDataSetOf(field)), FCursor(FDataSet.GetCursor()), FFieldNo(field.GetFieldNo()) {
  dataset::TRecordBuffer record = nullptr;
  // With no cursor or no buffer for the state, the stream is left without an open value.
  if (FCursor == nullptr || !FDataSet.GetActiveRecBuf(record)) return;
  FRecord = record;
  // A value already changed in the edit's record is still open there. Opening it again would add
  // an open that StreamEnded does not give back, as it leaves kept values alone. A value read
  // aside is opened in any case, because it is given back in any case.
  if (ReadsAside() || !FField.GetModified()) {
    TBlobOpenMode open = TBlobOpenMode::Read;
    if (mode != dataset::TBlobStreamMode::Read) {
      if (FField.GetReadOnly()) dataset::DatabaseErrorFmt(cmsg::FieldReadOnly, {FField.GetDisplayName()}, &FDataSet);
      if (dataset::IsEditState(FDataSet.GetState())) {
        open = TBlobOpenMode::ReadWrite;
      } else if (dynamic_cast<TTarnDataSet*>(&FDataSet) != nullptr) {
        dataset::DatabaseError(cmsg::TableNotEditing, &FDataSet);
      }
    }
    FDataSet.RecordBlobs().Open(*FCursor, FFieldNo, Record(), open);
  }
  FOpened = true;
  // The token in force now: EndStreams replaces it, and this stream then knows its buffer or
  // cursor is gone.
  FLifetime = FDataSet.RecordBlobs().Lifetime();
  // Write mode starts from an empty value, which is a change by itself, even if nothing is written
  // afterwards.
  if (mode == dataset::TBlobStreamMode::Write) {
    FCursor->TruncateBlob(FFieldNo, Record(), 0, TableNumbering());
    FModified = true;
  }
}

// A stream that outlived its record buffer or cursor (the dataset closed)
// leaves both alone.
TTarnBlobStream::~TTarnBlobStream() {
  if (!Alive()) return;
  try {
    // Must come before StreamEnded, which is told through GetModified whether the edit keeps the
    // value: without the flag, the value just written would be freed and its changes lost.
    if (FModified) FField.SetModified(true);
    FDataSet.RecordBlobs().StreamEnded(*FCursor, FFieldNo, Record(), ReadsAside(), FField.GetModified());
    if (FModified) FDataSet.DataEvent(dataset::TDataEvent::FieldChange, {&FField});
  } catch (...) {
    try {
      FDataSet.InternalHandleException();
    } catch (...) {
      // The handler itself failed: a destructor passes nothing on.
    }
  }
}

// Covers the record image only, not the areas behind it. It reads the cursor, so callers make sure
// first that the stream is alive.
std::span<std::uint8_t> TTarnBlobStream::Record() const { return {FRecord, FCursor->GetRecordSize()}; }

bool TTarnBlobStream::TableNumbering() const { return FDataSet.RecordBlobs().GetTableNumbering(); }

// Judged by the state at the moment of the call, at the opening and again at the end, so a stream
// should end in the state it was opened in.
bool TTarnBlobStream::ReadsAside() const {
  const dataset::TDataSetState state = FDataSet.GetState();
  return state == dataset::TDataSetState::Filter || state == dataset::TDataSetState::OldValue;
}

std::size_t TTarnBlobStream::Read(void* buffer, std::size_t count) {
  if (!Alive() || FPosition >= kLargestOffset) return 0;
  // The count is capped before it is made signed, then cut to the room left: at position
  // 2147483640 a request for 100 bytes asks for 7.
  const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(std::min<std::size_t>(count, kLargestOffset)), kLargestOffset - FPosition));
  const std::uint32_t copied = FCursor->GetBlob(FFieldNo, Record(), static_cast<std::int32_t>(FPosition), wanted,
                                                static_cast<std::uint8_t*>(buffer), TableNumbering());
  FPosition += copied;
  return copied;
}

std::size_t TTarnBlobStream::Write(const void* buffer, std::size_t count) {
  if (!Alive()) return 0;
  // The cursor refuses (9998) what would pass the largest offset.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(count, kLargestOffset));
  FCursor->PutBlob(FFieldNo, Record(), static_cast<std::int32_t>(std::min(FPosition, kLargestOffset)), length,
                   static_cast<const std::uint8_t*>(buffer), TableNumbering());
  // Reached only when the cursor took the bytes: a refused write leaves the position and the
  // modified flag as they were.
  FPosition += length;
  FModified = true;
  return static_cast<std::size_t>(length);
}

// A refused seek returns the unchanged position instead of failing. Going past the end of the
// value is allowed and resizes nothing: with a value of 10 bytes, End with -4 gives 6 and End with
// 5 gives 15.
std::int64_t TTarnBlobStream::Seek(std::int64_t offset, dataset::TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case dataset::TSeekOrigin::Beginning: base = 0; break;
    case dataset::TSeekOrigin::Current: base = FPosition; break;
    case dataset::TSeekOrigin::End: base = GetSize(); break;
  }
  // Offsets that would overflow are refused with the rest.
  if ((offset > 0 && base > kLargestOffset - offset) || (offset < 0 && base + offset < 0)) return FPosition;
  const std::int64_t target = base + offset;
  if (target < 0 || target > kLargestOffset) return FPosition;
  FPosition = target;
  return FPosition;
}

// A stream that is no longer alive reports 0, so a seek from the end then counts from 0.
std::int64_t TTarnBlobStream::GetSize() {
  return Alive() ? FCursor->GetBlobSize(FFieldNo, Record(), TableNumbering()) : 0;
}

void TTarnBlobStream::SetSize(std::int64_t size) {
  if (!Alive() || size < 0 || size > kLargestOffset) return;
  const std::int64_t current = GetSize();
  // An unchanged size does not mark the field as modified.
  if (size == current) return;
  if (size > current) {
    // Growth is a put of no bytes at the new end: from 10 to 25, the cursor gets offset 25 and
    // length 0. The stream's position does not move.
    FCursor->PutBlob(FFieldNo, Record(), static_cast<std::int32_t>(size), 0, nullptr, TableNumbering());
  } else {
    FCursor->TruncateBlob(FFieldNo, Record(), static_cast<std::int32_t>(size), TableNumbering());
  }
  FModified = true;
}

// Cuts the value at the stream's position, which stays where it is, and counts as a change even
// when nothing lay behind it.
void TTarnBlobStream::Truncate() {
  if (!Alive()) return;
  FCursor->TruncateBlob(FFieldNo, Record(), static_cast<std::int32_t>(std::min(FPosition, kLargestOffset)),
                        TableNumbering());
  FModified = true;
}

}  // namespace tarn
