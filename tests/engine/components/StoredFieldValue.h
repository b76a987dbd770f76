// The bytes a table stores for one field of one record, read straight
// through a cursor, for tests that check what reached the file rather than
// what a dataset shows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataDirectory.h"

namespace tarn::testing {

// Field Name of the Row-th record (from 0, in natural order) of Table; none
// when the field is null. A blob answers its whole value, any other field
// its physical bytes.
inline std::optional<std::vector<std::uint8_t>> StoredFieldValue(TDataDirectory& directory, const std::string& table,
                                                                 std::size_t row, const std::string& name) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Open({.NaturalOrderOnOpen = true});
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  for (std::size_t i = 0; i <= row; ++i)
    if (cursor.GetNextRecord(record.data()) != ReadOK) ADD_FAILURE() << "no row " << row << " in " << table;
  const TFieldDescriptor& field = cursor.GetFieldDescByName(name);
  std::vector<std::uint8_t> value;
  if (field.DataType == dt::Blob) {
    if (!cursor.ReadStoredBlob(field, record, value)) return std::nullopt;
    return value;
  }
  // Wide enough for the physical size of any field type.
  value.assign(1024, 0);
  if (cursor.GetFieldValue(field.FieldNumber, record, value.data())) return std::nullopt;
  value.resize(field.PhysicalSize);
  return value;
}

}  // namespace tarn::testing
