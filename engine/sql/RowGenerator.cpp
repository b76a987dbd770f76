#include "engine/sql/RowGenerator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/FieldLookup.h"
#include "engine/cursor/RecordCondition.h"
#include "engine/cursor/RecordSystemFields.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/ValueConversion.h"
#include "engine/sql/AggregateArithmetic.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/RowProgress.h"
#include "engine/sql/SourceReadHold.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// Room for any value that is not a BLOB (the longest text with its zero,
// BCD, bytes), and at least the 8 bytes an aggregate's seed takes.
constexpr std::size_t kValueBytes = 1024;
using TValueBuffer = std::array<std::uint8_t, kValueBytes>;

// Holds back a result's primary keys while its rows are appended, and puts
// them in, in key order, once the rows are done (Finish). When an error
// passes first they are put in all the same, so that the table's index
// stays that of its records; a failure then is not raised over the error.
class TDeferredResultKeys {
 public:
  TDeferredResultKeys(TDataCursor& result, bool defer) : FResult(result) {
    if (defer) FResult.DeferPrimaryKeys();
  }
  ~TDeferredResultKeys() {
    try {
      FResult.InsertDeferredKeys();
    } catch (...) {
      // Only on an error's way out: Finish ran otherwise.
    }
  }
  TDeferredResultKeys(const TDeferredResultKeys&) = delete;
  TDeferredResultKeys& operator=(const TDeferredResultKeys&) = delete;

  void Finish() { FResult.InsertDeferredKeys(); }

 private:
  TDataCursor& FResult;
};

// Remembers the active index of a cursor and selects it again when it
// goes; the current record stays current.
class TSelectedIndexScope {
 public:
  explicit TSelectedIndexScope(TDataCursor& cursor) : FCursor(cursor), FIndex(cursor.GetIndexNumber()) {}
  ~TSelectedIndexScope() {
    try {
      if (FCursor.GetIndexNumber() != FIndex) FCursor.SetIndexNumber(FIndex);
    } catch (...) {
      // The index existed when the scope began; a destructor has nobody to
      // report a failure to, and the error that ends the work passes on.
    }
  }
  TSelectedIndexScope(const TSelectedIndexScope&) = delete;
  TSelectedIndexScope& operator=(const TSelectedIndexScope&) = delete;

 private:
  TDataCursor& FCursor;
  std::uint8_t FIndex;
};

void DeleteLastRow(TDataCursor& result, std::span<std::uint8_t> scratch) {
  result.SetToEnd();
  if (result.GetPriorRecord(scratch.data()) != ReadOK) return;
  result.DeleteRecord(scratch.data(), true);
}

}  // namespace

TDigest ComputeResultRowDigest(const TDataCursor& result, std::span<const std::uint8_t> row) {
  // A result table's fields are numbered 1 .. count in order.
  const TFieldLookup fields(
      result.GetTableFieldCount(),
      [&result](std::int32_t position) { return &result.GetTableFieldDesc(position); }, result.ErrorArgs());
  return ComputeRecordHash(fields, row, result.GetRecordSize(), result.ErrorArgs());
}

void StampResultRowDigest(const TDataCursor& result, std::span<std::uint8_t> row) {
  const TDigest digest = ComputeResultRowDigest(result, row);
  std::memcpy(row.data() + RecordHashOffset, digest.data(), digest.size());
}

TRowGenerator::TRowGenerator(TDataQuery& query) : FQuery(query) {}

// ---- limits ----

std::int32_t ResultRowLimit(const TDataQuery& query) {
  if (!query.SetQueries.empty()) return -1;
  std::int32_t limit = query.TopCount;
  if (query.MaxRowCount >= 0 && (limit < 0 || query.MaxRowCount < limit)) limit = query.MaxRowCount;
  return limit;
}

bool RowsArriveInFinalOrder(const TDataQuery& query) {
  return !query.HasGroupBy && !query.ImplicitGroup && !query.HavingClause &&
         (!query.HasOrderBy || query.OrderByIndexed);
}

bool ResultRowLimitReached(const TDataQuery& query, std::int32_t count) {
  const std::int32_t limit = ResultRowLimit(query);
  if (limit < 0) return false;
  if (limit == 0) return true;
  return RowsArriveInFinalOrder(query) && count >= limit;
}

void TRowGenerator::AppendTopRow(std::span<std::uint8_t> row, std::span<std::uint8_t> scratch) {
  TDataCursor& result = *FQuery.GetResultCursor();
  const std::int32_t limit = ResultRowLimit(FQuery);
  const TSelectedIndexScope index(result);
  result.SetIndexNumber(PrimaryIndexNumber);
  result.AppendRecord(row.data(), ResultRowAppend(true));
  // The new row has the highest RecordID, so among rows of equal keys it
  // is the last: when it ties with the n-th row, it is the one that goes.
  if (limit >= 0 && result.GetRecordCount() > limit) DeleteLastRow(result, scratch);
}

void TRowGenerator::TrimResult(TDataCursor& result, std::int32_t limit, std::span<std::uint8_t> scratch) {
  result.SetIndexNumber(PrimaryIndexNumber);
  if (limit < 0) return;
  while (result.GetRecordCount() > limit) DeleteLastRow(result, scratch);
}

// ---- columns ----

void TRowGenerator::FindColumnFields() {
  FColumnFields.clear();
  FColumnFields.reserve(FQuery.ResultFields.size());
  for (std::size_t position = 0; position < FQuery.ResultFields.size(); ++position) {
    FColumnFields.push_back(ColumnFields(position, *FQuery.ResultFields[position]));
  }
}

TRowGenerator::TColumnFields TRowGenerator::ColumnFields(std::size_t position, const TResultColumn& column) const {
  if (position < FColumnFields.size()) return FColumnFields[position];
  TDataTable& result = FQuery.GetResultCursor()->GetTable();
  TColumnFields fields;
  // A field the result does not have is left to the write, which names it
  // in its error.
  fields.Result = result.GetFieldDefByNumber(static_cast<std::int16_t>(column.ResultNumber));
  if (column.CountFieldNumber != 0) {
    fields.Count = result.GetFieldDefByNumber(static_cast<std::int16_t>(column.CountFieldNumber));
  }
  if (column.SumFieldNumber != 0) {
    fields.Sum = result.GetFieldDefByNumber(static_cast<std::int16_t>(column.SumFieldNumber));
  }
  const TSourceTable* table = column.SourceTable;
  if (!column.IsExpression && !column.CountAll && table != nullptr && table->IsOpen()) {
    fields.Source = &table->Cursor->GetTableFieldDesc(column.FieldNumber);
  }
  std::size_t clear = sizeof(double);
  if (fields.Source != nullptr) clear = std::max(clear, FieldValueSize(*fields.Source));
  if (fields.Result != nullptr) clear = std::max(clear, FieldValueSize(*fields.Result));
  fields.ClearBytes = std::min(clear, kValueBytes);
  const TFieldDescriptor* source = fields.Source;
  const TFieldDescriptor* target = fields.Result;
  if (source != nullptr && target != nullptr && column.AggregateKind == agg::None && column.CountFieldNumber == 0 &&
      column.SumFieldNumber == 0 && !IsSystemField(*source) && !IsSystemField(*target) &&
      source->DataType == target->DataType && source->SubType == target->SubType && source->Scale == target->Scale &&
      source->DataType != dt::Blob) {
    // A text is read up to its end within the result's room: a source at
    // least as wide holds every byte of it.
    const bool narrowText = source->DataType == dt::String && target->SubType != st::WideString;
    fields.Direct = narrowText ? target->PhysicalSize <= source->PhysicalSize
                               : target->PhysicalSize == source->PhysicalSize;
  }
  return fields;
}

void TRowGenerator::StoreColumnValue(const TResultColumn& column, const TColumnFields& fields,
                                     std::span<std::uint8_t> row, bool isNull, std::uint8_t* value) const {
  TDataCursor& result = *FQuery.GetResultCursor();
  const TFieldAccess& access = result.FieldAccess();
  // Written as the cursor writes a field by its number.
  const auto write = [&](const TFieldDescriptor* field, std::int32_t number, bool null, const std::uint8_t* bytes) {
    if (field == nullptr) {
      result.SetTableFieldValue(static_cast<std::int16_t>(number), row, null, bytes);
    } else {
      access.WriteFieldValue(*field, row, null, false, bytes);
    }
  };
  const std::uint8_t kind = column.AggregateKind;
  // STDDEV keeps the value itself in its sum column and its square in the
  // column: take the value before the seed squares it.
  const double plain = kind == agg::StdDev && !isNull ? TAggregateArithmetic::FloatValue(column.SourceType, value) : 0;
  const bool present = TAggregateArithmetic::SeedAggregateValue(kind, column.SourceType, isNull, value);
  write(fields.Result, column.ResultNumber, !present, present ? value : nullptr);
  if (!present || column.CountFieldNumber == 0) return;
  std::uint8_t one[4];
  WriteI32LE(one, 1);
  write(fields.Count, column.CountFieldNumber, false, one);
  if (kind != agg::StdDev || column.SumFieldNumber == 0) return;
  std::uint8_t sum[8];
  WriteF64LE(sum, plain);
  write(fields.Sum, column.SumFieldNumber, false, sum);
}

void TRowGenerator::WriteBlobColumn(const TResultColumn& column, std::span<std::uint8_t> row,
                                    const std::uint8_t* data, std::size_t size) const {
  TDataCursor& result = *FQuery.GetResultCursor();
  const auto number = static_cast<std::int32_t>(column.ResultNumber);
  // The value lives in a buffer of the cursor until the row's append
  // stores it; then the buffer goes.
  result.OpenBlob(number, row, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true, .TableNumbering = true});
  if (size > 0) result.PutBlob(number, row, 0, static_cast<std::int32_t>(size), data, true);
}

void TRowGenerator::CopySourceBlob(const TResultColumn& column, std::span<std::uint8_t> row) const {
  const TSourceTable& table = *column.SourceTable;
  const std::span<const std::uint8_t> record(table.RecordBuffer.get(), table.RecordBufferSize);
  std::vector<std::uint8_t> content;
  if (!table.Cursor->ReadStoredBlob(table.Cursor->GetTableFieldDesc(column.FieldNumber), record, content)) {
    FQuery.GetResultCursor()->SetTableFieldValue(static_cast<std::int16_t>(column.ResultNumber), row, true, nullptr);
    return;
  }
  WriteBlobColumn(column, row, content.data(), content.size());
}

void TRowGenerator::FillColumnsFromSources(std::span<std::uint8_t> row) {
  TValueBuffer value;
  for (std::size_t position = 0; position < FQuery.ResultFields.size(); ++position) {
    const TResultColumn& column = *FQuery.ResultFields[position];
    if (column.IsExpression) continue;
    const TColumnFields fields = ColumnFields(position, column);
    // Only the bytes a value and its seed can cover need clearing: a
    // value buffer is a kilobyte, a value mostly a few bytes.
    std::fill_n(value.begin(), fields.ClearBytes, std::uint8_t{0});
    const TSourceTable* table = column.SourceTable;
    if (table == nullptr || !table->IsOpen() || table->RecordBuffer == nullptr) {
      StoreColumnValue(column, fields, row, true, value.data());
      continue;
    }
    if (column.CountAll) {
      // COUNT(*) counts the row whatever its fields hold.
      StoreColumnValue(column, fields, row, false, value.data());
      continue;
    }
    if (column.SourceType == dt::Blob && column.AggregateKind == agg::None) {
      CopySourceBlob(column, row);
      continue;
    }
    const TDataCursor& cursor = *table->Cursor;
    const TFieldDescriptor& source =
        fields.Source != nullptr ? *fields.Source : cursor.GetTableFieldDesc(column.FieldNumber);
    const std::span<const std::uint8_t> record(table->RecordBuffer.get(), table->RecordBufferSize);
    if (fields.Direct) {
      const std::uint8_t* stored = cursor.FieldAccess().StoredValue(source, record);
      FQuery.GetResultCursor()->FieldAccess().WriteFieldValue(*fields.Result, row, stored == nullptr, false, stored);
      continue;
    }
    const bool isNull = cursor.FieldAccess().ReadFieldValue(source, record, value.data());
    StoreColumnValue(column, fields, row, isNull, value.data());
  }
}

void TRowGenerator::ComputeExpressionColumns(std::span<std::uint8_t> row) {
  const TEvaluationContext context = TColumnValues(FQuery).SourceRowContext();
  TValueBuffer value;
  for (std::size_t position = 0; position < FQuery.ResultFields.size(); ++position) {
    TResultColumn& column = *FQuery.ResultFields[position];
    // A column over aggregates is computed once its group is complete.
    if (!column.IsExpression || column.ContainsAggregates || !column.Expression) continue;
    const TColumnFields fields = ColumnFields(position, column);
    TExpToken& tree = *column.Expression;
    EvaluateExpression(tree, context);
    if (tree.IsNull) {
      StoreColumnValue(column, fields, row, true, value.data());
      continue;
    }
    if (column.DataType == dt::Blob) {
      std::size_t size = static_cast<std::size_t>(std::max(tree.Size(), 0));
      // Text goes in without its terminating zero.
      if (tree.DataType == dt::String) size = std::strlen(reinterpret_cast<const char*>(tree.Value()));
      if (tree.SubType == st::Memo && size > 0 && tree.Value()[size - 1] == 0) --size;
      WriteBlobColumn(column, row, tree.Value(), size);
      continue;
    }
    const TExpToken* source = &tree;
    std::optional<TExpToken> converted;
    if (tree.DataType != column.SourceType) {
      // The value as the column's source type (an integer expression into
      // a small-integer column); one that does not convert is null.
      converted.emplace();
      converted->DataType = column.SourceType;
      converted->SubType = column.SourceSubType;
      converted->Scale = column.SourceScale;
      converted->SetDataSize(std::max<std::int32_t>(column.SourceSize, 8));
      CastTokenValue(*converted, tree);
      source = &*converted;
    }
    if (source->IsNull) {
      StoreColumnValue(column, fields, row, true, value.data());
      continue;
    }
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(std::max(source->Size(), 0)),
                                                   kValueBytes - 1);
    // The value's bytes and a zero after them (a text's end), and whatever
    // else the column's write and seed cover.
    std::fill_n(value.begin(), std::max(fields.ClearBytes, size + 1), std::uint8_t{0});
    std::memcpy(value.data(), source->Value(), size);
    StoreColumnValue(column, fields, row, false, value.data());
  }
}

// ---- generation ----

bool TRowGenerator::KeepsSourceRecordIDs() const {
  if (FQuery.SourceTables.size() != 1) return false;
  const TIndexDescriptor& primary = FQuery.GetResultCursor()->GetIndexDesc(PrimaryIndexNumber);
  return primary.KeyFieldCount == 1 && primary.KeyFields[0] == RecordIDFieldNumber;
}

bool TRowGenerator::Qualifies() {
  return (!FQuery.HasScanCondition || FQuery.MatchesScanCondition()) &&
         (!FQuery.HasRowConditions || FQuery.MatchesRowConditions());
}

void TRowGenerator::StoreRow(std::span<std::uint8_t> row, std::span<std::uint8_t> scratch, bool keepRecordID,
                             bool stamped) {
  if (ResultRowLimit(FQuery) >= 0 && !RowsArriveInFinalOrder(FQuery)) {
    AppendTopRow(row, scratch);
    return;
  }
  // A DISTINCT result is searched for every later row, by the digest each
  // row got before its search: the append keeps it.
  TAppendOptions options = ResultRowAppend(FQuery.Distinct);
  options.KeepRecordID = keepRecordID;
  options.ComputeHash = !stamped;
  // Nothing searches this result by its digests while it is made: most rows
  // of a large one are never read before it is emptied again.
  options.DeferHash = !FQuery.Distinct;
  FQuery.GetResultCursor()->AppendRecord(row.data(), options);
}

void TRowGenerator::GenerateRows() { Generate(false); }

void TRowGenerator::GenerateDistinctRows() { Generate(true); }

void TRowGenerator::Generate(bool distinct) {
  TDataCursor& result = *FQuery.GetResultCursor();
  std::vector<std::uint8_t> row(result.GetRecordSize());
  std::vector<std::uint8_t> scratch(result.GetRecordSize());
  TSourceTable& driver = *FQuery.SourceTables.front();
  TDataCursor& driverCursor = *driver.Cursor;
  TRowProgress progress(FQuery, driverCursor.GetRecordCount());
  const bool keepRecordIDs = KeepsSourceRecordIDs();
  if (FQuery.OrderByIndexed) driverCursor.SetIndexNumber(FQuery.OrderByIndex);
  FindColumnFields();
  // The per-row conditions of a block of one table are read from its row
  // buffer in one call per row.
  std::optional<TRecordCondition> rowCondition;
  TEvaluationContext rowContext;
  if (FQuery.SourceTables.size() == 1 && FQuery.HasRowConditions && FQuery.RowConditions != nullptr) {
    rowCondition.emplace(driverCursor, *FQuery.RowConditions, FQuery.LocaleId, [&driver](const TExpToken& column) {
      auto* const* table = std::get_if<TSourceTable*>(&column.Source);
      return table != nullptr && *table == &driver;
    });
    if (rowCondition->Compiled()) rowContext = TColumnValues(FQuery).SourceRowContext(); else rowCondition.reset();
  }
  const auto qualifies = [&] {
    if (!rowCondition || driver.RecordBuffer == nullptr) return Qualifies();
    if (FQuery.HasScanCondition && !FQuery.MatchesScanCondition()) return false;
    return rowCondition->Holds({driver.RecordBuffer.get(), driver.RecordBufferSize}, rowContext);
  };
  std::int32_t count = 0;
  // Rows that StoreRow appends as they come (no DISTINCT search, no TOP
  // kept in order by the index) leave the index alone until the last one.
  TDeferredResultKeys deferred(result,
                               !distinct && !(ResultRowLimit(FQuery) >= 0 && !RowsArriveInFinalOrder(FQuery)));
  TRowsReadHold hold(FQuery);
  for (bool more = FQuery.FirstRow(); more; more = FQuery.NextRow()) {
    hold.Step();
    if (!progress.Step(driverCursor.GetRecordNumber())) {
      deferred.Finish();
      return;
    }
    if (!qualifies()) continue;
    const TRowBlobsScope blobs(result, FQuery.HasBlobColumns);
    result.InitRecord(row);
    FillColumnsFromSources(row);
    if (FQuery.HasExpressions) ComputeExpressionColumns(row);
    if (ResultRowLimitReached(FQuery, count)) break;
    if (keepRecordIDs) std::memcpy(row.data() + RecordIDOffset, driver.RecordBuffer.get() + RecordIDOffset, 4);
    if (distinct) {
      StampResultRowDigest(result, row);
      if (result.FindKeyFields(row.data())) continue;
    }
    StoreRow(row, scratch, keepRecordIDs, distinct);
    ++count;
  }
  deferred.Finish();
  progress.Finish();
}

void TRowGenerator::GenerateIdentityRow() {
  if (ResultRowLimitReached(FQuery, 0)) return;
  TDataCursor& result = *FQuery.GetResultCursor();
  std::vector<std::uint8_t> row(result.GetRecordSize());
  result.InitRecord(row);
  std::uint8_t value[4];
  WriteI32LE(value, FQuery.GetSession().LastAutoIncValue);
  result.SetTableFieldValue(1, row, false, value);
  result.AppendRecord(row.data(), ResultRowAppend(false));
}

// ---- TDataQuery's row steps ----

bool TDataQuery::RowLimitReached(std::int32_t count) const {
  return ResultRowLimitReached(*this, count);
}

void TDataQuery::AppendTopRow(std::span<std::uint8_t> row, std::span<std::uint8_t> scratch) {
  TRowGenerator(*this).AppendTopRow(row, scratch);
}

}  // namespace tarn
