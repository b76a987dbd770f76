// Finding records by key and locating them by field values through the
// active index or another index the fields lead.
//
// A search key covers only what the caller gave: whole leading key fields,
// then perhaps the first characters of one more string field (its null
// flag and those characters). The rest of the key is padded with the
// lowest values, so the nearest entry after it is the first that can
// match, and the answer is whether that entry equals the key over the
// covered bytes. An entry that merely lies below the key (the last one,
// when the key is past the end of the index) is never a match.
#include <cstring>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpToken.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

bool TDataCursor::SeekMatchingKey(std::uint8_t* key, std::uint32_t length) {
  const std::uint32_t keyLength = GetKeyLength();
  if (length == 0 || length > keyLength) length = keyLength;
  if (length < keyLength) FRange.Pad(key, length, false);
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    FetchCurrentRecord(0);
    return false;
  }
  SeekNearestKey(key);
  FetchCurrentRecord(1);
  SkipHiddenRecords(1);
  return GetRecordCount() > 0 && FPosition.HasEntry() &&
         FKeys->Compare(FPosition.GetCurrentKey(), key, length) == 0;
}

bool TDataCursor::FindKeyFields(const std::uint8_t* record, std::uint32_t fieldCount) {
  if (record == nullptr) return false;
  if (IsNaturalOrder()) Raise(err::InvalidIndexName);
  TReadBracket bracket(*this);
  TKeyBuffer key;
  BuildKey(std::span<const std::uint8_t>(record, FRecordSize), key.data());
  const auto fields = static_cast<std::uint32_t>(FKeyFieldDescs.size());
  // An index that is not unique is searched on its field values alone.
  std::uint32_t length = 0;
  if (fieldCount >= 1 && fieldCount < fields) {
    length = FRange.FieldsLength(fieldCount);
  } else if (!FKeys->IsUnique()) {
    length = FKeys->GetFieldsLength();
  }
  return SeekMatchingKey(key.data(), length);
}

bool TDataCursor::FindRecordByKey(const std::uint8_t* record, std::uint8_t* outRecord) {
  if (record == nullptr) return false;
  if (IsNaturalOrder()) Raise(err::InvalidIndexName);
  TReadBracket bracket(*this);
  if (GetRecordCount() == 0) return false;
  TKeyBuffer key;
  BuildKey(std::span<const std::uint8_t>(record, FRecordSize), key.data());
  for (;;) {
    TCursorPosition work(FPosition);
    TSeekResult result;
    do result = Search().SeekExactKey(key.data(), work);
    while (result.Restart);
    if (!result.Found) return false;
    // A key outside the range is not one the cursor sees.
    if (FRange.IsActive() && (FKeys->Compare(work.GetCurrentKey(), FRange.StartKey()) < 0 ||
                              FKeys->Compare(work.GetCurrentKey(), FRange.EndKey()) > 0)) {
      return false;
    }
    FPosition = work;
    FPosition.SetAtBOF(false);
    FPosition.SetAtEOF(false);
    const std::int32_t changesBefore = FDataChangeCount;
    FetchCurrentRecord(0);
    if (OnEntryOfKey(key.data())) break;
    // The key came from cached index pages, and the fetch of its record
    // missed the cache and found the table changed by another process: the
    // caches were dropped and the cursor placed again, beside the key when
    // its entry went. The search runs again on the table as it now is (the
    // cursor holds the read lock to the end of the call). Without a change
    // seen, an entry that does not hold the key is no answer.
    if (FDataChangeCount == changesBefore) return false;
  }
  if (outRecord != nullptr) std::memcpy(outRecord, FCurrentRecord.data(), FCurrentRecord.size());
  return true;
}

bool TDataCursor::OnEntryOfKey(const std::uint8_t* key) const {
  return !AtBOF() && !AtEOF() && FPosition.HasEntry() && FPosition.GetGap() == TPositionGap::None &&
         FKeys->Compare(FPosition.GetCurrentKey(), key, FKeys->GetFieldsLength()) == 0;
}

std::optional<std::uint8_t> TDataCursor::FindIndexForFields(std::span<const std::int16_t> fields,
                                                             bool caseInsensitive) {
  if (fields.empty()) return std::nullopt;
  bool text = false;
  for (const std::int16_t number : fields) {
    const TFieldDescriptor* field = Table().GetFieldDef(number);
    if (field != nullptr && field->DataType == dt::String) text = true;
  }
  const auto count = static_cast<std::uint8_t>(Table().GetSecondaryIndexCount());
  for (std::uint8_t n = 0; n <= count; ++n) {
    const TIndexDescriptor& index = Table().GetIndexDef(n);
    if (index.KeyFieldCount < fields.size()) continue;
    if (text && index.CaseInsensitive != caseInsensitive) continue;
    bool leads = true;
    for (std::size_t k = 0; k < fields.size() && leads; ++k) leads = index.KeyFields[k] == fields[k];
    if (leads) return n;
  }
  return std::nullopt;
}

bool TDataCursor::Locate(const TLocateOptions& options, const std::uint8_t* values, std::uint8_t* outRecord) {
  if (values == nullptr || options.Fields.empty()) return false;
  TReadBracket bracket(*this);
  const std::optional<std::uint8_t> index = FindIndexForFields(options.Fields, options.CaseInsensitive);
  if (!index || (FRange.IsActive() && *index != FIndexNumber)) {
    const bool found = LocateByFilter(options, values);
    if (found && outRecord != nullptr) std::memcpy(outRecord, FCurrentRecord.data(), FCurrentRecord.size());
    return found;
  }
  const std::uint8_t remembered = FIndexNumber;
  if (*index == remembered) {
    const bool found = LocateByIndex(options, values);
    if (found && outRecord != nullptr) std::memcpy(outRecord, FCurrentRecord.data(), FCurrentRecord.size());
    return found;
  }
  // Through another index: the located record is then found again in the
  // active one, which is made active again also when the search fails.
  bool found = false;
  std::int32_t located = 0;
  try {
    SwitchIndex(*index);
    found = LocateByIndex(options, values);
    located = CurrentRecordNumber();
  } catch (...) {
    SwitchIndex(remembered);
    throw;
  }
  SwitchIndex(remembered);
  found = found && CurrentRecordNumber() == located;
  if (found && outRecord != nullptr) std::memcpy(outRecord, FCurrentRecord.data(), FCurrentRecord.size());
  return found;
}

bool TDataCursor::LocateByIndex(const TLocateOptions& options, const std::uint8_t* values) {
  const auto fields = static_cast<std::uint32_t>(FKeyFieldDescs.size());
  const auto given = static_cast<std::uint32_t>(options.Fields.size());
  // The last located field may be given in part: its null flag and the
  // first PartialLength characters.
  const std::uint32_t whole = options.PartialLength > 0 ? given - 1 : given;
  std::uint32_t length = FRange.FieldsLength(whole);
  if (options.PartialLength > 0) {
    const std::uint32_t fieldSize = FRange.FieldsLength(whole + 1) - length;
    length += std::min(options.PartialLength + 1, fieldSize);
  }
  if (options.PartialLength == 0 && whole >= fields) length = FKeys->GetFieldsLength();
  TKeyBuffer key;
  BuildKey(std::span<const std::uint8_t>(values, FRecordSize), key.data());
  return SeekMatchingKey(key.data(), length);
}

// The terms "field = value" ANDed in the order of the fields: each value is
// the field's in values (a null constant when it is null there); strings
// compare in any case when asked, the last one over PartialLength
// characters when given.
TExpTokenPtr TDataCursor::LocateCondition(const TLocateOptions& options, const std::uint8_t* values) const {
  TExpTokenPtr condition;
  for (std::size_t i = 0; i < options.Fields.size(); ++i) {
    const TFieldDescriptor* field = Table().GetFieldDefByNumber(options.Fields[i]);
    if (field == nullptr) {
      RaiseError(err::InvalidFieldName, {.Database = GetDatabaseName(),
                                         .Table = GetDisplayName(),
                                         .Field = std::to_string(options.Fields[i])});
    }
    auto column = std::make_unique<TExpToken>();
    column->Kind = tk::ColumnName;
    column->Name = field->FieldName;
    column->FieldNumber = field->FieldNumber;
    column->DataType = field->DataType;
    column->SubType = field->SubType;
    column->Scale = static_cast<std::uint8_t>(field->Scale);
    column->Owner = const_cast<TDataCursor*>(this);
    auto constant = std::make_unique<TExpToken>();
    constant->FieldNumber = field->FieldNumber;
    ReadFilterFieldValue(values, *constant);
    constant->Kind = tk::ConstantValue;
    constant->Owner = {};
    constant->DataType = field->DataType;
    constant->SubType = field->SubType;
    constant->Scale = column->Scale;
    auto term = std::make_unique<TExpToken>();
    term->Kind = tk::CompareOperator;
    term->Opcode = op::Equal;
    term->DataType = dt::Boolean;
    term->IgnoreCase = options.CaseInsensitive;
    const bool last = i + 1 == options.Fields.size();
    if (last && options.PartialLength > 0) term->CompareLength = static_cast<std::int32_t>(options.PartialLength);
    term->SetLeft(std::move(column));
    term->SetRight(std::move(constant));
    if (!condition) {
      condition = std::move(term);
      continue;
    }
    auto both = std::make_unique<TExpToken>();
    both->Kind = tk::BinaryOperator;
    both->Opcode = op::And;
    both->DataType = dt::Boolean;
    both->SetLeft(std::move(condition));
    both->SetRight(std::move(term));
    condition = std::move(both);
  }
  return condition;
}

bool TDataCursor::LocateByFilter(const TLocateOptions& options, const std::uint8_t* values) {
  const std::vector<std::uint8_t> start = GetBookmark();
  TFilter& filter = AddFilter({.Expression = LocateCondition(options, values).release(), .OwnsExpression = true});
  std::vector<std::uint8_t> found;
  try {
    ActivateFilter(&filter);
    if (GetRecordCount() > 0 && !(AtBOF() && AtEOF())) found = GetBookmark();
  } catch (...) {
    DropFilter(&filter);
    throw;
  }
  // Dropping the filter stands the cursor before the first record: it goes
  // back to the located record, or to where it was.
  DropFilter(&filter);
  SetToBookmark(found.empty() ? start : found, true);
  return !found.empty() && !(AtBOF() && AtEOF());
}

}  // namespace tarn
