// One BLOB value opened by a cursor: held whole and uncompressed in memory
// while it is open. Compression happens only on the way to the blocks and
// decompression only on the way back, each into a buffer of its own, so an
// open value never holds compressed bytes and is never compressed twice.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/Compression.h"
#include "engine/base/EngineError.h"
#include "engine/base/SafeObject.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TDataEngine;

// The largest BLOB value. A value is held whole in memory while it is open,
// and a compressed one carries no plain length (only its compressed size is
// stored), so this bound is also where decompression stops: a damaged value
// of a few megabytes could otherwise ask for gigabytes.
constexpr std::size_t MaxBlobValueSize = std::size_t{512} << 20;

// Raises 10029 with Where when a value of Size bytes would pass
// MaxBlobValueSize.
void CheckBlobValueSize(std::uint64_t Size, const TErrorArgs& Where);

// The compression a BLOB field goes through: an engine's compression hooks,
// whose failures are engine errors 15001 and 15002. Decompress answers false
// when the output would pass MaxResult.
struct TBlobCodec {
  std::function<void(const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level)> Compress;
  std::function<bool(const void* source, std::size_t length, std::size_t maxResult, TByteBuffer& result)>
      Decompress;
};
TBlobCodec EngineBlobCodec(const TDataEngine& Engine);
// The hooks of the process's engine.
const TBlobCodec& DefaultBlobCodec();

// Open modes; a value opened for a trigger's record is never written back.
constexpr std::uint8_t BlobModeTrigger = 3;

class TBlobBuffer : public TSafeObject {
 public:
  explicit TBlobBuffer(void* Cursor, const TBlobCodec& Codec = DefaultBlobCodec())
      : Cursor(Cursor), Codec(Codec) {}

  // Resizes the value to N bytes (new bytes zero): how a value is
  // truncated or grown. N past MaxBlobValueSize raises 10029 with Where and
  // changes nothing.
  void SetSize(std::uint64_t N, const TErrorArgs& Where);
  // Copies Count bytes to Offset, growing the value first when it ends
  // before Offset + Count (the gap reads as zeros); the value is modified.
  // A value that would pass MaxBlobValueSize raises 10029 with Where and
  // changes nothing.
  void PutData(std::uint64_t Offset, const void* Source, std::uint32_t Count, const TErrorArgs& Where);
  std::size_t GetDataSize() const { return Data.size(); }
  std::uint8_t* GetData() { return Data.data(); }
  const std::vector<std::uint8_t>& GetValue() const { return Data; }
  void IncOpenCount() { ++OpenCount; }
  void DecOpenCount() {
    if (OpenCount > 0) --OpenCount;
  }
  void SaveOriginalData() { SavedData = Data; }
  void RestoreOriginalData() { Data = SavedData; }

  // The bytes to store in the blocks: the value compressed at the field's
  // level, or the value itself when the level is 0 or the value is empty.
  // The open value is left as it is.
  void GetStoredData(std::vector<std::uint8_t>& Stored) const;
  // Takes the bytes read from the blocks, decompressing them when the
  // field's level is not 0. A value that is or would decompress past
  // MaxBlobValueSize cannot have been written: 8963 with Where, and
  // decompression stops there.
  void SetStoredData(const std::vector<std::uint8_t>& Stored, const TErrorArgs& Where);

  void* Cursor;
  bool Modified = false;
  std::int32_t Version = 0;
  const TFieldDescriptor* Field = nullptr;
  std::int32_t FirstBlock = 0;
  std::int32_t RecordNumber = 0;
  std::vector<std::uint8_t> Data;
  std::vector<std::uint8_t> SavedData;
  std::uint8_t Mode = 0;
  std::uint16_t OpenCount = 0;
  bool FreePending = false;

 private:
  std::uint8_t Level() const { return Field != nullptr ? Field->CompressionLevel : 0; }
  TBlobCodec Codec;
};

}  // namespace tarn
