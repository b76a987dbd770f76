// A comparison of a column with a value of another type, restated in the
// column's own type. The comparisons decide a pair of types by the pair's
// own rule (a float takes part in extended precision, a decimal as a
// currency value, a date as its midnight beside a timestamp), never by
// turning one side into the other's type; an index of the column, though,
// holds keys of the column's type only. The restated comparison holds for
// exactly the values of the column's type the original one holds for: the
// value moves to the nearest value of the column's type on the side that
// keeps the answers (over integers x > 2.25 is x >= 3 and x < 2.25 is
// x <= 2), an equality with a value the type cannot hold holds for no
// record and the inequality for every record.
#pragma once

#include <cstdint>

#include "engine/expr/ExpToken.h"

namespace tarn {

// Whether comparisons of a column of ColumnType with values of ValueType,
// another type, can be restated: a number column (an integer type or
// Float) beside any other number type, a Date column beside a Timestamp
// and a Timestamp column beside a Date.
bool CanRestateInColumnType(TEngineDataType columnType, TEngineDataType valueType);

enum class TRestatedOutcome : std::uint8_t {
  Compare,      // column Opcode Value
  NoRecord,     // holds for no record
  EveryRecord,  // holds for every record, the NULL ones too
  Unplaced,     // the value has no place in the column's order (not a number)
};

struct TRestatedComparison {
  TRestatedOutcome Outcome = TRestatedOutcome::Unplaced;
  // For Compare: =, <>, >= or <=, with a constant of the column's type.
  TOpcode Opcode = op::None;
  TExpTokenPtr Value;
};

// column Opcode value, for a value that is not NULL, of a pair that
// CanRestateInColumnType admits.
TRestatedComparison RestateInColumnType(TOpcode opcode, TEngineDataType columnType, const TExpToken& value);

}  // namespace tarn
