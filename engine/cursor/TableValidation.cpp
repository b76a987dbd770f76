/*
 * Checks a table's field and index descriptors against the engine's limits and fills in what
 * follows from them: physical sizes, record offsets, key-field counts and key lengths.
 * ValidateTableDefinition tests the table-wide values, then the fields, then the indexes, an order
 * that matters because key lengths come from field descriptors the field pass has settled. The
 * helpers report through Raise, which does not return, so code after a check may rely on it.
 * PrepareIndexDefinitions adds up key lengths without refusing any and picks a page size. The last
 * functions compare descriptors and map key field numbers to positions.
 */
#include "engine/cursor/TableValidation.h"

#include <algorithm>

#include "engine/base/CharClasses.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/IndexPage.h"
#include "engine/storage/TableFileFormat.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// Stands in for the primary index's name in errors, since CompletePrimaryIndex clears the
// descriptor's own.
constexpr const char* kPrimaryIndexName = "Primary";

[[noreturn]] void Raise(TEngineErrorCode code, const TErrorArgs& where, const std::string& field = {},
                        const std::string& index = {}) {
  // Works on a copy, so the caller's context keeps its own Field and Index for later errors.
  TErrorArgs args = where;
  args.Field = field;
  args.Index = index;
  RaiseError(code, args);
}

// Key field numbers are unsigned 16-bit values on disk: RecordID is 65535.
std::string FieldNumberText(std::int16_t number) { return std::to_string(static_cast<std::uint16_t>(number)); }

bool IsSystemFieldNumber(std::int16_t number) {
  return number == RecordIDFieldNumber || number == RecordHashFieldNumber;
}

bool HasDeclaredSize(TEngineDataType type) {
  return type == dt::String || type == dt::Bytes || type == dt::VarBytes;
}

// A field or index name longer than the descriptor keeps is refused, not
// cut: cut, it could be named by no statement, or by another name.
bool IsTooLong(const std::string& name, std::size_t limit) { return TrimText(name).size() > limit; }

// The pointer leads into the caller's vector and holds only until that vector is changed. The
// first match wins; null means no field carries the number.
const TFieldDescriptor* FindField(const std::vector<TFieldDescriptor>& fields, std::int16_t number) {
  for (const TFieldDescriptor& field : fields) {
    if (field.FieldNumber == number) return &field;
  }
  return nullptr;
}

// For each field, whether another of the list has its name (trimmed, any
// case): sorted once rather than compared pair by pair, since a result's
// fields are defined at every prepare.
std::vector<bool> NamesTakenTwice(const std::vector<TFieldDescriptor>& fields) {
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (const TFieldDescriptor& field : fields) names.push_back(TrimText(field.FieldName));
  std::vector<std::size_t> order(fields.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return CompareShortText(names[a], names[b]) < 0; });
  std::vector<bool> twice(fields.size(), false);
  for (std::size_t k = 1; k < order.size(); ++k) {
    // Sorting puts equal names side by side, so comparing neighbours is enough. Both of a pair are
    // marked: for A, b, a the order is A, a, b, and the flags come out true, false, true.
    if (CompareShortText(names[order[k - 1]], names[order[k]]) == 0) twice[order[k - 1]] = twice[order[k]] = true;
  }
  return twice;
}

// Empty, reserved, badly started and repeated names all raise the same error. The empty test comes
// first because name[0] is read later in the condition. The name must be trimmed by now.
void CheckFieldName(const std::string& name, bool takenTwice, const TErrorArgs& where) {
  if (name.empty() || CompareShortText(name, "RecordID") == 0 || CompareShortText(name, "RecordHash") == 0 ||
      !IsNameStartChar(name[0]) || takenTwice) {
    Raise(err::DuplicateFieldName, where, name);
  }
}

void CheckFieldNumber(const std::vector<TFieldDescriptor>& fields, std::size_t i, const TErrorArgs& where) {
  const std::int16_t number = fields[i].FieldNumber;
  if (IsSystemFieldNumber(number)) return;
  for (std::size_t j = 0; j < fields.size(); ++j) {
    if (j != i && fields[j].FieldNumber == number) Raise(err::InvalidFieldDefinition, where, fields[i].FieldName);
  }
}

void CheckFieldType(TFieldDescriptor& field, const TErrorArgs& where) {
  if (!IsTableFieldType(field.DataType)) Raise(err::InvalidFieldDefinition, where, field.FieldName);
  if (!HasDeclaredSize(field.DataType)) {
    // Types without a declared size have whatever the caller left there cleared instead of
    // refused.
    field.Size = 0;
    return;
  }
  // A wide character takes two bytes: 256 of them fill the largest value.
  const std::uint16_t largest = field.SubType == st::WideString ? 256 : 512;
  if (field.Size < 1 || field.Size > largest) Raise(err::InvalidFieldDefinition, where, field.FieldName);
}

// A name without blanks or control characters at its ends, as most are,
// is left as it is.
void TrimNameInPlace(std::string& name) {
  // The cast keeps bytes from 0x80 up out of the blanks: where char is signed they would compare
  // as negative, and so as less than a space.
  const auto blank = [](char c) { return static_cast<std::uint8_t>(c) <= ' '; };
  if (!name.empty() && (blank(name.front()) || blank(name.back()))) name = TrimText(name);
}

void CheckFieldTexts(const TFieldDescriptor& field, const TErrorArgs& where) {
  for (const std::string* text : {&field.DefaultValue, &field.MinValue, &field.MaxValue}) {
    if (!IsValidDefaultValue(*text, field.DataType)) {
      Raise(err::InvalidDefaultOrConstraint, where, field.FieldName);
    }
  }
}

// The sum over the key fields of what each adds to a key, the list's
// length, and the checks of each number. Fields must be validated already.
struct TKeyWalk {
  std::uint32_t Length = 0;
  std::uint8_t Count = 0;
};

// A 0 ends the list; a number after it would be a field the list skips.
void CheckListEnd(const TIndexDescriptor& index, std::size_t end, const std::string& indexName,
                  const TErrorArgs& where) {
  // With key fields 1, 0, 2 the list ends at position 1, and the 2 at position 2 is refused.
  for (std::size_t q = end + 1; q < MaxIndexKeyFields; ++q) {
    if (index.KeyFields[q] != 0) Raise(err::InvalidIndexFieldNumber, where, FieldNumberText(index.KeyFields[q]), indexName);
  }
}

// Stops at the first 0 or after MaxIndexKeyFields entries. A key of RecordID and RecordHash gives
// 5 + 17 = 22 bytes and a count of 2. An ordinary field adds one byte more than GetFieldKeySize.
// PrepareIndexDefinitions adds up the same parts, so a change to one sum belongs in the other too.
TKeyWalk WalkKeyFields(const TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields,
                       const std::string& indexName, const TErrorArgs& where) {
  TKeyWalk walk;
  for (std::size_t p = 0; p < MaxIndexKeyFields; ++p) {
    const std::int16_t number = index.KeyFields[p];
    if (number == 0) {
      CheckListEnd(index, p, indexName, where);
      break;
    }
    ++walk.Count;
    if (number == RecordIDFieldNumber) {
      walk.Length += RecordIDKeySize;
    } else if (number == RecordHashFieldNumber) {
      walk.Length += RecordHashKeySize;
    } else {
      const TFieldDescriptor* field = FindField(fields, number);
      if (field == nullptr) Raise(err::InvalidIndexFieldNumber, where, FieldNumberText(number), indexName);
      if (field->DataType == dt::Blob) Raise(err::InvalidIndexField, where, field->FieldName, indexName);
      walk.Length += GetFieldKeySize(*field) + 1;
    }
  }
  return walk;
}

void CompleteKeyIndex(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields,
                      const std::string& indexName, std::int32_t pageSize, const TErrorArgs& where) {
  const TKeyWalk walk = WalkKeyFields(index, fields, indexName, where);
  // The limits apply to the key without its suffix; MaxKeyBufferLength leaves room for those 4
  // bytes on top. A list that starts with 0 has length 0 and is refused here.
  if (walk.Length < 1 || walk.Length > MaxIndexKeyLength || walk.Length > MaxKeyLengthForPage(pageSize)) {
    Raise(err::InvalidKeySize, where, {}, indexName);
  }
  index.KeyFieldCount = walk.Count;
  // A RecordID key is stored as 5 bytes when unique and as 5 + 4 = 9 when not.
  index.KeyLength = static_cast<std::uint16_t>(walk.Length + (index.Unique ? 0 : KeySuffixSize));
}

// Whatever stands first in the list is treated as the primary index, so a caller with secondary
// indexes must put the primary before them. An entry without key fields is replaced whole, losing
// its other settings.
void CompletePrimaryIndex(TTableStructure& structure) {
  if (structure.Indexes.empty()) structure.Indexes.emplace_back();
  TIndexDescriptor& primary = structure.Indexes.front();
  primary.Name.clear();
  primary.Unique = true;
  if (primary.KeyFields[0] == 0) primary = MakeRecordIDPrimaryIndex();
}

void CheckSecondaryName(TTableStructure& structure, std::size_t n, const TErrorArgs& where) {
  TIndexDescriptor& index = structure.Indexes[n];
  if (IsTooLong(index.Name, MaxIndexNameLength)) Raise(err::InvalidIndexName, where, {}, index.Name);
  TrimNameInPlace(index.Name);
  if (index.Name.empty() || !IsNameStartChar(index.Name[0])) Raise(err::InvalidIndexName, where, {}, index.Name);
  // Starts at 1 because the primary's name is empty. Only earlier names are compared, and these
  // are already trimmed because ValidateIndexDefinitions goes through the list in ascending order;
  // a later duplicate is caught when its own turn comes.
  for (std::size_t m = 1; m < n; ++m) {
    if (CompareShortText(structure.Indexes[m].Name, index.Name) == 0) Raise(err::IndexExists, where, {}, index.Name);
  }
}

// Only the key fields are taken from the caller; all else comes from a fresh descriptor. The
// structure's text index is replaced after the last check, so a refusal leaves it as it was. An
// empty key list is accepted, and no key length is computed.
void CompleteTextIndex(TTableStructure& structure, const TErrorArgs& where) {
  TIndexDescriptor text = MakeTextIndexDescriptor();
  text.KeyFields = structure.TextIndex.KeyFields;
  for (std::size_t p = 0; p < MaxIndexKeyFields; ++p) {
    const std::int16_t number = text.KeyFields[p];
    if (number == 0) {
      CheckListEnd(text, p, TextIndexName, where);
      break;
    }
    const TFieldDescriptor* field = FindField(structure.Fields, number);
    if (field == nullptr) Raise(err::InvalidIndexFieldNumber, where, FieldNumberText(number), TextIndexName);
    // Only String fields and BLOBs of subtype Memo can be in the text index.
    if (field->DataType != dt::String && !(field->DataType == dt::Blob && field->SubType == st::Memo)) {
      Raise(err::InvalidIndexField, where, field->FieldName, TextIndexName);
    }
    ++text.KeyFieldCount;
  }
  structure.TextIndex = text;
}

}  // namespace

void CompleteIndexKey(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields,
                      const std::string& indexName, std::int32_t indexPageSize, const TErrorArgs& where) {
  if (IsTooLong(index.Name, MaxIndexNameLength)) Raise(err::InvalidIndexName, where, {}, index.Name);
  CompleteKeyIndex(index, fields, indexName, indexPageSize, where);
}

std::uint32_t MaxKeyLengthForPage(std::int32_t pageSize) {
  // A page no larger than its header gives 0 instead of a negative number turned into a huge
  // unsigned one, and CompleteKeyIndex then refuses every key.
  return pageSize > static_cast<std::int32_t>(PageHeaderSize)
             ? static_cast<std::uint32_t>(pageSize - static_cast<std::int32_t>(PageHeaderSize)) / 3
             : 0;
}

void ValidateTableDefinition(const TTableLimits& limits, const TFieldValidationOptions& options,
                             TTableStructure& structure, const TErrorArgs& where) {
  if (limits.Encrypted) {
    // The password is trimmed only to be measured; the limits stay as the caller gave them.
    const std::string password = TrimText(limits.Password);
    if (password.empty() || password.size() > MaxTablePasswordLength) Raise(err::InvalidPassword, where);
  }
  if (limits.LocaleID != 0 && !IsLocaleInstalled(limits.LocaleID)) Raise(err::LocaleNotAvailable, where);
  if (structure.Fields.empty() || structure.Fields.size() > MaxTableFieldCount) Raise(err::FieldLimits, where);
  if (!IsValidIndexPageSize(limits.IndexPageSize)) Raise(err::IndexLimits, where);
  // The primary index comes first; the rest are secondary.
  if (structure.Indexes.size() > 1u + MaxSecondaryIndexCount) Raise(err::IndexLimits, where);
  if (!IsValidBlobBlockSize(limits.BlobBlockSize)) Raise(err::BlobFieldLimits, where);
  ValidateFieldDefinitions(options, structure.Fields, where);
  ValidateIndexDefinitions(limits.IndexPageSize, structure, where);
}

void ValidateFieldDefinitions(const TFieldValidationOptions& options, std::vector<TFieldDescriptor>& fields,
                              const TErrorArgs& where) {
  // Kept in 32 bits so that the sum can pass 65,535 without wrapping before it is clamped below.
  std::uint32_t offset = FirstFieldOffset;
  const std::vector<bool> takenTwice = NamesTakenTwice(fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    if (IsTooLong(field.FieldName, MaxFieldNameLength)) Raise(err::DuplicateFieldName, where, field.FieldName);
    TrimNameInPlace(field.FieldName);
    CheckFieldName(field.FieldName, takenTwice[i], where);
    CheckFieldNumber(fields, i, where);
    CheckFieldType(field, where);
    CheckFieldTexts(field, where);
    // Level 0 is accepted for every type, any other level only for a BLOB and only up to 9.
    if ((field.CompressionLevel != 0 && (field.DataType != dt::Blob || field.CompressionLevel > 9)) ||
        (field.Computed && !options.AllowComputed)) {
      Raise(err::InvalidFieldDefinition, where, field.FieldName);
    }
    if (field.DataType != dt::BCD) field.Scale = 0;
    // Needs the Size that CheckFieldType has settled; the offsets below and the record size depend
    // on the result.
    SetFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    // A computed field gets no offset and takes no room in the record, so the next stored field
    // follows the previous stored one.
    if (field.Computed) continue;
    // Past 65,535 the offset cannot be stored; the record-size limit refuses
    // such a table when its data file is laid out.
    if (options.AssignOffsets) field.Offset = static_cast<std::uint16_t>(std::min<std::uint32_t>(offset, 0xFFFF));
    // Each stored field takes one byte beyond its physical size: after a first field of 4 bytes at
    // offset 25, the next starts at 25 + 4 + 1 = 30.
    offset += field.PhysicalSize + 1u;
  }
  // The record-size and BLOB-field limits are refused here, before any file
  // is made: creating over an existing table must not truncate it first.
  ComputeRecordSize(fields, where);
}

void ValidateIndexDefinitions(std::int32_t indexPageSize, TTableStructure& structure, const TErrorArgs& where) {
  CompletePrimaryIndex(structure);
  for (std::size_t n = 0; n < structure.Indexes.size(); ++n) {
    if (n > 0) CheckSecondaryName(structure, n, where);
    TIndexDescriptor& index = structure.Indexes[n];
    CompleteKeyIndex(index, structure.Fields, n == 0 ? kPrimaryIndexName : index.Name, indexPageSize, where);
  }
  CompleteTextIndex(structure, where);
}

// Callable before the fields are validated. A key number no field carries is counted but adds no
// length, and numbers after the first 0 are ignored.
std::int32_t PrepareIndexDefinitions(TTableStructure& structure) {
  CompletePrimaryIndex(structure);
  std::uint32_t longest = 0;
  for (TIndexDescriptor& index : structure.Indexes) {
    std::uint32_t length = 0;
    std::uint8_t count = 0;
    for (std::size_t p = 0; p < MaxIndexKeyFields && index.KeyFields[p] != 0; ++p) {
      const std::int16_t number = index.KeyFields[p];
      ++count;
      if (number == RecordIDFieldNumber) {
        length += RecordIDKeySize;
        continue;
      }
      if (number == RecordHashFieldNumber) {
        length += RecordHashKeySize;
        continue;
      }
      for (TFieldDescriptor& field : structure.Fields) {
        if (field.FieldNumber != number) continue;
        // Brings the stored size up to date before the key size is taken, since no field check
        // need have run.
        SetFieldPhysicalSize(field);
        length += GetFieldKeySize(field) + 1;
        break;
      }
    }
    if (!index.Unique) length += KeySuffixSize;
    index.KeyFieldCount = count;
    index.KeyLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF));
    // Takes the sum before it is clamped, suffix included: a non-unique key of 254 bytes counts as
    // 258 and so asks for 8192.
    longest = std::max(longest, length);
  }
  if (longest <= 256) return 4096;
  if (longest <= 512) return 8192;
  return 16384;
}

bool FieldDefinitionChanged(const TFieldDescriptor& current, const TFieldDescriptor& next) {
  // Only gaining auto-increment counts; losing it, or another change of subtype alone, does not. A
  // changed name is not compared either.
  const bool autoIncGained = next.SubType == st::AutoInc && current.SubType != st::AutoInc;
  return current.FieldNumber != next.FieldNumber || current.DataType != next.DataType || autoIncGained ||
         current.PhysicalSize != next.PhysicalSize || current.PhysicalScale != next.PhysicalScale ||
         current.Required != next.Required || current.CharCase != next.CharCase ||
         current.CompressionLevel != next.CompressionLevel ||
         CompareShortText(current.DefaultValue, next.DefaultValue) != 0 ||
         CompareShortText(current.MinValue, next.MinValue) != 0 ||
         CompareShortText(current.MaxValue, next.MaxValue) != 0;
}

// Both descriptors need their key lengths and counts completed first, as these are compared before
// any field. A missing field raises only if no difference was found earlier in the key.
bool IndexDefinitionChanged(const TIndexDescriptor& current, const TIndexDescriptor& next,
                            const TFieldByNumber& currentField, const std::vector<TFieldDescriptor>& newFields,
                            const TErrorArgs& where) {
  if (current.KeyLength != next.KeyLength || current.KeyFieldCount != next.KeyFieldCount ||
      current.CaseInsensitive != next.CaseInsensitive || current.Unique != next.Unique ||
      current.Compression != next.Compression) {
    return true;
  }
  const std::size_t count = std::min<std::size_t>(current.KeyFieldCount, MaxIndexKeyFields);
  for (std::size_t k = 0; k < count; ++k) {
    const std::int16_t number = current.KeyFields[k];
    if (number != next.KeyFields[k] || current.FieldDescending[k] != next.FieldDescending[k]) return true;
    // The system fields never change.
    if (IsSystemFieldNumber(number)) continue;
    const TFieldDescriptor* field = FindField(newFields, number);
    if (field == nullptr) Raise(err::InvalidFieldName, where, FieldNumberText(number));
    const TFieldDescriptor* old = currentField(number);
    if (old == nullptr || FieldDefinitionChanged(*old, *field)) return true;
  }
  return false;
}

// Fields must still carry their old numbers. With fields numbered 3, 7, 5, the key 5, 3 becomes 3,
// 1. Each entry is mapped once, so a second call would map the new numbers again.
void RenumberIndexFields(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields) {
  for (std::int16_t& number : index.KeyFields) {
    if (number == 0 || IsSystemFieldNumber(number)) continue;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].FieldNumber == number) {
        number = static_cast<std::int16_t>(i + 1);
        break;
      }
    }
  }
}

}  // namespace tarn
