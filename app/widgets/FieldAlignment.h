// How a field's value lines up in a cell: numbers and money to the right,
// so that their digits stand under each other as in the footers and on
// paper; every other value to the left.
#pragma once

#include <Qt>

#include "dataset/DataSetTypes.h"

namespace belvane {

bool IsNumberFieldType(dataset::TFieldType type);

// Right or left, centred vertically.
Qt::Alignment CellAlignment(dataset::TFieldType type);

}  // namespace belvane
