// TResultRowReader: a SELECT's result cursor read as the SQL runner shows
// it: the names of the visible columns and, row by row from the first, the
// text of each visible value (TValuePrinter). Hidden columns (the counts
// and sums behind AVG and STDDEV, intersect marks) are not shown.
//
// The cursor stays the statement's; the reader only moves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/tools/ValuePrinter.h"

namespace tarn {

class TDataCursor;

class TResultRowReader {
 public:
  // Puts the cursor before its first row.
  explicit TResultRowReader(TDataCursor& cursor);

  const std::vector<std::string>& ColumnNames() const { return FColumnNames; }

  // The next row's values in column order; false after the last row.
  bool NextRow(std::vector<std::string>& values);

 private:
  std::string FieldText(std::int32_t position);
  // The whole content of the BLOB field at position of the current record.
  std::vector<std::uint8_t> BlobContent(std::int32_t position);

  TDataCursor& FCursor;
  TValuePrinter FPrinter;
  // Cursor positions of the visible fields.
  std::vector<std::int32_t> FPositions;
  std::vector<std::string> FColumnNames;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint8_t> FValue;
};

}  // namespace tarn
