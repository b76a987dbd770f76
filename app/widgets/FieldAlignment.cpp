/*
 * Sorts field types into numbers and the rest, and derives a cell's alignment from that.
 */
#include "app/widgets/FieldAlignment.h"

namespace belvane {

bool IsNumberFieldType(dataset::TFieldType type) {
  using ft = dataset::TFieldType;
  switch (type) {
    case ft::Smallint:
    case ft::Integer:
    case ft::Word:
    case ft::Float:
    case ft::Currency:
    case ft::BCD:
    case ft::AutoInc:
    case ft::Largeint:
    case ft::FMTBcd: return true;
    // A type not listed above counts as no number and lines up left.
    default: return false;
  }
}

Qt::Alignment CellAlignment(dataset::TFieldType type) {
  return (IsNumberFieldType(type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace belvane
