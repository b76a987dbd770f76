/*
 * Folds the rows of each set-operation member into the block's result cursor, one member after
 * another. MergeSetOperations sizes two buffers and lends them to the steps: row carries the
 * incoming record, found the one read back from the result. BuildRow translates each member record
 * and ApplyRow appends, marks or deletes, with the digest index in place where needed. The changes
 * act on the cursor's current record, so nothing may move the result cursor between FindKeyFields
 * and the change that follows it.
 */
#include "engine/sql/SetOperationMerge.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/expr/ValueConversion.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/ResultTable.h"
#include "engine/sql/RowGenerator.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

constexpr const char* kMergeIndexName = "Merge";

// Room for any value that is not a BLOB, converted to text included.
constexpr std::size_t kValueBytes = 1024;

bool IsIntersect(std::uint8_t operation) {
  return operation == setop::Intersect || operation == setop::IntersectAll;
}

TValueFormat StoredFormat(const TFieldDescriptor& field) {
  return {.DataType = field.DataType, .Size = field.PhysicalSize, .Scale = field.PhysicalScale};
}

bool SameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::memcmp(a.data() + RecordHashOffset, b.data() + RecordHashOffset, RecordHashSize) == 0;
}

}  // namespace

TSetOperationMerge::TSetOperationMerge(TDataQuery& query) : FQuery(query), FResult(*query.GetResultCursor()) {
  const std::string prefix = TResultTableBuilder::IntersectMarkPrefix;
  for (std::int32_t number = 1; number <= FResult.GetTableFieldCount(); ++number) {
    const TFieldDescriptor& field = FResult.GetTableFieldDesc(number);
    if (field.Hidden && field.FieldName.compare(0, prefix.size(), prefix) == 0)
      FMarkField = static_cast<std::int16_t>(number);
  }
}

void TSetOperationMerge::MergeSetOperations() {
  if (FQuery.SetQueries.empty()) return;
  // Member rows are appended with RecordIDs of the result's own: keeping
  // the RecordIDs a row carries is for the block's own rows alone, and
  // merged rows would all bring the same one into the primary index.
  FResult.SetKeepCallerRecordIDs(false);
  FResult.Resync();
  std::vector<std::uint8_t> row(FResult.GetRecordSize());
  std::vector<std::uint8_t> found(FResult.GetRecordSize());
  const std::uint8_t last = FQuery.SetQueries.back()->SetOperation;
  for (const auto& member : FQuery.SetQueries) {
    const std::uint8_t operation = member->SetOperation;
    // The index is left out only when both this member and the last one are UNION ALL. For UNION
    // followed by UNION ALL the second member goes without; in the reverse order both get one, the
    // first of them not unique.
    if (operation != setop::UnionAll || last != setop::UnionAll) AddMergeIndex(operation);
    MergeMember(*member, row, found);
    if (IsIntersect(operation)) KeepMarkedRows(found);
    // Dropped after each member because the next one may need the other kind of uniqueness; the
    // existence check inside covers members that added none.
    DropMergeIndex();
  }
  // A negative TopCount means no TOP. The trim waits for the last member, since rows cut earlier
  // would be missing from later matches.
  if (FQuery.TopCount >= 0) TRowGenerator::TrimResult(FResult, FQuery.TopCount, found);
}

void TSetOperationMerge::AddMergeIndex(std::uint8_t operation) {
  TIndexDescriptor merge;
  merge.Name = kMergeIndexName;
  // Uniqueness decides how repeats behave. With 5, 5, 7 in the result and a member holding a
  // single 5, EXCEPT first shrinks the result to 5, 7 and ends with 7, while EXCEPT ALL keeps both
  // 5s at first and ends with 5, 7.
  merge.Unique = operation == setop::Union || operation == setop::Intersect || operation == setop::Except;
  merge.Compression = kc::Duplicates;
  merge.KeyFieldCount = 1;
  merge.KeyFields[0] = RecordHashFieldNumber;
  // Built with loss allowed: the repeats the result holds already are
  // deleted rather than refused.
  FResult.AddSecondaryIndex(merge, true);
  FResult.SetIndexName(kMergeIndexName);
}

void TSetOperationMerge::DropMergeIndex() {
  if (FResult.IndexExists(kMergeIndexName)) FResult.DeleteIndex(kMergeIndexName);
  FResult.SetIndexNumber(PrimaryIndexNumber);
}

void TSetOperationMerge::MergeMember(const TDataQuery& member, std::span<std::uint8_t> row,
                                     std::span<std::uint8_t> found) {
  TDataCursor& source = *member.GetResultCursor();
  std::vector<std::uint8_t> record(source.GetRecordSize());
  source.SetToBegin();
  while (source.GetNextRecord(record.data()) == ReadOK) {
    if (record[RecordStateOffset] != 0) continue;
    const TRowBlobsScope blobs(FResult, FQuery.HasBlobColumns);
    // The buffer is reused for every record and BuildRow skips null values, so without this reset
    // a null would show the previous row's value.
    FResult.InitRecord(row);
    BuildRow(member, record, row);
    ApplyRow(member.SetOperation, row, found);
  }
}

void TSetOperationMerge::BuildRow(const TDataQuery& member, std::span<const std::uint8_t> record,
                                  std::span<std::uint8_t> row) {
  TDataCursor& source = *member.GetResultCursor();
  std::array<std::uint8_t, kValueBytes> value;
  // Counts visible member columns only: for visible a, hidden h, visible b, the targets are
  // ResultFields[0] for a and ResultFields[1] for b. Visible columns beyond the block's list are
  // ignored.
  std::size_t at = 0;
  for (const auto& column : member.ResultFields) {
    if (column->Hidden) continue;
    if (at == FQuery.ResultFields.size()) break;
    const auto number = static_cast<std::int16_t>(FQuery.ResultFields[at++]->ResultNumber);
    const TFieldDescriptor& from = source.GetFieldDesc(column->ResultNumber);
    const TFieldDescriptor& to = FResult.GetTableFieldDesc(number);
    if (from.DataType == dt::Blob || to.DataType == dt::Blob) {
      CopyBlob(source, column->ResultNumber, record, number, row);
      continue;
    }
    value.fill(0);
    if (source.GetFieldValue(column->ResultNumber, record, value.data())) continue;
    if (from.DataType != to.DataType && !ConvertFieldValueInRange(StoredFormat(from), StoredFormat(to), value))
      RaiseTypeMismatch();
    FResult.SetTableFieldValue(number, row, false, value.data());
  }
}

void TSetOperationMerge::CopyBlob(TDataCursor& source, std::int32_t position, std::span<const std::uint8_t> record,
                                  std::int16_t number, std::span<std::uint8_t> row) {
  // Preparation lets a BLOB column meet only BLOB columns.
  const TFieldDescriptor& from = source.GetFieldDesc(position);
  if (from.DataType != dt::Blob || FResult.GetTableFieldDesc(number).DataType != dt::Blob) RaiseTypeMismatch();
  std::vector<std::uint8_t> content;
  if (!source.ReadStoredBlob(from, record, content)) return;
  FResult.OpenBlob(number, row, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true, .TableNumbering = true});
  // An empty BLOB is opened but gets no write, whereas a false return from ReadStoredBlob above
  // leaves the field unopened.
  if (!content.empty())
    FResult.PutBlob(number, row, 0, static_cast<std::int32_t>(content.size()), content.data(), true);
}

void TSetOperationMerge::RaiseTypeMismatch() const {
  FQuery.RaiseExecutionError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
}

void TSetOperationMerge::ApplyRow(std::uint8_t operation, std::span<std::uint8_t> row,
                                  std::span<std::uint8_t> found) {
  if (operation == setop::UnionAll) {
    FResult.AppendRecord(row.data(), ResultRowAppend(true));
    return;
  }
  StampResultRowDigest(FResult, row);
  const bool present = FResult.FindKeyFields(row.data());
  switch (operation) {
    case setop::Union:
      // The row keeps the digest it was found by.
      if (!present) FResult.AppendRecord(row.data(), StampedResultRowAppend(true));
      return;
    case setop::Intersect:
      // The unique index leaves one row per digest, so a repeated member row finds the mark set
      // and changes nothing.
      if (present && FResult.GetCurrentRecord(found.data()) == ReadOK && !IsMarked(found)) SetMark(found, true);
      return;
    case setop::IntersectAll:
      // Each member row claims one more result row: three 5s against a member with two get two
      // marks, and KeepMarkedRows deletes the third.
      if (present) MarkFirstUnmarked(row, found);
      return;
    default:
      // EXCEPT and EXCEPT ALL take out one row per member row.
      if (present && FResult.GetCurrentRecord(found.data()) == ReadOK) FResult.DeleteRecord(found.data(), true);
      return;
  }
}

void TSetOperationMerge::MarkFirstUnmarked(std::span<std::uint8_t> row, std::span<std::uint8_t> found) {
  // Starts at the match FindKeyFields left current. The index keeps equal digests adjacent, so the
  // first different digest ends the search; when all are marked, the member row has no effect.
  for (TEngineErrorCode code = FResult.GetCurrentRecord(found.data()); code == ReadOK && SameDigest(found, row);
       code = FResult.GetNextRecord(found.data())) {
    if (!IsMarked(found)) {
      SetMark(found, true);
      return;
    }
  }
}

bool TSetOperationMerge::IsMarked(std::span<const std::uint8_t> row) const {
  return FMarkField != 0 && !FResult.GetTableFieldValue(FMarkField, row);
}

void TSetOperationMerge::SetMark(std::span<std::uint8_t> found, bool marked) {
  if (FMarkField == 0) return;
  FResult.GetCurrentRecord(found.data(), true);
  std::uint8_t value[2];
  WriteU16LE(value, 1);
  // The mark field is hidden and so enters the digest as zeros: changing it leaves the row's
  // digest, and with it the index key, as it was.
  FResult.SetTableFieldValue(FMarkField, found, !marked, marked ? value : nullptr);
  FResult.ModifyRecord(found.data());
}

void TSetOperationMerge::KeepMarkedRows(std::span<std::uint8_t> found) {
  FResult.SetToBegin();
  TEngineErrorCode code = FResult.GetNextRecord(found.data());
  while (code == ReadOK) {
    if (!IsMarked(found)) {
      FResult.DeleteRecord(found.data(), true);
      // The delete leaves the following row current, so the loop rereads at that position; a
      // GetNextRecord here would skip a row.
      code = FResult.GetCurrentRecord(found.data());
    } else {
      SetMark(found, false);
      code = FResult.GetNextRecord(found.data());
    }
  }
}

}  // namespace tarn
