// The required, minimum and maximum checks of a record's fields, run before
// any byte of the record is stored. Bounds are texts in the engine's SQL text
// form ('yyyy-mm-dd', 'hh:mm[:ss[.zzz]]', '.' as decimal separator, TRUE or
// FALSE); the system locale plays no part.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/FieldLookup.h"

namespace tarn {

enum class TConstraintBound : std::uint8_t { Minimum = 1, Maximum = 2 };

// Whether a field's value satisfies one bound: a minimum fails when the value
// lies below it, a maximum when it lies above. value holds the field's stored
// bytes (FieldValueSize of them). Strings compare as whole texts under the
// table's locale, case counting; wide strings unit by unit against the bound
// decoded from the table's code page; booleans put FALSE first; BLOB, bytes
// and variable bytes always pass. A bound that does not read as the type
// raises the conversion error.
bool CheckConstraintBound(const std::string& bound, TConstraintBound kind, const TFieldDescriptor& field,
                          const std::uint8_t* value, TLocaleId locale);

// Visits the table's fields in order and raises the first violation, naming
// the field and the table of access: 9732 for a required field that is null
// (an empty string is stored as null), then 9730 for a value below its
// minimum, 9731 above its maximum. A null string is checked as the empty
// string; a null value of any other type skips both bounds.
void CheckFieldConstraints(const TFieldLookup& tableFields, std::span<const std::uint8_t> record,
                           const TFieldAccess& access);

}  // namespace tarn
