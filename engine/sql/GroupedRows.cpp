#include "engine/sql/GroupedRows.h"

#include <algorithm>
#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/RowGenerator.h"
#include "engine/sql/RowProgress.h"
#include "engine/sql/SourceReadHold.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

namespace {

// A group row is rewritten in place: every key of the result ends with
// the row's RecordID, so no unique index needs checking.
constexpr TModifyOptions kRewrite{.UnlockAfter = false, .SkipUniqueChecks = true, .Reposition = false};

bool IsAverageOrDeviation(const TResultColumn& column) {
  return column.AggregateKind == agg::Avg || column.AggregateKind == agg::StdDev;
}

}  // namespace

TGroupedRows::TGroupedRows(TDataQuery& query)
    : FQuery(query),
      FResult(*query.GetResultCursor()),
      FArithmetic(query.LocaleId),
      FRowSize(FResult.GetRecordSize()),
      FRowContext(TColumnValues(query).ResultRowContext(nullptr)),
      FColumns(query) {
  std::size_t largest = MaxValueBufferSize;
  for (std::int32_t field = 1; field <= FResult.GetFieldCount(); ++field)
    largest = std::max(largest, FieldValueSize(FResult.GetFieldDesc(field)) + 1);
  FValue.assign(largest, 0);
  FOther.assign(largest, 0);
}

// ---- Rules for one result row ----

bool TGroupedRows::ReadValue(std::uint16_t field, std::span<const std::uint8_t> row,
                             std::vector<std::uint8_t>& value) const {
  // Zeroed first: a text that fills its field still ends with a zero.
  std::fill(value.begin(), value.end(), 0);
  return FResult.GetFieldValue(field, row, value.data());
}

void TGroupedRows::WriteValue(std::uint16_t field, std::span<std::uint8_t> row, const std::uint8_t* value) const {
  FResult.SetFieldValue(field, row, value == nullptr, false, value);
}

void TGroupedRows::AddToHidden(std::uint16_t field, TEngineDataType type, std::span<std::uint8_t> row,
                               const std::uint8_t* addend) {
  const bool isNull = ReadValue(field, row, FOther);
  FArithmetic.AccumulateValue(agg::Sum, type, isNull, FOther.data(), addend, 0);
  WriteValue(field, row, FOther.data());
}

void TGroupedRows::AccumulateAggregates(std::span<const std::uint8_t> newRow, std::span<std::uint8_t> groupRow) {
  for (const auto& column : FQuery.ResultFields) {
    const std::uint8_t kind = column->AggregateKind;
    if (kind == agg::None) continue;
    const std::uint16_t number = column->ResultNumber;
    const TFieldDescriptor& field = FResult.GetFieldDesc(number);
    bool present = !ReadValue(number, newRow, FValue);
    const bool groupNull = ReadValue(number, groupRow, FOther);
    if (present) {
      FArithmetic.AccumulateValue(kind, field.DataType, groupNull, FOther.data(), FValue.data(), field.Scale);
      WriteValue(number, groupRow, FOther.data());
    } else if (kind == agg::Count && groupNull) {
      WriteI32LE(FOther.data(), 0);
      WriteValue(number, groupRow, FOther.data());
    }
    if (kind == agg::StdDev && column->SumFieldNumber != 0) {
      present = !ReadValue(column->SumFieldNumber, newRow, FValue);
      if (present) AddToHidden(column->SumFieldNumber, dt::Float, groupRow, FValue.data());
    }
    if (IsAverageOrDeviation(*column) && present && column->CountFieldNumber != 0) {
      std::uint8_t one[4];
      WriteI32LE(one, 1);
      AddToHidden(column->CountFieldNumber, dt::Integer, groupRow, one);
    }
  }
}

void TGroupedRows::FinishAggregates(std::span<std::uint8_t> row) {
  for (const auto& column : FQuery.ResultFields) {
    if (!IsAverageOrDeviation(*column)) continue;
    const std::uint16_t number = column->ResultNumber;
    if (ReadValue(number, row, FValue)) continue;
    const bool noCount = column->CountFieldNumber == 0 || ReadValue(column->CountFieldNumber, row, FOther);
    const std::int32_t count = noCount ? 0 : ReadI32LE(FOther.data());
    const TFieldDescriptor& field = FResult.GetFieldDesc(number);
    if (column->AggregateKind == agg::Avg) {
      TAggregateArithmetic::FinishAverage(field.DataType, FValue.data(), count, field.Scale);
    } else {
      const double sum =
          column->SumFieldNumber == 0 || ReadValue(column->SumFieldNumber, row, FOther) ? 0 : ReadF64LE(FOther.data());
      WriteF64LE(FValue.data(), TAggregateArithmetic::FinishStdDev(ReadF64LE(FValue.data()), sum, count));
    }
    WriteValue(number, row, FValue.data());
  }
}

void TGroupedRows::StartRunningSums(std::span<const std::uint8_t> row, std::span<std::uint8_t> totals) {
  // A zeroed record holds every field null.
  std::fill(totals.begin(), totals.end(), 0);
  for (const auto& column : FQuery.ResultFields) {
    if (column->AggregateKind != agg::RunSum) continue;
    if (!ReadValue(column->ResultNumber, row, FValue)) WriteValue(column->ResultNumber, totals, FValue.data());
  }
}

void TGroupedRows::AddRunningSums(std::span<std::uint8_t> row, std::span<std::uint8_t> totals) {
  for (const auto& column : FQuery.ResultFields) {
    if (column->AggregateKind != agg::RunSum) continue;
    const std::uint16_t number = column->ResultNumber;
    const TFieldDescriptor& field = FResult.GetFieldDesc(number);
    const bool rowNull = ReadValue(number, row, FValue);
    bool totalNull = ReadValue(number, totals, FOther);
    if (!rowNull) {
      FArithmetic.AccumulateValue(agg::RunSum, field.DataType, totalNull, FOther.data(), FValue.data(), field.Scale);
      WriteValue(number, totals, FOther.data());
      totalNull = false;
    }
    // Without a value of its own the row still shows the total so far.
    if (!totalNull) WriteValue(number, row, FOther.data());
  }
}

void TGroupedRows::ComputeAggregateExpressions(std::span<std::uint8_t> row) {
  FRowContext.RecordBuffer = row.data();
  for (const auto& column : FQuery.ResultFields) {
    if (!column->ContainsAggregates || !column->Expression) continue;
    TExpToken& tree = *column->Expression;
    // The tree holds its values in place: evaluating writes into it.
    EvaluateExpression(tree, FRowContext);
    StoreExpressionValue(column->ResultNumber, row, tree);
  }
}

void TGroupedRows::StoreExpressionValue(std::uint16_t number, std::span<std::uint8_t> row, const TExpToken& value) {
  const TFieldDescriptor& field = FResult.GetFieldDesc(number);
  TExpToken converted;
  WriteValue(number, row, ValueForField(field, value, converted));
}

bool TGroupedRows::MatchesHaving(std::span<const std::uint8_t> row) {
  if (!FQuery.HavingCondition) return true;
  TExpToken& condition = *FQuery.HavingCondition;
  FRowContext.RecordBuffer = row.data();
  EvaluateExpression(condition, FRowContext);
  return !condition.IsNull && ReadTokenWord(condition) != 0;
}

// ---- Generation ----

bool TGroupedRows::AddSourceRows(const std::function<void(std::span<std::uint8_t>)>& add) {
  TDataCursor& driver = *FQuery.SourceTables.front()->Cursor;
  TRowProgress progress(FQuery, driver.GetRecordCount());
  std::vector<std::uint8_t> fresh(FRowSize, 0);
  FColumns.FindColumnFields();
  TRowsReadHold hold(FQuery);
  for (bool more = FQuery.FirstRow(); more; more = FQuery.NextRow()) {
    hold.Step();
    if (!progress.Step(driver.GetRecordNumber())) return false;
    if (FQuery.HasScanCondition && !FQuery.MatchesScanCondition()) continue;
    if (FQuery.HasRowConditions && !FQuery.MatchesRowConditions()) continue;
    const TRowBlobsScope blobs(FResult, FQuery.HasBlobColumns);
    BuildFreshRow(fresh);
    add(fresh);
  }
  progress.Finish();
  return true;
}

void TGroupedRows::BuildFreshRow(std::span<std::uint8_t> row) {
  FResult.InitRecord(row);
  FColumns.FillColumnsFromSources(row);
  if (FQuery.HasExpressions) FColumns.ComputeExpressionColumns(row);
}

bool TGroupedRows::SameGroup(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  for (const auto& item : FQuery.GroupByFields) {
    const auto number = static_cast<std::uint16_t>(item->Position);
    const bool aNull = ReadValue(number, a, FValue);
    const bool bNull = ReadValue(number, b, FOther);
    if (aNull != bNull) return false;
    if (!aNull && std::memcmp(FValue.data(), FOther.data(), FValue.size()) != 0) return false;
  }
  return true;
}

void TGroupedRows::GenerateGroupedRows() {
  FResult.SetIndexName("GroupBy");
  // The group of the latest source rows is held here while the rows that
  // follow belong to it too, as they do when a join steps the rows of one
  // driver record, and written once when another group comes. A row with
  // BLOB values is stored at once: its values live in the result's BLOB
  // buffers only while the row is made.
  std::vector<std::uint8_t> group(FRowSize, 0);
  bool held = false;
  bool heldIsNew = false;
  const auto store = [this, &group, &held, &heldIsNew] {
    if (!held) return;
    held = false;
    if (heldIsNew) {
      // The next search of the "GroupBy" index must find this group.
      FResult.AppendRecord(group.data(), ResultRowAppend(true));
    } else {
      FResult.ModifyRecord(group.data(), kRewrite);
    }
  };
  const bool complete = AddSourceRows([&](std::span<std::uint8_t> fresh) {
    if (held && SameGroup(fresh, group)) {
      AccumulateAggregates(fresh, group);
      return;
    }
    store();
    // One search of the "GroupBy" index per group change.
    heldIsNew = !FResult.FindKeyFields(fresh.data());
    if (heldIsNew) {
      std::copy(fresh.begin(), fresh.end(), group.begin());
    } else {
      if (const TEngineErrorCode read = FResult.GetCurrentRecord(group.data()); read != ReadOK)
        FResult.RaiseReadResult(read);
      FResult.GetCurrentRecord(group.data(), true);
      AccumulateAggregates(fresh, group);
    }
    held = true;
    if (FQuery.HasBlobColumns) store();
  });
  store();
  // An abort keeps the groups as far as they got, unfinished.
  if (complete) FinishGroups();
}

void TGroupedRows::GenerateSingleGroupedRow() {
  std::vector<std::uint8_t> group(FRowSize, 0);
  bool complete = true;
  if (FQuery.CountFromIndex) {
    AnswerFromDriver(group);
  } else {
    bool first = true;
    complete = AddSourceRows([this, &group, &first](std::span<std::uint8_t> fresh) {
      if (first) {
        std::copy(fresh.begin(), fresh.end(), group.begin());
        first = false;
      } else {
        AccumulateAggregates(fresh, group);
      }
    });
    if (first) StartEmptyGroup(group);
  }
  if (!complete) return;
  // The BLOB values of constant items live until the row is stored.
  const TRowBlobsScope blobs(FResult, FQuery.HasBlobColumns);
  if (FQuery.HasExpressions && !FQuery.CountFromIndex) ComputeConstantItems(group);
  if (FQuery.HasAverage || FQuery.HasStdDev) FinishAggregates(group);
  if (FQuery.HasAggregates) ComputeAggregateExpressions(group);
  if (ResultRowLimit(FQuery) != 0) FResult.AppendRecord(group.data(), ResultRowAppend(false));
}

void TGroupedRows::StartEmptyGroup(std::span<std::uint8_t> row) {
  FResult.InitRecord(row);
  std::uint8_t zero[4];
  WriteI32LE(zero, 0);
  for (const auto& column : FQuery.ResultFields)
    if (column->AggregateKind == agg::Count) WriteValue(column->ResultNumber, row, zero);
}

void TGroupedRows::ComputeConstantItems(std::span<std::uint8_t> row) {
  // Only the constants are taken: the computed aggregate arguments, which
  // read the source rows, are the group's already.
  std::vector<std::uint8_t> items(FRowSize, 0);
  FResult.InitRecord(items);
  FColumns.ComputeExpressionColumns(items);
  for (const auto& column : FQuery.ResultFields) {
    if (!column->IsExpression || column->AggregateKind != agg::None || column->ContainsAggregates) continue;
    // The whole slot, null flag and BLOB reference included.
    const TFieldDescriptor& field = FResult.GetFieldDesc(column->ResultNumber);
    std::copy_n(items.begin() + field.Offset, 1 + field.PhysicalSize, row.begin() + field.Offset);
  }
}

void TGroupedRows::AnswerFromDriver(std::span<std::uint8_t> row) {
  const TResultColumn& column = *FQuery.ResultFields.front();
  TSourceTable& table = *FQuery.SourceTables.front();
  TDataCursor& driver = *table.Cursor;
  FResult.InitRecord(row);
  if (column.CountAll) {
    // The WHERE conditions are the driver's filters: it counts what passes.
    std::uint8_t count[4];
    WriteI32LE(count, FQuery.WhereNeverHolds ? 0 : driver.GetRecordCount());
    WriteValue(column.ResultNumber, row, count);
    return;
  }
  // The index leads with the column and orders it as MIN and MAX compare:
  // the first key with a value from the index's low end answers MIN, from
  // its high end MAX. Nulls are passed over.
  const TDataCursor::TActiveIndexGuard order(driver);
  driver.SetIndexNumber(FQuery.CountIndex);
  const bool ascending = driver.GetIndexDesc(FQuery.CountIndex).FieldDescending[0] == 0;
  const bool forwards = (column.AggregateKind == agg::Min) == ascending;
  const std::span<const std::uint8_t> source(table.RecordBuffer.get(), table.RecordBufferSize);
  for (bool more = forwards ? FQuery.FirstRow() : FQuery.LastRow(); more;
       more = forwards ? FQuery.NextRow() : FQuery.PriorRow()) {
    if (driver.GetTableFieldValue(column.FieldNumber, source)) continue;
    const TRowBlobsScope blobs(FResult, FQuery.HasBlobColumns);
    BuildFreshRow(row);
    return;
  }
}

// ---- Finishing the groups ----

std::vector<std::int32_t> TGroupedRows::RowNumbersInOrder(std::uint8_t index) {
  // Rows were rewritten and deleted without repositioning: the walk must
  // see them as they are now.
  FResult.SetIndexNumber(index);
  FResult.Resync();
  FResult.SetToBegin();
  std::vector<std::int32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(FResult.GetRecordCount()));
  while (FResult.GetNextRecord(nullptr) == ReadOK) numbers.push_back(FResult.GetRecordNumber());
  return numbers;
}

void TGroupedRows::ReadRecord(std::int32_t number, std::span<std::uint8_t> row, bool forEdit) {
  std::uint8_t bookmark[4];
  WriteI32LE(bookmark, number);
  if (!FResult.SetToBookmark(bookmark, false)) FQuery.RaiseExecutionError("Internal error: grouped row not found");
  const TEngineErrorCode read = FResult.GetCurrentRecord(row.data());
  if (read != ReadOK) FResult.RaiseReadResult(read);
  if (forEdit) FResult.GetCurrentRecord(row.data(), true);
}

void TGroupedRows::DeleteRecords(const std::vector<std::int32_t>& numbers) {
  if (numbers.empty()) return;
  FResult.SetIndexNumber(NaturalOrderIndex);
  std::vector<std::uint8_t> row(FRowSize, 0);
  for (const std::int32_t number : numbers) {
    ReadRecord(number, row, false);
    FResult.DeleteRecord(row.data(), false);
  }
}

void TGroupedRows::FinishGroups() {
  const bool finish = FQuery.HasAverage || FQuery.HasStdDev;
  const bool running = FQuery.HasRunningSum;
  const bool expressions = FQuery.HasAggregates;
  const bool having = FQuery.HavingClause && FQuery.HavingCondition != nullptr;
  std::vector<std::uint8_t> row(FRowSize, 0);
  // Running sums follow the result's final order, which may be that of an
  // average: those are finished in a walk of their own first.
  if (finish && running) {
    for (const std::int32_t number : RowNumbersInOrder(NaturalOrderIndex)) {
      ReadRecord(number, row, true);
      FinishAggregates(row);
      FResult.ModifyRecord(row.data(), kRewrite);
    }
  }
  if (finish || running || expressions || having) {
    const bool rewrite = finish || running || expressions;
    const std::vector<std::int32_t> numbers = RowNumbersInOrder(running ? PrimaryIndexNumber : NaturalOrderIndex);
    FResult.SetIndexNumber(NaturalOrderIndex);
    std::vector<std::uint8_t> totals(FRowSize, 0);
    std::vector<std::int32_t> refused;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      ReadRecord(numbers[i], row, rewrite);
      if (finish && !running) FinishAggregates(row);
      if (running && i == 0) StartRunningSums(row, totals);
      if (running && i > 0) AddRunningSums(row, totals);
      if (expressions) ComputeAggregateExpressions(row);
      if (having && !MatchesHaving(row)) {
        if (rewrite) FResult.CancelRecord();
        refused.push_back(numbers[i]);
      } else if (rewrite) {
        FResult.ModifyRecord(row.data(), kRewrite);
      }
    }
    DeleteRecords(refused);
  }
  FResult.Resync();
  std::vector<std::uint8_t> scratch(FRowSize, 0);
  TRowGenerator::TrimResult(FResult, ResultRowLimit(FQuery), scratch);
}

// ---- TDataQuery's grouping ----

void TDataQuery::GenerateGroupedRows() { TGroupedRows(*this).GenerateGroupedRows(); }

void TDataQuery::GenerateSingleGroupedRow() { TGroupedRows(*this).GenerateSingleGroupedRow(); }

}  // namespace tarn
