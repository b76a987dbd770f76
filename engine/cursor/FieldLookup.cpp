/*
 * Resolves a position, number or name to a field descriptor over any list that can be reached by
 * 1-based position. The searches report a miss as a null pointer, and the raising variants wrap
 * them and turn that miss into an error. System fields are not part of the list: they come from
 * two shared descriptors that the searches fall back on, or for numbers try first.
 */
#include "engine/cursor/FieldLookup.h"

#include <utility>

#include "engine/base/LocaleText.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// Built on first use and kept until the program ends, so pointers to it handed out by a lookup
// stay valid.
const TFieldDescriptor& RecordIDField() {
  static const TFieldDescriptor field = MakeRecordIDField();
  return field;
}

const TFieldDescriptor& RecordHashField() {
  static const TFieldDescriptor field = MakeRecordHashField();
  return field;
}

const TFieldDescriptor* SystemFieldByNumber(std::int32_t number) {
  if (number == RecordIDFieldNumber) return &RecordIDField();
  if (number == RecordHashFieldNumber) return &RecordHashField();
  return nullptr;
}

const TFieldDescriptor* SystemFieldByName(const std::string& name) {
  if (CompareShortText(name, RecordIDField().FieldName) == 0) return &RecordIDField();
  if (CompareShortText(name, RecordHashField().FieldName) == 0) return &RecordHashField();
  return nullptr;
}

}  // namespace

TFieldLookup::TFieldLookup(std::int32_t count, TFieldAt fieldAt, TErrorArgs where)
    : FCount(count < 0 ? 0 : count), FFieldAt(std::move(fieldAt)), FWhere(std::move(where)) {}

// The callback holds a copy of the span, not of the descriptors, and turns position 1 into element
// 0. FFields is set as well so that name searches can walk the memory directly instead of making a
// call per field.
TFieldLookup::TFieldLookup(std::span<const TFieldDescriptor> fields, TErrorArgs where)
    : TFieldLookup(
          static_cast<std::int32_t>(fields.size()),
          [fields](std::int32_t position) { return &fields[static_cast<std::size_t>(position - 1)]; },
          std::move(where)) {
  FFields = fields;
}

const TFieldDescriptor* TFieldLookup::FindAt(std::int32_t position) const {
  if (position >= 1 && position <= FCount) return FFieldAt(position);
  return SystemFieldByNumber(position);
}

const TFieldDescriptor* TFieldLookup::FindByNumber(std::int32_t number) const {
  // System numbers are negative and cannot be list places, so they are settled before any list
  // access.
  if (const TFieldDescriptor* system = SystemFieldByNumber(number)) return system;
  // Fields are mostly numbered by their place: looked up for every value
  // of every row, the place is tried first.
  if (number >= 1 && number <= FCount) {
    // The place is only a guess and must be confirmed. If an earlier field is gone, number 5 may
    // sit at position 4 while position 5 holds number 6; the guess then fails and the scan below
    // finds it.
    const TFieldDescriptor* field = FFieldAt(number);
    if (field != nullptr && field->FieldNumber == number) return field;
  }
  for (std::int32_t position = 1; position <= FCount; ++position) {
    const TFieldDescriptor* field = FFieldAt(position);
    if (field != nullptr && field->FieldNumber == number) return field;
  }
  return nullptr;
}

const TFieldDescriptor* TFieldLookup::FindByName(const std::string& name) const {
  const auto named = [&name](const TFieldDescriptor& field) { return SameShortText(field.FieldName, name); };
  // An empty span means either a list reached by callback or one with no fields; for the latter
  // the count is 0 and the other loop does nothing.
  if (!FFields.empty()) {
    for (const TFieldDescriptor& field : FFields) {
      if (named(field)) return &field;
    }
  } else {
    for (std::int32_t position = 1; position <= FCount; ++position) {
      const TFieldDescriptor* field = FFieldAt(position);
      if (field != nullptr && named(*field)) return field;
    }
  }
  // Asked last, so that a list field with a system name wins.
  return SystemFieldByName(name);
}

std::int32_t TFieldLookup::GetFieldNumber(const std::string& name) const {
  const TFieldDescriptor* field = FindByName(name);
  return field != nullptr ? field->FieldNumber : 0;
}

const TFieldDescriptor& TFieldLookup::GetAt(std::int32_t position) const {
  const TFieldDescriptor* field = FindAt(position);
  if (field == nullptr) RaiseInvalidField(std::to_string(position));
  return *field;
}

const TFieldDescriptor& TFieldLookup::GetByNumber(std::int32_t number) const {
  const TFieldDescriptor* field = FindByNumber(number);
  if (field == nullptr) RaiseInvalidField(std::to_string(number));
  return *field;
}

const TFieldDescriptor& TFieldLookup::GetByName(const std::string& name) const {
  const TFieldDescriptor* field = FindByName(name);
  if (field == nullptr) RaiseInvalidField(name);
  return *field;
}

const TFieldDescriptor& TFieldLookup::Get(std::int32_t field, bool byNumber) const {
  return byNumber ? GetByNumber(field) : GetAt(field);
}

void TFieldLookup::RaiseInvalidField(const std::string& numberOrName) const {
  // A copy is filled in, leaving the shared table and database names without a field for later
  // errors.
  TErrorArgs args = FWhere;
  args.Field = numberOrName;
  RaiseError(err::InvalidFieldName, args);
}

const TFieldDescriptor* GetOriginFieldDesc(const TFieldLookup& cursorFields, const TFieldLookup& tableFields,
                                           const std::string& name) {
  const TFieldDescriptor& field = cursorFields.GetByName(name);
  // Zero marks a field with no origin, such as one not taken from a table column. A negative
  // origin number is looked up like the rest and gives the system field.
  if (field.OriginFieldNumber == 0) return nullptr;
  return tableFields.FindByNumber(field.OriginFieldNumber);
}

}  // namespace tarn
