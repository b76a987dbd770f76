// What an index descriptor's other bytes say about a damaged one. The key
// length and the key field count were computed from the key fields when the
// index was defined, so when one key field number names no field (or is a 0
// inside the list the count gives), they tell which field it was: the one
// whose key bytes fill what the others leave of the key length. And the key
// length says whether the index is unique: a key that is not unique carries
// four bytes more. Dropping the field instead would shorten the key, and a
// rebuild under a shorter unique key deletes sound records as duplicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/storage/IndexDescriptor.h"

namespace tarn {

// The key bytes a key field adds (its key size and null flag), or nothing
// when the index cannot use it.
using TKeyFieldSize = std::function<std::optional<std::uint32_t>(std::int16_t number)>;

struct TKeyFieldRestore {
  std::size_t Position = 0;
  std::int16_t Damaged = 0;
  std::int16_t Restored = 0;
};

// The key field a damaged number stood for, when the evidence names exactly
// one: the list the stored count gives holds one number the index cannot
// use, the places past the count are empty, and of the fields (numbers in
// fields) not in the key already, one only fills the key length and differs
// from the damaged number in one of its two bytes.
std::optional<TKeyFieldRestore> RestoreKeyField(const TIndexDescriptor& index, const TKeyFieldSize& keySize,
                                                const std::vector<std::int16_t>& fields);

// Whether a unique index's stored key length says it is not unique: four
// bytes (the RecordID suffix) more than its key fields' bytes, keyLength.
// Taken as unique, the records that share its key would be deleted as
// duplicates.
bool KeyLengthSaysNotUnique(const TIndexDescriptor& index, std::uint32_t keyLength);

}  // namespace tarn
