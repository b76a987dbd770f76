// Which conditions of a prepared filter tree an index of the table can
// answer, and with which column, values and options: the one description
// the optimiser rates and the filter's bitmap builder follows, so that a
// node rated as served is built the way it was rated.
//
// An index answers a comparison of a column (or, compared case-
// insensitively, UPPER or LOWER of it) with constants of the column's own
// type that the column can hold; a comparison (not a list or a range) also
// with a constant of another type whose comparisons with the column can be
// restated in the column's type (a number beside a number column, a date
// beside a timestamp column and the reverse), searched as KeyedComparison
// restates it. It does not answer:
// - a constant whose conversion to the column's type failed, or a text
//   longer than the column holds (its key would be cut short);
// - an ordering or a prefix comparison of LOWER(column): the index keeps
//   upper-case keys, whose order is not that of the lower-case texts;
// - a wide-string column: its keys are UTF-16 units ordered by their bytes,
//   not by the locale the filter compares with, and the filter's constant
//   is code-page text that more than one wide text may read as;
// - BETWEEN or NOT BETWEEN with a NULL bound;
// - a case-insensitive comparison of text under a locale other than 0, or
//   TEXTSEARCH there: ignoring case, the locale's collation decides which
//   texts are equal (sharp s and ss) and their order otherwise than it
//   does for the upper-cased keys, which it compares with case;
// - a BCD, BLOB, bytes or boolean column (a stored TRUE need not be the
//   constant's bytes);
// - TEXTSEARCH in any other form than TEXTSEARCH(constant IN column) =
//   TRUE: only that form is the set of records the text index lists.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/expr/ColumnTypeComparison.h"
#include "engine/expr/ExpToken.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

enum class TIndexedShape : std::uint8_t {
  None,
  Comparison,  // column op value; value may be nullptr (NULL)
  List,        // column IN / NOT IN (values)
  Range,       // column BETWEEN / NOT BETWEEN values[0] AND values[1]
  TextSearch,  // TEXTSEARCH(values[0] IN column) = TRUE
};

struct TIndexedCondition {
  TIndexedShape Shape = TIndexedShape::None;
  TOpcode Opcode = op::None;
  const TFieldDescriptor* Field = nullptr;
  // The index must ignore letter case.
  bool CaseInsensitive = false;
  // Not 0: only the first characters of a text count.
  std::uint32_t PartialLength = 0;
  std::vector<const TExpToken*> Values;
};

using TFieldFinder = std::function<const TFieldDescriptor*(std::int16_t fieldNumber)>;

// Text under locale, when it is not 0, compares by the locale's collation.
TIndexedCondition DescribeIndexedCondition(const TExpToken& node, const TFieldFinder& findField, TLocaleId locale);

// The comparison column Opcode value as the column's index searches it: a
// value of the column's own type, or NULL (Value nullptr), as it is; a
// value of another type restated in the column's type, which Restated then
// holds. Outcome tells when no key is searched: no record, every record,
// or (Unplaced) each record tested.
struct TKeyedComparison {
  TRestatedOutcome Outcome = TRestatedOutcome::Compare;
  TOpcode Opcode = op::None;
  const TExpToken* Value = nullptr;
  TExpTokenPtr Restated;
};

TKeyedComparison KeyedComparison(TOpcode opcode, const TExpToken* value, const TFieldDescriptor& column);

}  // namespace tarn
