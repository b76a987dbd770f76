// TParamBinder: puts the values of one execution into the statement's "?"
// tokens, by position. The caller (the dataset components) hands over a
// record buffer with one entry per value, a field descriptor per value
// saying where the entry lies and what it holds, and the BLOB values apart.
//
// An entry is a null-flag byte (1: a value follows, 0: NULL) followed by the
// value in its stored form. A BLOB entry cannot carry its bytes or a
// pointer to them, so it is a 12-byte slot instead: the value's length
// (32 bits) and a handle (64 bits) that numbers the value, from 1, in the
// list of BLOB values passed beside the buffer:
//
//   [flag][length: u32 LE][handle: u64 LE]
//
// The buffer comes from outside the engine: every offset, size, type and
// handle is checked before a byte is read, and a bad one is engine error
// 11950 naming the parameter. Nothing of a statement whose Prepare failed
// is bound: its tokens may be gone with the trees that held them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TExpToken;
class TQueryStatement;

// The values of one execution.
struct TParamValues {
  // How many values there are. Values past the statement's markers are not
  // bound; markers past the values keep their earlier value.
  std::uint32_t Count = 0;
  // One per value: DataType, SubType, PhysicalSize and PhysicalScale of the
  // value, and Offset, the place of its null-flag byte in Buffer.
  std::span<const TFieldDescriptor> Descriptors;
  std::span<const std::uint8_t> Buffer;
  // The values BLOB entries refer to, the first one by handle 1.
  std::span<const std::span<const std::uint8_t>> BlobValues;
};

// Bytes of a BLOB entry after its null-flag byte.
constexpr std::size_t BlobParamSlotSize = 12;

class TParamBinder {
 public:
  explicit TParamBinder(TQueryStatement& statement);

  // Called for every execution, with or without values, so that a
  // statement whose Prepare failed is refused either way. Binds value i to
  // marker i for every i below both counts: the marker
  // takes the value's type and subtype, its null flag, and its bytes (a
  // non-BLOB value with its stored size and scale; a memo with one byte
  // more, zero, so an empty memo has size 1; any other BLOB with its
  // length and scale 0).
  void BindParams(const TParamValues& values);

  // What a failed Prepare leaves: no markers, ParamCount 0, and a statement
  // that refuses to bind from then on.
  static void DiscardParams(TQueryStatement& statement);

 private:
  void BindValue(std::size_t index, const TParamValues& values, TExpToken& token) const;
  void BindBlob(std::size_t index, const TParamValues& values, std::size_t slot, TExpToken& token) const;
  [[noreturn]] void RaiseBadParam(std::size_t index, const std::string& what) const;

  TQueryStatement& FStatement;
};

}  // namespace tarn
