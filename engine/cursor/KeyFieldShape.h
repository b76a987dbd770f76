// What of a key field an index's key is built from. Parts made for an
// index (a comparer, key builders) stay good only while each key field is
// still the table's descriptor it was, with the same shape: a table's
// fields made anew may come back at the same addresses.
#pragma once

#include <cstdint>

#include "engine/storage/FieldDescriptor.h"

namespace tarn {

struct TKeyFieldShape {
  const TFieldDescriptor* Field;
  TEngineDataType DataType;
  TEngineSubType SubType;
  std::uint16_t PhysicalSize;
  std::uint16_t Offset;

  static TKeyFieldShape Of(const TFieldDescriptor* field) {
    return {field, field->DataType, field->SubType, field->PhysicalSize, field->Offset};
  }
  bool operator==(const TKeyFieldShape&) const = default;
};

}  // namespace tarn
