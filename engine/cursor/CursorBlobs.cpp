// TDataCursor: BLOB values of record buffers, held open in the cursor's
// buffers while they are read and changed, and stored by the record write.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/BlobFile.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// A BLOB field's slot in a record buffer: the null flag, the reference
// (first block, 0 for none, or the negated handle of an open buffer) and
// the version stamp of the value.
class TBlobSlot {
 public:
  static constexpr std::size_t Size = 1 + 4 + 4;

  // A slot reaching past the record raises 8962 with what where gives,
  // asked for only then: a record is written through its slots often.
  template <typename TByte, typename TWhere>
  static TByte* Locate(const TFieldDescriptor& field, std::span<TByte> record, const TWhere& where) {
    if (static_cast<std::size_t>(field.Offset) + Size > record.size()) RaiseError(err::DataBuffersCorrupt, where());
    return record.data() + field.Offset;
  }

  static std::int32_t Reference(const std::uint8_t* slot) { return ReadI32LE(slot + 1); }
  static std::int32_t Version(const std::uint8_t* slot) { return ReadI32LE(slot + 5); }
  static void SetVersion(std::uint8_t* slot, std::int32_t version) { WriteI32LE(slot + 5, version); }
  // A stored value: the flag says whether there is one.
  static void SetBlock(std::uint8_t* slot, std::int32_t firstBlock) {
    WriteI32LE(slot + 1, firstBlock);
    slot[0] = firstBlock != 0 ? 1 : 0;
  }
  static void SetHandle(std::uint8_t* slot, std::int32_t handle, bool hasValue) {
    WriteI32LE(slot + 1, -handle);
    slot[0] = hasValue ? 1 : 0;
  }
};

// The handle a reference holds, or 0 when it holds none.
std::int32_t HandleOf(std::int32_t reference) {
  return reference < 0 && reference != std::numeric_limits<std::int32_t>::min() ? -reference : 0;
}

// An offset and a count of bytes in a value: neither negative, and their
// end a 32-bit size.
void CheckRange(std::int64_t offset, std::int64_t count, const TErrorArgs& where) {
  if (offset < 0 || count < 0 || offset + count > std::numeric_limits<std::int32_t>::max())
    RaiseError(err::InvalidBlobOffset, where);
}

}  // namespace

const TFieldDescriptor& TDataCursor::BlobFieldDesc(std::int32_t field, bool tableNumbering) const {
  const TFieldDescriptor* desc = nullptr;
  if (tableNumbering) {
    desc = Table().GetFieldDefByNumber(static_cast<std::int16_t>(field));
  } else if (const TFieldDescriptor* cursorField = CursorFields().FindAt(field)) {
    // A field of an own list holds the table field's value.
    desc = TableFieldOf(*cursorField);
  }
  if (desc == nullptr || desc->DataType != dt::Blob) {
    TErrorArgs where = ErrorArgs();
    where.Field = std::to_string(field);
    RaiseError(err::InvalidFieldName, where);
  }
  return *desc;
}

TBlobBuffer& TDataCursor::ResolveBlobHandle(const TFieldDescriptor& field,
                                            std::span<const std::uint8_t> record) const {
  const std::uint8_t* slot = TBlobSlot::Locate(field, record, [this] { return ErrorArgs(); });
  TBlobBuffer* buffer = FBlobs.Find(HandleOf(TBlobSlot::Reference(slot)));
  if (buffer == nullptr) Raise(err::InvalidBlobHandle);
  return *buffer;
}

bool TDataCursor::IsTextIndexField(const TFieldDescriptor& field) {
  const TIndexDescriptor& text = Table().GetIndexDef(TextIndexNumber);
  for (std::size_t k = 0; k < text.KeyFields.size() && text.KeyFields[k] != 0; ++k) {
    if (text.KeyFields[k] == field.FieldNumber) return true;
  }
  return false;
}

std::int32_t TDataCursor::BlocksForBytes(std::int64_t bytes) {
  const std::int64_t usable = GetUsableBlockSize();
  if (bytes <= 0 || usable <= 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>((bytes + usable - 1) / usable,
                                                          std::numeric_limits<std::int32_t>::max()));
}

bool TDataCursor::LoadBlob(TBlobBuffer& buffer) {
  buffer.Data.clear();
  if (buffer.FirstBlock != 0) {
    // The chain is walked under the table read lock, taken before the first
    // block: a cache miss taking it halfway could only find another
    // writer's change and give up on a value nobody changed (8708, also on
    // the record of this cursor's own pessimistic edit). Taken first, a
    // change drops the cache before any block is read, and a value that
    // did change shows as another version.
    AcquireReadLock();
    TBlobFileStore store(Table().Standard().Blob, this);
    std::vector<std::uint8_t> stored;
    if (ReadBlobValue(store, buffer.FirstBlock, buffer.Version, stored) == TBlobReadResult::VersionChanged) {
      // Another writer rewrote the value since the record was read: the
      // read lock makes the cache drop what it holds of the old files.
      AcquireReadLock();
      return true;
    }
    buffer.SetStoredData(stored, ErrorArgs());
  }
  buffer.Modified = false;
  return false;
}

std::uint32_t TDataCursor::OpenBlob(std::int32_t field, std::span<std::uint8_t> record,
                                    const TBlobOpenOptions& options) {
  TReadBracket bracket(*this);
  const TFieldDescriptor& desc = BlobFieldDesc(field, options.TableNumbering);
  std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
  const std::int32_t reference = TBlobSlot::Reference(slot);
  if (reference < 0) {
    TBlobBuffer* open = FBlobs.Find(HandleOf(reference));
    if (open == nullptr) Raise(err::InvalidBlobOffset);
    if (options.Mode == TBlobOpenMode::ReadWrite) {
      // Opened to be written: a buffer opened for reading takes writes from
      // now on, or every PutBlob through either open would be dropped.
      if (open->Mode == static_cast<std::uint8_t>(TBlobOpenMode::Read))
        open->Mode = static_cast<std::uint8_t>(TBlobOpenMode::ReadWrite);
      if (open->FreePending && !options.FreeAfterWrite) {
        // The caller takes over a value the engine opened for itself.
        open->FreePending = false;
        return static_cast<std::uint32_t>(open->GetDataSize());
      }
    }
    open->IncOpenCount();
    return static_cast<std::uint32_t>(open->GetDataSize());
  }
  if (FBlobs.IsFull()) Raise(err::TooManyBlobs);

  auto buffer = std::make_unique<TBlobBuffer>(this, EngineBlobCodec(FDirectory.Engine));
  buffer->Field = &desc;
  buffer->FirstBlock = reference;
  buffer->RecordNumber = ReadI32LE(record.data() + 1);
  buffer->Mode = static_cast<std::uint8_t>(options.Mode);
  buffer->FreePending = options.FreeAfterWrite;
  buffer->Version = TBlobSlot::Version(slot);
  bool restarted = false;
  while (LoadBlob(*buffer)) {
    // Once the record is read afresh its chain must carry its version.
    if (restarted || buffer->RecordNumber <= 0) Raise(err::BlobBuffersCorrupt);
    restarted = true;
    TRecord* stored = nullptr;
    if (!Table().GetRecordBuffer(this, static_cast<std::uint32_t>(buffer->RecordNumber), false, 0, stored) ||
        stored == nullptr) {
      Raise(err::RecordChanged);
    }
    const std::vector<std::uint8_t> image(stored->Bytes(), stored->Bytes() + stored->Size);
    Table().ReleaseRecordBuffer(stored);
    if (image[RecordStateOffset] == RecordStateDeleted ||
        ReadI32LE(image.data() + RecordIDOffset) != ReadI32LE(record.data() + RecordIDOffset)) {
      Raise(err::RecordChanged);
    }
    const std::uint8_t* storedSlot = TBlobSlot::Locate(desc, std::span<const std::uint8_t>(image), [this] { return ErrorArgs(); });
    buffer->FirstBlock = TBlobSlot::Reference(storedSlot);
    buffer->Version = TBlobSlot::Version(storedSlot);
    if (buffer->FirstBlock < 0) Raise(err::BlobBuffersCorrupt);
    std::memcpy(slot, storedSlot, TBlobSlot::Size);
  }
  buffer->OpenCount = 1;
  if (IsTextIndexField(desc)) buffer->SaveOriginalData();
  const std::uint32_t size = static_cast<std::uint32_t>(buffer->GetDataSize());
  const std::int32_t handle = FBlobs.Add(std::move(buffer));
  TBlobSlot::SetHandle(slot, handle, size > 0);
  return size;
}

void TDataCursor::FreeBlob(std::int32_t field, std::span<std::uint8_t> record, bool tableNumbering) {
  const TFieldDescriptor& desc = BlobFieldDesc(field, tableNumbering);
  TBlobBuffer& buffer = ResolveBlobHandle(desc, record);
  std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
  const std::int32_t handle = HandleOf(TBlobSlot::Reference(slot));
  buffer.DecOpenCount();
  if (buffer.OpenCount > 0) {
    TBlobSlot::SetHandle(slot, handle, true);
    return;
  }
  // The field gets the stored value back; changes not yet written are lost.
  TBlobSlot::SetBlock(slot, buffer.FirstBlock);
  TBlobSlot::SetVersion(slot, buffer.Version);
  FBlobs.Remove(handle);
}

std::uint32_t TDataCursor::GetBlob(std::int32_t field, std::span<const std::uint8_t> record, std::int32_t offset,
                                   std::int32_t count, std::uint8_t* destination, bool tableNumbering) const {
  CheckRange(offset, count, ErrorArgs());
  const TBlobBuffer& buffer = ResolveBlobHandle(BlobFieldDesc(field, tableNumbering), record);
  const std::size_t size = buffer.GetDataSize();
  const auto start = static_cast<std::size_t>(offset);
  if (start >= size) return 0;
  const std::size_t copied = std::min(size - start, static_cast<std::size_t>(count));
  if (copied > 0) std::memcpy(destination, buffer.Data.data() + start, copied);
  return static_cast<std::uint32_t>(copied);
}

void TDataCursor::PutBlob(std::int32_t field, std::span<std::uint8_t> record, std::int32_t offset,
                          std::int32_t count, const std::uint8_t* source, bool tableNumbering) {
  CheckRange(offset, count, ErrorArgs());
  const TFieldDescriptor& desc = BlobFieldDesc(field, tableNumbering);
  TBlobBuffer& buffer = ResolveBlobHandle(desc, record);
  if (buffer.Mode != static_cast<std::uint8_t>(TBlobOpenMode::ReadWrite)) return;
  buffer.PutData(static_cast<std::uint64_t>(offset), source, static_cast<std::uint32_t>(count), ErrorArgs());
  std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
  TBlobSlot::SetHandle(slot, HandleOf(TBlobSlot::Reference(slot)), buffer.GetDataSize() > 0);
}

void TDataCursor::TruncateBlob(std::int32_t field, std::span<std::uint8_t> record, std::int32_t size,
                               bool tableNumbering) {
  CheckRange(size, 0, ErrorArgs());
  const TFieldDescriptor& desc = BlobFieldDesc(field, tableNumbering);
  TBlobBuffer& buffer = ResolveBlobHandle(desc, record);
  if (buffer.Mode != static_cast<std::uint8_t>(TBlobOpenMode::ReadWrite)) return;
  buffer.SetSize(static_cast<std::uint64_t>(size), ErrorArgs());
  buffer.Modified = true;
  std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
  TBlobSlot::SetHandle(slot, HandleOf(TBlobSlot::Reference(slot)), buffer.GetDataSize() > 0);
}

std::uint32_t TDataCursor::GetBlobSize(std::int32_t field, std::span<const std::uint8_t> record,
                                       bool tableNumbering) const {
  return static_cast<std::uint32_t>(
      ResolveBlobHandle(BlobFieldDesc(field, tableNumbering), record).GetDataSize());
}

void TDataCursor::FreeAllBlobs(bool all) {
  if (all) {
    FBlobs.Clear();
  } else {
    FBlobs.RemoveIf([](const TBlobBuffer& buffer) { return buffer.FreePending; });
  }
}

void TDataCursor::FreeRecordBlobs(std::span<std::uint8_t> record) {
  for (std::int32_t position = 1; position <= GetFieldCount(); ++position) {
    const TFieldDescriptor& desc = GetFieldDesc(position);
    if (desc.DataType != dt::Blob) continue;
    const std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
    const TBlobBuffer* buffer = FBlobs.Find(HandleOf(TBlobSlot::Reference(slot)));
    if (slot[0] != 0 && buffer != nullptr && (!buffer->Modified || buffer->FreePending)) FreeBlob(position, record);
  }
}

void TDataCursor::OpenAllBlobs(std::span<std::uint8_t> record, bool tableNumbering) {
  for (std::int32_t position = 1; position <= GetFieldCount(); ++position) {
    const TFieldDescriptor& desc = GetFieldDesc(position);
    if (desc.DataType != dt::Blob) continue;
    OpenBlob(tableNumbering ? BlobFieldDesc(position, false).FieldNumber : position, record,
             {.Mode = TBlobOpenMode::Snapshot, .TableNumbering = tableNumbering});
  }
}

void TDataCursor::CloseRecordBlobs(std::span<std::uint8_t> record, bool tableNumbering) {
  for (std::int32_t position = 1; position <= GetFieldCount(); ++position) {
    const TFieldDescriptor& desc = GetFieldDesc(position);
    if (desc.DataType != dt::Blob) continue;
    const std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
    if (FBlobs.Find(HandleOf(TBlobSlot::Reference(slot))) != nullptr)
      FreeBlob(tableNumbering ? BlobFieldDesc(position, false).FieldNumber : position, record, tableNumbering);
  }
}

void TDataCursor::EmptyRecordBlobs(std::span<std::uint8_t> record) {
  for (std::int32_t i = 1; i <= Table().GetFieldCount(); ++i) {
    const TFieldDescriptor* desc = Table().GetFieldDef(i);
    if (desc == nullptr || desc->DataType != dt::Blob) continue;
    OpenBlob(desc->FieldNumber, record,
             {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true, .TableNumbering = true});
    TruncateBlob(desc->FieldNumber, record, 0, true);
  }
}

void TDataCursor::ClearBlobReference(const TFieldDescriptor& field, std::span<std::uint8_t> record) const {
  std::uint8_t* slot = TBlobSlot::Locate(field, record, [this] { return ErrorArgs(); });
  std::fill_n(slot, TBlobSlot::Size, std::uint8_t{0});
}

void TDataCursor::ClearBlobReferences(std::span<std::uint8_t> record) const {
  for (const TFieldDescriptor& field : FFieldDescs) {
    if (field.DataType == dt::Blob) ClearBlobReference(field, record);
  }
}

std::int32_t TDataCursor::GetBlobVersionStamp(std::int32_t field, std::span<const std::uint8_t> record,
                                              bool tableNumbering) const {
  return TBlobSlot::Version(TBlobSlot::Locate(BlobFieldDesc(field, tableNumbering), record, [this] { return ErrorArgs(); }));
}

void TDataCursor::SetBlobVersionStamp(std::int32_t field, std::span<std::uint8_t> record, std::int32_t version,
                                      bool tableNumbering) {
  TBlobSlot::SetVersion(TBlobSlot::Locate(BlobFieldDesc(field, tableNumbering), record, [this] { return ErrorArgs(); }), version);
}

const TBlobBuffer* TDataCursor::OpenBlobOfRecord(std::int16_t tableField,
                                                 std::span<const std::uint8_t> record) const {
  const TFieldDescriptor* desc = Table().GetFieldDef(tableField);
  if (desc == nullptr || desc->DataType != dt::Blob) return nullptr;
  const std::uint8_t* slot = TBlobSlot::Locate(*desc, record, [this] { return ErrorArgs(); });
  return FBlobs.Find(HandleOf(TBlobSlot::Reference(slot)));
}

bool TDataCursor::HoldsOpenBlob(std::int32_t field, std::span<const std::uint8_t> record,
                                bool tableNumbering) const {
  const TFieldDescriptor& desc = BlobFieldDesc(field, tableNumbering);
  const std::uint8_t* slot = TBlobSlot::Locate(desc, record, [this] { return ErrorArgs(); });
  return FBlobs.Find(HandleOf(TBlobSlot::Reference(slot))) != nullptr;
}

bool TDataCursor::ReadStoredBlob(const TFieldDescriptor& field, std::span<const std::uint8_t> record,
                                 std::vector<std::uint8_t>& value) {
  value.clear();
  const std::uint8_t* slot = TBlobSlot::Locate(field, record, [this] { return ErrorArgs(); });
  if (slot[0] == 0) return false;
  // A stored record points at blocks, never at a cursor's open buffer.
  const std::int32_t firstBlock = TBlobSlot::Reference(slot);
  if (firstBlock < 0) Raise(err::BlobBuffersCorrupt);
  TBlobBuffer buffer(this, EngineBlobCodec(FDirectory.Engine));
  buffer.Field = &field;
  TBlobFileStore store(Table().Standard().Blob, this);
  std::vector<std::uint8_t> stored;
  if (ReadBlobValue(store, firstBlock, TBlobSlot::Version(slot), stored) != TBlobReadResult::Read) {
    Raise(err::BlobBuffersCorrupt);
  }
  buffer.SetStoredData(stored, ErrorArgs());
  value = std::move(buffer.Data);
  return true;
}

bool TDataCursor::WriteBlobs(std::span<std::uint8_t> image, std::int32_t recordNumber) {
  // The open values image names, and what each write gives them.
  struct TWrite {
    std::uint8_t* Slot = nullptr;
    TBlobBuffer* Buffer = nullptr;
    bool Store = false;
    std::int32_t Version = 0;
    std::int32_t FirstBlock = 0;
  };
  std::vector<TWrite> writes;
  std::int32_t sourceRecord = 0;
  bool sourceSeen = false;
  for (std::int32_t i = 1; i <= Table().GetFieldCount(); ++i) {
    const TFieldDescriptor* desc = Table().GetFieldDef(i);
    if (desc == nullptr || desc->DataType != dt::Blob) continue;
    std::uint8_t* slot = TBlobSlot::Locate(*desc, image, [this] { return ErrorArgs(); });
    const std::int32_t reference = TBlobSlot::Reference(slot);
    if (reference >= 0) continue;
    // A stale handle would store a negative reference.
    TBlobBuffer* buffer = FBlobs.Find(HandleOf(reference));
    if (buffer == nullptr) Raise(err::InvalidBlobHandle);
    TWrite write{.Slot = slot, .Buffer = buffer, .Version = buffer->Version, .FirstBlock = buffer->FirstBlock};
    // A snapshot is never written. A value opened from another record (a
    // copy) gets blocks of its own: the chain it was read from stays that
    // record's.
    const bool ownChain = buffer->RecordNumber == recordNumber;
    write.Store = buffer->Mode != static_cast<std::uint8_t>(TBlobOpenMode::Snapshot) &&
                  (buffer->Modified || (!ownChain && buffer->FirstBlock != 0));
    if (write.Store) {
      if (sourceSeen && buffer->RecordNumber != sourceRecord) Raise(err::BlobBuffersCorrupt);
      sourceSeen = true;
      sourceRecord = buffer->RecordNumber;
    }
    writes.push_back(write);
  }

  // The new values go to blocks of their own first, so that a failure
  // leaves every old value whole and gives back only what it wrote.
  bool changed = false;
  std::size_t done = 0;
  try {
    std::vector<std::uint8_t> stored;
    for (; done < writes.size(); ++done) {
      TWrite& write = writes[done];
      if (!write.Store) continue;
      write.Version = Table().NextBlobVersion();
      // The value is compressed into a copy: the open buffer keeps the
      // plain bytes for the reads and writes that follow.
      write.Buffer->GetStoredData(stored);
      write.FirstBlock = Table().WriteBlobValue(this, 0, write.Version, stored);
      changed = changed || write.FirstBlock != 0;
    }
  } catch (...) {
    for (std::size_t k = 0; k < done; ++k) {
      if (!writes[k].Store || writes[k].FirstBlock == 0) continue;
      try {
        Table().FreeBlobChain(this, writes[k].FirstBlock);
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    throw;
  }

  // The old chains are given back once nothing can fail before the record
  // points at the new ones; the flush frees them after writing it.
  for (TWrite& write : writes) {
    TBlobBuffer& buffer = *write.Buffer;
    if (write.Store) {
      if (buffer.RecordNumber == recordNumber && buffer.FirstBlock != 0) {
        Table().FreeBlobChain(this, buffer.FirstBlock);
        changed = true;
      }
      buffer.FirstBlock = write.FirstBlock;
      buffer.Version = write.Version;
      buffer.RecordNumber = recordNumber;
      buffer.Modified = false;
      if (IsTextIndexField(*buffer.Field)) buffer.SaveOriginalData();
    }
    TBlobSlot::SetBlock(write.Slot, write.FirstBlock);
    TBlobSlot::SetVersion(write.Slot, write.Version);
  }
  FreeAllBlobs(false);
  return changed;
}

}  // namespace tarn
