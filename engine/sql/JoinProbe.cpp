#include "engine/sql/JoinProbe.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <variant>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/Filter.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SourceTable.h"
#include "engine/storage/DataTable.h"

namespace tarn {
namespace {

// Whether the records a tree selects follow from its constants' values and
// the table's data alone: no function (a clock, a random number, a
// sub-query) and no extended operator.
bool DecidedByValues(const TExpToken* token) {
  if (token == nullptr) return true;
  if (token->Kind == tk::FunctionName || token->Kind == tk::ExtendedOperator || token->Kind == tk::Unnamed)
    return false;
  if (!DecidedByValues(token->Left()) || !DecidedByValues(token->Right())) return false;
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i) {
    if (!DecidedByValues(token->GetArgument(i))) return false;
  }
  return true;
}

void AppendBytes(std::string& key, const void* data, std::size_t size) {
  key.append(static_cast<const char*>(data), size);
}

// A size in as few bytes as it needs, seven bits a byte: the key of a
// short value then stays within the string's own storage.
void AppendSize(std::string& key, std::size_t size) {
  do {
    const auto low = static_cast<char>(size & 0x7F);
    size >>= 7;
    key.push_back(size != 0 ? static_cast<char>(low | 0x80) : low);
  } while (size != 0);
}

// The values, types and null flags the source rows gave the tree's bound
// constants, in the tree's order.
void AppendBoundValues(std::string& key, const TExpToken* token) {
  if (token == nullptr) return;
  if (token->Kind == tk::ConstantValue && token->BoundExpression != nullptr) {
    const std::uint8_t flags[] = {static_cast<std::uint8_t>(token->IsNull ? 1 : 0), token->Scale};
    AppendBytes(key, flags, sizeof flags);
    AppendBytes(key, &token->DataType, sizeof token->DataType);
    AppendBytes(key, &token->SubType, sizeof token->SubType);
    if (token->IsNull) {
      AppendSize(key, 0);
      return;
    }
    // A text is what stands before its terminator; the rest of its buffer
    // (often far longer) takes no part in a comparison.
    const std::string_view value =
        IsTextType(token->DataType)
            ? TokenText(*token)
            : std::string_view(reinterpret_cast<const char*>(token->Value()),
                               static_cast<std::size_t>(std::max(token->Size(), 0)));
    AppendSize(key, value.size());
    key.append(value);
    return;
  }
  AppendBoundValues(key, token->Left());
  AppendBoundValues(key, token->Right());
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i) AppendBoundValues(key, token->GetArgument(i));
}

}  // namespace

TJoinProbe::TJoinProbe(TDataCursor& cursor, TFilter& filter)
    : FCursor(cursor), FFilter(filter), FRemembers(DecidedByValues(filter.GetExpression())) {}

bool TJoinProbe::Serves(const TDataCursor& cursor, const TFilter& filter) {
  return !filter.IsCallback() && !filter.IsActive() && cursor.GetFilterCount() == 1 && !cursor.IsRangeActive() &&
         cursor.IsNaturalOrder();
}

void TJoinProbe::Refresh(TDataQuery& query) {
  FQuery = &query;
  Build();
  Restart(true);
}

void TJoinProbe::BuildRecords(std::vector<std::int32_t>& records) {
  records.clear();
  // An equality on an index of the target: a key search finds the records.
  if (FCursor.ProbeDetachedFilter(FFilter, records, &FKeptPages)) return;
  records.clear();
  FCursor.BuildDetachedFilter(FFilter);
  const TRecordsBitmap& bitmap = FFilter.Records();
  std::int32_t number = 0;
  while (bitmap.StepForward(number, 1)) records.push_back(number);
}

bool TJoinProbe::FindRawSources() {
  FRawSources.clear();
  bool raw = true;
  const auto visit = [&](const auto& self, const TExpToken* token) -> void {
    if (token == nullptr || !raw) return;
    if (token->Kind == tk::ConstantValue && token->BoundExpression != nullptr) {
      const TExpToken& from = *token->BoundExpression;
      auto* const* bound = std::get_if<TSourceTable*>(&from.Source);
      const TSourceTable* table = bound != nullptr ? *bound : nullptr;
      const TFieldDescriptor* field = nullptr;
      if (from.Kind == tk::ColumnName && from.IsLeaf() && table != nullptr && table->IsOpen()) {
        field = table->Cursor->GetTable().GetFieldDefByNumber(from.FieldNumber);
      }
      if (field == nullptr || field->DataType == dt::Blob) {
        raw = false;
        return;
      }
      FRawSources.push_back({table, field});
      return;
    }
    self(self, token->Left());
    self(self, token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) self(self, token->GetArgument(i));
  };
  visit(visit, FFilter.GetExpression());
  return raw && !FRawSources.empty();
}

void TJoinProbe::AppendRawValues(std::string& key) const {
  for (const TRawSource& source : FRawSources) {
    const TFieldDescriptor& field = *source.Field;
    const TSourceTable& table = *source.Table;
    if (!table.IsOpen() || table.RecordBuffer == nullptr) {
      // No row: the column reads as NULL.
      key.push_back('\xFF');
      continue;
    }
    // Null, or the field's bytes; a text up to its terminator.
    const std::span<const std::uint8_t> record(table.RecordBuffer.get(), table.RecordBufferSize);
    const std::uint8_t* stored = table.Cursor->FieldAccess().StoredValue(field, record);
    if (stored == nullptr) {
      key.push_back('\0');
      continue;
    }
    const std::size_t size =
        field.DataType == dt::String ? TextLength(stored, FieldValueSize(field)) : FieldValueSize(field);
    key.push_back('\1');
    AppendSize(key, size);
    key.append(reinterpret_cast<const char*>(stored), size);
  }
}

void TJoinProbe::ResolveConstants() {
  FFilter.ResolveReferences(nullptr, FQuery, TColumnValues(*FQuery).SourceRowContext().FieldCallback);
}

void TJoinProbe::Build() {
  // Under the read the change check makes, so that the records remembered
  // belong to the table as it is now.
  FBuiltStamp = FCursor.CheckedDataChangeCount();
  if (!FRemembers) {
    ResolveConstants();
    BuildRecords(FOwnRecords);
    FRecords = FOwnRecords;
    return;
  }
  if (!FRawSourcesFound) {
    FRawKeys = FindRawSources();
    FRawSourcesFound = true;
  }
  const std::size_t slots = static_cast<std::size_t>(std::max(FCursor.GetPhysicalRecordCount(), 0));
  if (FBuiltStamp != FRememberedStamp || slots != FRememberedSlots) {
    FRemembered.Clear();
    FRememberedStamp = FBuiltStamp;
    FRememberedSlots = slots;
  }
  FKey.clear();
  // Equal stored bytes give the constants equal values: the constants are
  // evaluated only for bytes not seen yet.
  if (FRawKeys) {
    AppendRawValues(FKey);
  } else {
    ResolveConstants();
    AppendBoundValues(FKey, FFilter.GetExpression());
  }
  bool found = false;
  FRecords = FRemembered.Find(FKey, found);
  if (!found) {
    if (FRawKeys) ResolveConstants();
    BuildRecords(FOwnRecords);
    // Every key counts, also one that selects no record.
    if (FRemembered.HeldBytes() > kMaxRememberedBytes) {
      // Its storage goes too, so that it holds no more than the limit again.
      FRemembered = TProbeMemo();
    } else if (FRemembered.RecordCount() + FRemembered.KeyCount() + FOwnRecords.size() + 1 > kMaxRememberedRecords) {
      FRemembered.Clear();
    }
    FRecords = FRemembered.Add(FKey, FOwnRecords);
  }
}

void TJoinProbe::Restart(bool forwards) {
  FPosition = forwards ? -1 : static_cast<std::ptrdiff_t>(FRecords.size());
}

std::int32_t TJoinProbe::CurrentNumber() const { return FRecords[static_cast<std::size_t>(FPosition)]; }

void TJoinProbe::PlaceAfter(std::int32_t number, bool forwards) {
  const auto records = FRecords;
  if (forwards) {
    FPosition = std::upper_bound(records.begin(), records.end(), number) - records.begin() - 1;
  } else {
    FPosition = std::lower_bound(records.begin(), records.end(), number) - records.begin();
  }
}

TEngineErrorCode TJoinProbe::Step(std::uint8_t* buffer, bool forwards) {
  for (;;) {
    const auto count = static_cast<std::ptrdiff_t>(FRecords.size());
    const std::ptrdiff_t next = forwards ? FPosition + 1 : FPosition - 1;
    if (next < 0 || next >= count) {
      FPosition = forwards ? count : -1;
      return forwards ? err::EndOfTable : err::BeginningOfTable;
    }
    FPosition = next;
    const std::int32_t number = CurrentNumber();
    ReadRecord(buffer);
    if (FCursor.GetTable().GetDataChangeCount() == FBuiltStamp) return ReadOK;
    // Another process changed the table while the walk let go of it (the
    // rows of a result give the read lock back now and then): its records
    // are found again, and the walk goes on from where it stood, as a
    // cursor's would.
    Build();
    PlaceAfter(forwards ? number - 1 : number + 1, forwards);
  }
}

TEngineErrorCode TJoinProbe::Current(std::uint8_t* buffer) {
  if (FPosition < 0) return err::NoCurrentRecord;
  if (FPosition >= static_cast<std::ptrdiff_t>(FRecords.size())) return err::EndOfTable;
  ReadRecord(buffer);
  return ReadOK;
}

void TJoinProbe::CheckKeptImages() {
  const std::int32_t stamp = FCursor.GetTable().GetDataChangeCount();
  // The record slots of the table, not the filter's bitmap: a probe by key
  // builds none.
  const std::size_t slots = static_cast<std::size_t>(std::max(FCursor.GetPhysicalRecordCount(), 0));
  if (stamp == FKeptStamp && slots == FKeptSlots) return;
  const std::size_t size = FCursor.GetRecordSize();
  FKeptStamp = stamp;
  FKeptSlots = slots;
  FKeeps = size > 0 && slots <= kMaxKeptBytes / size;
  FKept.assign(FKeeps ? slots : 0, false);
  FImages.resize(FKeeps ? slots * size : 0);
}

void TJoinProbe::ReadRecord(std::uint8_t* buffer) {
  CheckKeptImages();
  const std::int32_t number = CurrentNumber();
  const auto slot = static_cast<std::size_t>(number - 1);
  if (!FKeeps || slot >= FKept.size()) {
    FCursor.ReadRecordBeside(number, buffer, FRun);
    return;
  }
  const std::size_t size = FCursor.GetRecordSize();
  std::uint8_t* const image = FImages.data() + slot * size;
  if (!FKept[slot]) {
    FCursor.ReadRecordAt(number, image);
    FKept[slot] = true;
  }
  std::memcpy(buffer, image, size);
}

}  // namespace tarn
