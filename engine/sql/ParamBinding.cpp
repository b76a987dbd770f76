/*
 * Copies the values of one execution out of the caller's buffer into the statement's parameter
 * tokens, in marker order. BindParams checks the statement and the counts, then BindValue checks
 * one descriptor and either copies the value or passes a BLOB entry to BindBlob, which follows the
 * handle to the bytes. Tokens are filled one at a time, so an error at a later parameter leaves
 * the earlier ones with their new values.
 */
#include "engine/sql/ParamBinding.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/LittleEndian.h"
#include "engine/expr/ExpToken.h"
#include "engine/sql/QueryStatement.h"

namespace tarn {

namespace {

// The size a non-BLOB value of the type may have: exactly the type's
// stored size, or for strings and byte arrays 1 up to the largest value.
bool IsValidValueSize(TEngineDataType type, TEngineSubType subType, std::uint16_t size) {
  const std::uint16_t fixed = GetFixedStoredSize(type);
  // A fixed size of 0 means the type has none, and the range below applies.
  if (fixed != 0) return size == fixed;
  return size >= 1 && size <= GetMaxValueSize(type, subType);
}

}  // namespace

TParamBinder::TParamBinder(TQueryStatement& statement) : FStatement(statement) {}

void TParamBinder::DiscardParams(TQueryStatement& statement) {
  statement.Params.clear();
  statement.ParamCount = 0;
  statement.PrepareFailed = true;
}

void TParamBinder::BindParams(const TParamValues& values) {
  if (FStatement.PrepareFailed) {
    FStatement.RaiseExecutionError("Parameters cannot be bound to a statement whose preparation failed");
  }
  // The whole count is checked, not just the part that gets bound: 5 values with 4 descriptors are
  // refused even when the statement has 2 markers.
  if (values.Count > values.Descriptors.size()) {
    FStatement.RaiseExecutionError(std::to_string(values.Count) + " parameter values were given with only " +
                                   std::to_string(values.Descriptors.size()) + " descriptors");
  }
  const std::size_t count = std::min<std::size_t>(values.Count, FStatement.Params.size());
  for (std::size_t i = 0; i < count; ++i) BindValue(i, values, *FStatement.Params[i]);
}

void TParamBinder::BindValue(std::size_t index, const TParamValues& values, TExpToken& token) const {
  const TFieldDescriptor& descriptor = values.Descriptors[index];
  const std::size_t offset = descriptor.Offset;
  if (!IsTableFieldType(descriptor.DataType)) RaiseBadParam(index, "has no valid data type");
  if (offset >= values.Buffer.size()) RaiseBadParam(index, "lies outside the parameter buffer");
  if (descriptor.DataType == dt::Blob) {
    BindBlob(index, values, offset + 1, token);
    return;
  }
  const std::uint16_t size = descriptor.PhysicalSize;
  if (!IsValidValueSize(descriptor.DataType, descriptor.SubType, size)) RaiseBadParam(index, "has an invalid size");
  // The offset check above keeps this subtraction from wrapping. In a 10-byte buffer an entry at
  // offset 5 has 4 bytes after its flag, so size 4 fits and 5 does not. A NULL entry needs its
  // full room too, as its bytes are copied all the same.
  if (values.Buffer.size() - offset - 1 < size) RaiseBadParam(index, "lies outside the parameter buffer");
  token.DataType = descriptor.DataType;
  token.SubType = descriptor.SubType;
  token.IsNull = values.Buffer[offset] == 0;
  token.ConversionFailed = false;
  token.SetDataSize(size);
  token.Scale = descriptor.PhysicalScale;
  std::memcpy(token.Value(), values.Buffer.data() + offset + 1, size);
  // A stored text ends with its zero; one that does not is cut there.
  if (descriptor.DataType == dt::String) token.Value()[size - 1] = 0;
}

void TParamBinder::BindBlob(std::size_t index, const TParamValues& values, std::size_t slot, TExpToken& token) const {
  // BindValue has checked the flag's offset, so slot is at most the buffer size and the difference
  // cannot wrap.
  if (values.Buffer.size() - slot < BlobParamSlotSize) RaiseBadParam(index, "lies outside the parameter buffer");
  const bool isNull = values.Buffer[slot - 1] == 0;
  const TEngineSubType subType = values.Descriptors[index].SubType;
  const bool memo = subType == st::Memo;
  token.DataType = dt::Blob;
  token.SubType = subType;
  token.IsNull = isNull;
  token.ConversionFailed = false;
  token.Scale = 0;
  std::span<const std::uint8_t> bytes;
  // For NULL the length and handle are not read and bytes stays empty, so a NULL memo still gets
  // size 1 and its zero.
  if (!isNull) {
    const std::uint32_t length = ReadU32LE(values.Buffer.data() + slot);
    const std::uint64_t handle = ReadU64LE(values.Buffer.data() + slot + 4);
    if (handle == 0 || handle > values.BlobValues.size()) RaiseBadParam(index, "refers to no BLOB value");
    const std::span<const std::uint8_t> value = values.BlobValues[handle - 1];
    // The token's size is a signed 32-bit count that a memo's zero extends.
    if (length > value.size() || length >= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      RaiseBadParam(index, "is longer than its BLOB value");
    }
    // The length may be shorter than the value, and then only its first bytes are bound.
    bytes = value.first(length);
  }
  const auto length = static_cast<std::int32_t>(bytes.size());
  token.SetDataSize(memo ? length + 1 : length);
  if (!bytes.empty()) std::memcpy(token.Value(), bytes.data(), bytes.size());
  if (memo) token.Value()[length] = 0;
}

void TParamBinder::RaiseBadParam(std::size_t index, const std::string& what) const {
  FStatement.RaiseExecutionError("Parameter " + std::to_string(index + 1) + " " + what);
}

}  // namespace tarn
