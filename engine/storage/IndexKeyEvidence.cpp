/*
 * Works out from an index descriptor's stored key length and field count which field one unusable
 * key field number stood for, and whether the key length contradicts a unique flag.
 * RestoreKeyField adds up the key bytes of the usable fields, takes what is left as the damaged
 * field's share and searches the given fields for a single match. Both functions only read the
 * descriptor, so applying the answer is up to the caller.
 */
#include "engine/storage/IndexKeyEvidence.h"

#include <algorithm>

namespace tarn {

namespace {

// Two numbers that differ in one of their two bytes only.
bool OneByteApart(std::int16_t a, std::int16_t b) {
  const auto x = static_cast<std::uint16_t>(a);
  const auto y = static_cast<std::uint16_t>(b);
  return x != y && ((x & 0xFF00u) == (y & 0xFF00u) || (x & 0x00FFu) == (y & 0x00FFu));
}

}  // namespace

std::optional<TKeyFieldRestore> RestoreKeyField(const TIndexDescriptor& index, const TKeyFieldSize& keySize,
                                                const std::vector<std::int16_t>& fields) {
  const std::size_t count = index.KeyFieldCount;
  if (count == 0 || count > MaxIndexKeyFields) return std::nullopt;
  // A number past the count means the count is what changed.
  for (std::size_t p = count; p < MaxIndexKeyFields; ++p) {
    if (index.KeyFields[p] != 0) return std::nullopt;
  }
  std::optional<std::size_t> broken;
  std::uint32_t others = index.Unique ? 0 : 4;
  for (std::size_t p = 0; p < count; ++p) {
    const std::int16_t number = index.KeyFields[p];
    const std::optional<std::uint32_t> size = number != 0 ? keySize(number) : std::nullopt;
    if (size) {
      others += *size;
      continue;
    }
    if (broken) return std::nullopt;
    broken = p;
  }
  if (!broken || others >= index.KeyLength) return std::nullopt;
  // For an index that is not unique with a stored key length of 14 and one usable field of 5
  // bytes, others is 4 + 5 = 9, so the damaged field must add exactly 5.
  const std::uint32_t need = index.KeyLength - others;
  const std::int16_t damaged = index.KeyFields[*broken];
  const auto keyEnd = index.KeyFields.begin() + static_cast<std::ptrdiff_t>(count);
  std::optional<std::int16_t> found;
  for (const std::int16_t field : fields) {
    if (!OneByteApart(field, damaged) || std::find(index.KeyFields.begin(), keyEnd, field) != keyEnd) continue;
    if (keySize(field) != need) continue;
    // Two candidates that fit equally well prove nothing, so neither is taken.
    if (found) return std::nullopt;
    found = field;
  }
  if (!found) return std::nullopt;
  return TKeyFieldRestore{.Position = *broken, .Damaged = damaged, .Restored = *found};
}

bool KeyLengthSaysNotUnique(const TIndexDescriptor& index, std::uint32_t keyLength) {
  return index.Unique && index.KeyLength == keyLength + 4;
}

}  // namespace tarn
