/*
 * Builds the two bounding keys of a cursor's range in fixed buffers. SetLayout must come first, as
 * Set takes the field sizes and the key length from it; Set then makes each bound by copying the
 * given key and padding what was not given. FWritten ties the steps together: it says how far the
 * buffers may hold bytes that need zeroing.
 */
#include "engine/cursor/KeyRange.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarn {

void TKeyRange::SetLayout(std::vector<TField> fields, std::uint16_t keyLength, bool unique) {
  FFields = std::move(fields);
  FKeyLength = std::min<std::uint16_t>(keyLength, KeyBufferSize);
  FUnique = unique;
  // Clear goes by FWritten, not by the new key length, so the bytes of a longer earlier key are
  // wiped too.
  Clear();
}

void TKeyRange::Clear() {
  FActive = false;
  std::memset(FStart.data(), 0, FWritten);
  std::memset(FEnd.data(), 0, FWritten);
  FWritten = 0;
}

void TKeyRange::Set(const std::uint8_t* startKey, std::uint32_t startFieldCount, const std::uint8_t* endKey,
                    std::uint32_t endFieldCount) {
  MakeBound(startKey, startFieldCount, false, FStart);
  MakeBound(endKey, endFieldCount, true, FEnd);
  FWritten = std::max<std::uint32_t>(FWritten, FKeyLength);
  FActive = true;
}

std::uint32_t TKeyRange::FieldsLength(std::uint32_t fieldCount) const {
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < FFields.size() && k < fieldCount; ++k) length += FFields[k].Size;
  return length;
}

void TKeyRange::Pad(std::uint8_t* key, std::uint32_t from, bool high) const {
  std::uint32_t offset = 0;
  for (const TField& field : FFields) {
    // A descending field sorts its highest bytes first.
    const std::uint8_t fill = high != field.Descending ? 0xFF : 0x00;
    const std::uint32_t end = std::min<std::uint32_t>(offset + field.Size, FKeyLength);
    for (std::uint32_t i = std::max(offset, from); i < end; ++i) key[i] = fill;
    offset += field.Size;
  }
  // The bytes after the last field belong to no field, so no descending flag turns them round.
  for (std::uint32_t i = std::max(offset, from); i < FKeyLength; ++i) key[i] = high ? 0xFF : 0x00;
}

void TKeyRange::MakeBound(const std::uint8_t* source, std::uint32_t fieldCount, bool high, TKeyBuffer& key) const {
  // Past FWritten the buffer is zero already; the bound itself stays
  // within the key length.
  std::memset(key.data(), 0, FWritten);
  if (source == nullptr) {
    // A missing bound is open.
    Pad(key.data(), 0, high);
    return;
  }
  std::memcpy(key.data(), source, FKeyLength);
  const auto fields = static_cast<std::uint32_t>(FFields.size());
  const bool partial = fieldCount >= 1 && fieldCount < fields;
  // With fields of 5 and 9 bytes, a bound over one field is padded from byte 5. A bound over both
  // is padded from byte 14, and only when the index is not unique.
  if (partial || !FUnique) Pad(key.data(), FieldsLength(partial ? fieldCount : fields), high);
}

}  // namespace tarn
