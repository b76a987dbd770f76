#include "engine/sql/DataChangeExecution.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/WideText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"
#include "engine/sql/ChangeItems.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/OwnTransaction.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/RowProgress.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// BLOB values a record write did not take (it failed) are given back, so
// that the next record starts from none.
class TOpenBlobRelease {
 public:
  explicit TOpenBlobRelease(TDataCursor& cursor) : FCursor(cursor) {}
  ~TOpenBlobRelease() {
    if (FArmed) FCursor.FreeAllBlobs(false);
  }
  TOpenBlobRelease(const TOpenBlobRelease&) = delete;
  TOpenBlobRelease& operator=(const TOpenBlobRelease&) = delete;
  void Disarm() { FArmed = false; }

 private:
  TDataCursor& FCursor;
  bool FArmed = true;
};

// The target's cursor does not resynchronise with its table while an
// UPDATE or DELETE walks it: the changes it sees are the statement's own.
class TChangeDetectionPause {
 public:
  explicit TChangeDetectionPause(TDataCursor& cursor) : FCursor(cursor) { FCursor.SetSuppressChangeDetection(true); }
  ~TChangeDetectionPause() { FCursor.SetSuppressChangeDetection(false); }
  TChangeDetectionPause(const TChangeDetectionPause&) = delete;
  TChangeDetectionPause& operator=(const TChangeDetectionPause&) = delete;

 private:
  TDataCursor& FCursor;
};

// The edit of one record: cancelled (its lock given back, the BLOB values
// opened for it freed) unless it was written.
class TRecordEdit {
 public:
  explicit TRecordEdit(TDataCursor& cursor) : FCursor(cursor) {}
  ~TRecordEdit() {
    if (FWritten) return;
    FCursor.FreeAllBlobs(false);
    try {
      FCursor.CancelRecord();
    } catch (const std::exception&) {
      // The error that failed the edit is the one to pass on.
    }
  }
  TRecordEdit(const TRecordEdit&) = delete;
  TRecordEdit& operator=(const TRecordEdit&) = delete;
  void Written() { FWritten = true; }

 private:
  TDataCursor& FCursor;
  bool FWritten = false;
};

}  // namespace

TDataQuery* TDataQuery::GetInsertSource() const {
  for (const auto& block : SubQueries)
    if (block->SubQueryRole == role::InsertSource) return block.get();
  return nullptr;
}

// ---- Values into target columns ---------------------------------------------------------------

TChangeValueWriter::TChangeValueWriter(TDataQuery& query, TDataCursor& target, bool isUpdate)
    : FQuery(query), FTarget(target), FIsUpdate(isUpdate) {}

void TChangeValueWriter::Assign(const TUpdateField& column, const TUpdateValue& value,
                                std::span<std::uint8_t> record) const {
  const TExpToken& token = *value.Expression;
  if (column.DataType == dt::Blob) {
    AssignBlob(column, token, record);
  } else if (token.IsNull) {
    FTarget.SetTableFieldValue(column.FieldNumber, record, true, nullptr);
  } else {
    AssignScalar(column, value, record);
  }
}

void TChangeValueWriter::AssignBlob(const TUpdateField& column, const TExpToken& value,
                                    std::span<std::uint8_t> record) const {
  if (value.IsNull && !FIsUpdate) {
    FTarget.SetTableFieldValue(column.FieldNumber, record, true, nullptr);
    return;
  }
  FTarget.OpenBlob(column.FieldNumber, record,
                   {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true, .TableNumbering = true});
  // An UPDATE replaces the whole value the record held.
  if (FIsUpdate) FTarget.TruncateBlob(column.FieldNumber, record, 0, true);
  if (value.IsNull) return;
  const bool text = value.DataType == dt::String || (value.DataType == dt::Blob && value.SubType == st::Memo);
  const std::string_view bytes = text ? TokenText(value)
                                      : std::string_view(reinterpret_cast<const char*>(value.Value()),
                                                         static_cast<std::size_t>(std::max(0, value.Size())));
  if (bytes.empty()) return;
  FTarget.PutBlob(column.FieldNumber, record, 0, static_cast<std::int32_t>(bytes.size()),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), true);
}

void TChangeValueWriter::AssignScalar(const TUpdateField& column, const TUpdateValue& value,
                                      std::span<std::uint8_t> record) const {
  const TExpToken& token = *value.Expression;
  // Values travel in a buffer of the largest stored value; a longer text
  // keeps its first 512 characters.
  std::array<std::uint8_t, MaxValueBufferSize> buffer{};
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, token.Size())), buffer.size());
  if (size > 0) std::memcpy(buffer.data(), token.Value(), size);
  if (token.DataType == dt::String) buffer.back() = 0;
  if (token.DataType != column.DataType) {
    const TValueFormat from{.DataType = token.DataType, .Size = static_cast<std::uint16_t>(size), .Scale = token.Scale};
    const TValueFormat into{.DataType = column.DataType, .Size = column.Size, .Scale = column.Scale};
    if (!ConvertFieldValueInRange(from, into, buffer)) RaiseTypeMismatch(column, value);
  }
  if (column.DataType == dt::String && column.SubType == st::WideString) {
    // Values are texts of the table's code page; the column stores UTF-16.
    const std::u16string wide =
        DecodeLocaleText(FTarget.GetLocaleID(), std::string(reinterpret_cast<const char*>(buffer.data())));
    std::vector<std::uint8_t> units((wide.size() + 1) * 2, 0);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      units[2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
      units[2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
    FTarget.SetTableFieldValue(column.FieldNumber, record, false, units.data());
    return;
  }
  FTarget.SetTableFieldValue(column.FieldNumber, record, false, buffer.data());
}

void TChangeValueWriter::RaiseTypeMismatch(const TUpdateField& column, const TUpdateValue& value) const {
  FQuery.RaiseExecutionError("Internal error: type mismatch between column " + column.ColumnName +
                             " and constant value " + value.Text + (FIsUpdate ? " in UPDATE statement"
                                                                              : " in INSERT statement"));
}

// ---- Statements -------------------------------------------------------------------------------

TDataChangeExecution::TDataChangeExecution(TDataQuery& query) : FQuery(query) {}

TSourceTable& TDataChangeExecution::Target() const {
  TSourceTable* target = FQuery.GetFirstSourceTable();
  if (target == nullptr || !target->IsOpen()) FQuery.RaiseExecutionError("Internal error: no table to change");
  return *target;
}

void TDataChangeExecution::Execute() {
  switch (FQuery.StatementKind) {
    case sk::Insert:
      if (TDataQuery* source = FQuery.GetInsertSource()) return ExecuteInsertSelect(*source);
      return ExecuteInsertValues();
    case sk::Update:
      return ExecuteUpdate();
    case sk::Delete:
      return ExecuteDelete();
    default:
      FQuery.RaiseExecutionError("Internal error: no data change to execute");
  }
}

void TDataChangeExecution::EvaluateValues(const TEvaluationContext& context) {
  for (const auto& value : FQuery.UpdateValues) {
    if (value->Expression == nullptr)
      FQuery.RaiseExecutionError("Internal error: the value " + value->Text + " has no expression");
    EvaluateExpression(*value->Expression, context);
  }
}

void TDataChangeExecution::AssignValues(TChangeValueWriter& writer, std::span<std::uint8_t> record) {
  const std::size_t pairs = std::min(FQuery.UpdateFields.size(), FQuery.UpdateValues.size());
  for (std::size_t i = 0; i < pairs; ++i) writer.Assign(*FQuery.UpdateFields[i], *FQuery.UpdateValues[i], record);
}

void TDataChangeExecution::ExecuteInsertValues() {
  FQuery.RowsAffected = 0;
  TDataCursor& cursor = *Target().Cursor;
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.InitRecord(record);
  // The values read no column: the context has no row to give them.
  EvaluateValues(TColumnValues(FQuery).SourceRowContext());
  TChangeValueWriter writer(FQuery, cursor, false);
  TOpenBlobRelease blobs(cursor);
  AssignValues(writer, record);
  cursor.AppendRecord(record.data());
  blobs.Disarm();
  FQuery.RowsAffected = 1;
}

void TDataChangeExecution::ExecuteInsertSelect(TDataQuery& source) {
  FQuery.RowsAffected = 0;
  TSourceTable& target = Target();
  TDataCursor& cursor = *target.Cursor;
  TDataCursor* rows = source.GetResultCursor();
  if (rows == nullptr) FQuery.RaiseExecutionError("Internal error: the rows to insert were not selected");

  // A live source's values are copies of its select expressions over its
  // table's row; a canned source's read the columns of its result row.
  TSourceTable* live = source.ResultIsLive ? source.GetFirstSourceTable() : nullptr;
  std::vector<std::uint8_t> cannedRow;
  std::uint8_t* row = nullptr;
  if (live != nullptr) {
    if (live->RecordBuffer == nullptr || live->RecordBufferSize < rows->GetRecordSize()) live->AllocRecordBuffer();
    row = live->RecordBuffer.get();
  } else {
    cannedRow.assign(rows->GetRecordSize(), 0);
    row = cannedRow.data();
  }
  const TColumnValues values(source);
  const TEvaluationContext context = live != nullptr ? values.SourceRowContext() : values.ResultRowContext(row);

  TOwnTransaction transaction(FQuery, target);
  // Every row read counts once.
  TRowProgress progress(FQuery, rows->GetRecordCount());
  TChangeValueWriter writer(FQuery, cursor, false);
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  std::int32_t read = 0;
  std::int32_t inserted = 0;
  bool aborted = false;
  rows->SetToBegin();
  while (rows->GetNextRecord(row) == ReadOK) {
    if (!progress.Step(++read)) {
      aborted = true;
      break;
    }
    if (row[RecordStateOffset] == RecordStateDeleted) continue;
    cursor.InitRecord(record);
    EvaluateValues(context);
    TOpenBlobRelease blobs(cursor);
    AssignValues(writer, record);
    cursor.AppendRecord(record.data());
    blobs.Disarm();
    transaction.RowChanged(++inserted);
  }
  if (aborted) {
    transaction.Abort();
    return;
  }
  transaction.Finish(inserted);
  progress.Finish();
}

// ---- UPDATE and DELETE ------------------------------------------------------------------------

void TDataChangeExecution::ApplyConditions() {
  if (FQuery.HasWhere) {
    FQuery.WriteWhereHeading();
    FQuery.ApplyWhereConditions(1);
  }
  if (FQuery.HasJoins) FQuery.OptimizeJoinOrder();
  if (FQuery.HasWhere) FQuery.ApplyWhereConditions(0);
  // A data change writes no join execution lines.
  FQuery.ReportScanExecution();
}

bool TDataChangeExecution::RowQualifies() { return FQuery.MatchesScanCondition() && FQuery.MatchesRowConditions(); }

void TDataChangeExecution::ChangeRows(const std::function<TRowChange()>& changeRow) {
  FQuery.RowsAffected = 0;
  TSourceTable& target = Target();
  TDataCursor& cursor = *target.Cursor;
  if (target.RecordBuffer == nullptr) target.AllocRecordBuffer();
  ApplyConditions();
  TOwnTransaction transaction(FQuery, target);
  TChangeDetectionPause pause(cursor);
  // Each record of the target counts once, however many combinations of
  // rows it takes part in.
  TRowProgress progress(FQuery, cursor.GetRecordCount());
  std::int32_t changed = 0;
  bool row = FQuery.FirstRow();
  while (row) {
    if (!progress.Step(cursor.GetRecordNumber())) {
      transaction.Abort();
      return;
    }
    const TRowChange change = RowQualifies() ? changeRow() : TRowChange::Skipped;
    if (change != TRowChange::Skipped) transaction.RowChanged(++changed);
    row = change == TRowChange::DeletedAndMoved ? FQuery.NextRowAfterDelete() : FQuery.NextRow();
  }
  transaction.Finish(changed);
  progress.Finish();
}

void TDataChangeExecution::ExecuteUpdate() {
  TSourceTable& target = Target();
  // Without joins a record is changed once, even when its new key moves it
  // ahead in the order being walked.
  std::int32_t lastUpdated = 0;
  ChangeRows([&] {
    if (!FQuery.HasJoins && target.Cursor->GetRecordNumber() == lastUpdated) return TRowChange::Skipped;
    lastUpdated = UpdateCurrentRecord(target);
    return TRowChange::Changed;
  });
}

std::int32_t TDataChangeExecution::UpdateCurrentRecord(TSourceTable& target) {
  TDataCursor& cursor = *target.Cursor;
  const std::span<std::uint8_t> record(target.RecordBuffer.get(), target.RecordBufferSize);
  if (const TEngineErrorCode code = cursor.GetCurrentRecord(record.data(), true); code != ReadOK)
    RaiseError(code, cursor.ErrorArgs());
  const std::int32_t recordNumber = cursor.GetRecordNumber();
  TRecordEdit edit(cursor);
  EvaluateValues(TColumnValues(FQuery).SourceRowContext());
  TChangeValueWriter writer(FQuery, cursor, true);
  AssignValues(writer, record);
  cursor.ModifyRecord(record.data(), {.UnlockAfter = true, .Reposition = false});
  edit.Written();
  // The row buffer takes the record as stored now (a later change of the
  // same record, under a join, must show its new hash). It is copied, not
  // read again: a record whose new values fail a filter of the WHERE is no
  // longer among the rows the cursor shows, and reading it would move the
  // cursor on to the next one, which the next step would then pass over.
  const std::span<const std::uint8_t> stored = cursor.CurrentRecord();
  std::copy_n(stored.begin(), std::min(stored.size(), record.size()), record.begin());
  return recordNumber;
}

void TDataChangeExecution::ExecuteDelete() {
  TSourceTable& target = Target();
  ChangeRows([&] {
    target.Cursor->DeleteRecord(target.RecordBuffer.get(), false);
    // The record that followed the deleted one is where the cursor now
    // stands; stepping on with NextRow would pass over it.
    return TRowChange::DeletedAndMoved;
  });
}

}  // namespace tarn
