// The key form of a field value: bytes whose unsigned byte-by-byte order is
// the order of the values (strings excepted, which index keys compare under
// the table's locale; wide strings compare by their bytes).
#pragma once

#include <cstdint>

#include "engine/base/LocaleText.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

// Writes the key form of one non-null value of the field at key + 1; the byte
// at key is the field's null flag, which the caller writes. The destination
// holds 1 + GetFieldKeySize(field) bytes; value holds the field's stored value
// (PhysicalSize bytes). A text keys up to its terminating zero, a wide text
// up to its first zero unit. A case-insensitive key upper-cases text under
// locale, wide text unit by unit.
// A BCD value that the 8-byte key cannot hold exactly (beyond the currency
// range, or with non-zero digits past four decimals) raises an engine error.
void BuildFieldKey(const TFieldDescriptor& field, const std::uint8_t* value, std::uint8_t* key, TLocaleId locale,
                   bool caseInsensitive);

}  // namespace tarn
