/*
 * Reads a result cursor row by row and gives the text of each visible field. The constructor
 * settles which positions are visible, their printed names and one value buffer wide enough for
 * any of them. NextRow then loads a record into FRecord, and FieldText takes each value out of it
 * for the printer. BLOB content needs its own open on the cursor, which TBlobReadGuard gives back
 * even when the read throws.
 */
#include "engine/sql/tools/ResultRowReader.h"

#include <algorithm>
#include <exception>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"

namespace tarn {

namespace {

// One read open of a BLOB value, given back however the read ends.
class TBlobReadGuard {
 public:
  TBlobReadGuard(TDataCursor& cursor, std::int32_t position, std::span<std::uint8_t> record)
      : FCursor(cursor), FPosition(position), FRecord(record) {
    FCursor.OpenBlob(FPosition, FRecord, {.Mode = TBlobOpenMode::Read});
  }
  ~TBlobReadGuard() {
    try {
      FCursor.FreeBlob(FPosition, FRecord);
    } catch (const std::exception&) {
      // A read open that cannot be given back holds no change; the cursor
      // frees it with the statement. The read's own error, if any, passes on.
    }
  }
  TBlobReadGuard(const TBlobReadGuard&) = delete;
  TBlobReadGuard& operator=(const TBlobReadGuard&) = delete;

 private:
  TDataCursor& FCursor;
  std::int32_t FPosition;
  std::span<std::uint8_t> FRecord;
};

}  // namespace

TResultRowReader::TResultRowReader(TDataCursor& cursor)
    : FCursor(cursor), FPrinter(cursor.GetLocaleID()), FRecord(cursor.GetRecordSize(), 0) {
  std::size_t largest = 0;
  for (std::int32_t position = 1; position <= FCursor.GetFieldCount(); ++position) {
    const TFieldDescriptor& field = FCursor.GetFieldDesc(position);
    if (field.Hidden) continue;
    FPositions.push_back(position);
    FColumnNames.push_back(FPrinter.FormatText(field.FieldName));
    // FValue serves all visible fields in turn, so the widest one sets its length: sizes 4, 21 and
    // 8 give 21 bytes.
    largest = std::max(largest, FieldValueSize(field));
  }
  FValue.assign(largest, 0);
  FCursor.SetToBegin();
}

bool TResultRowReader::NextRow(std::vector<std::string>& values) {
  values.clear();
  // Any result but ReadOK ends the rows and leaves values empty.
  if (FCursor.GetNextRecord(FRecord.data()) != ReadOK) return false;
  for (std::int32_t position : FPositions) values.push_back(FieldText(position));
  return true;
}

std::string TResultRowReader::FieldText(std::int32_t position) {
  const TFieldDescriptor& field = FCursor.GetFieldDesc(position);
  const bool isNull = FCursor.GetFieldValue(position, FRecord, FValue.data());
  if (isNull) return FPrinter.FormatValue(field, true, {});
  if (field.DataType == dt::Blob) return FPrinter.FormatValue(field, false, BlobContent(position));
  // FValue can be longer than this field and hold bytes of an earlier one behind it, so only the
  // field's own size is passed on.
  return FPrinter.FormatValue(field, false, std::span<const std::uint8_t>(FValue.data(), FieldValueSize(field)));
}

std::vector<std::uint8_t> TResultRowReader::BlobContent(std::int32_t position) {
  TBlobReadGuard open(FCursor, position, FRecord);
  std::vector<std::uint8_t> content(FCursor.GetBlobSize(position, FRecord));
  const std::uint32_t read =
      FCursor.GetBlob(position, FRecord, 0, static_cast<std::int32_t>(content.size()), content.data());
  // Cut to the count GetBlob returned, so that zero fill behind it is not printed as content.
  content.resize(read);
  return content;
}

}  // namespace tarn
