// The byte level of the engine's table stream: its layout constants, a
// writer that appends little-endian integers and byte runs to a growing
// block, and a reader that takes them from a block it never reads past.
//
// Layout (integers little-endian):
//
//   [signature digest: 16] [version: i64] [field count n: i16]
//   n x [data type: u8] [stored size: u16, u8 before version 40200]
//       [stored scale: u8] [name length: u8] [name]
//   records until the end of the block, each
//       in record-keeping mode only:
//         [record number: i32] [RecordID: i32]
//         [RecordHash: 16, from version 41800 on] [state: u8]
//       n x [has-value: u8, 1 = a value follows]
//           [value: BLOB: i32 length + content; else the stored size]
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"

namespace tarn {

// The version this engine writes: 4.24 times 10,000.
constexpr std::int64_t TableStreamVersion = 42400;
// Stored sizes take two bytes from this version on, one byte before.
constexpr std::int64_t StreamVersionWideSizes = 40200;
// The record-keeping prefix carries the RecordHash from this version on.
constexpr std::int64_t StreamVersionRecordHash = 41800;
constexpr std::size_t StreamSignatureSize = 16;
constexpr std::int16_t MaxStreamFieldCount = 1024;
// The has-value byte of an entry that a value follows; any other is null.
constexpr std::uint8_t StreamValuePresent = 1;

class TTableStreamWriter {
 public:
  void PutU8(std::uint8_t value) { FBlock.push_back(value); }
  void PutU16(std::uint16_t value) { WriteLE(value, WriteU16LE); }
  void PutI16(std::int16_t value) { WriteLE(value, WriteI16LE); }
  void PutI32(std::int32_t value) { WriteLE(value, WriteI32LE); }
  void PutI64(std::int64_t value) { WriteLE(value, WriteI64LE); }
  void PutBytes(std::span<const std::uint8_t> bytes) { FBlock.insert(FBlock.end(), bytes.begin(), bytes.end()); }

  std::size_t Size() const { return FBlock.size(); }
  // The block written; the writer is empty afterwards.
  std::vector<std::uint8_t> Take() { return std::exchange(FBlock, {}); }

 private:
  template <typename T>
  void WriteLE(T value, void (*write)(std::uint8_t*, T)) {
    std::uint8_t bytes[sizeof(T)];
    write(bytes, value);
    PutBytes(bytes);
  }

  std::vector<std::uint8_t> FBlock;
};

// Every read answers false, taking nothing, when fewer bytes are left than
// it needs; so a short or damaged block can never be read past its end.
class TTableStreamReader {
 public:
  explicit TTableStreamReader(std::span<const std::uint8_t> block) : FBlock(block) {}

  std::size_t Offset() const { return FOffset; }
  std::size_t Remaining() const { return FBlock.size() - FOffset; }
  bool AtEnd() const { return FOffset == FBlock.size(); }

  bool ReadU8(std::uint8_t& value) { return ReadLE(value, [](const std::uint8_t* p) { return *p; }); }
  bool ReadU16(std::uint16_t& value) { return ReadLE(value, ReadU16LE); }
  bool ReadI16(std::int16_t& value) { return ReadLE(value, ReadI16LE); }
  bool ReadI32(std::int32_t& value) { return ReadLE(value, ReadI32LE); }
  bool ReadI64(std::int64_t& value) { return ReadLE(value, ReadI64LE); }
  // The next count bytes, in place.
  bool ReadBytes(std::size_t count, std::span<const std::uint8_t>& bytes) {
    if (count > Remaining()) return false;
    bytes = FBlock.subspan(FOffset, count);
    FOffset += count;
    return true;
  }

 private:
  template <typename T, typename TRead>
  bool ReadLE(T& value, TRead read) {
    std::span<const std::uint8_t> bytes;
    if (!ReadBytes(sizeof(T), bytes)) return false;
    value = read(bytes.data());
    return true;
  }

  std::span<const std::uint8_t> FBlock;
  std::size_t FOffset = 0;
};

}  // namespace tarn
