// The table structure most tests create: the given fields numbered in order
// from 1 (offsets left to the creation), the RecordID primary index and the
// given secondary indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cursor/TableValidation.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn::testing {

inline TTableStructure NumberedTableStructure(std::vector<TFieldDescriptor> fields,
                                              std::vector<TIndexDescriptor> indexes = {}) {
  TTableStructure structure;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
  structure.Fields = std::move(fields);
  structure.Indexes = {MakeRecordIDPrimaryIndex()};
  for (TIndexDescriptor& index : indexes) structure.Indexes.push_back(std::move(index));
  return structure;
}

}  // namespace tarn::testing
