// The verify and repair of the data file's header and field descriptors.
#include <algorithm>
#include <functional>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/CharClasses.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptorImage.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

constexpr std::string_view kInHeader = " in table header";
constexpr const char* kRepairedName = "Repaired_Fld";

std::string UpperName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = AnsiUpperChar(c);
  return upper;
}

bool IsSizedType(TEngineDataType type) { return type == dt::String || type == dt::Bytes || type == dt::VarBytes; }

// The name checks of field I (0-based), against its name as it was before
// any fix; StoredLength is the length byte as the file holds it.
void RepairFieldName(THeaderRepairReport& report, std::vector<TFieldDescriptor>& fields, std::size_t i,
                     std::uint8_t storedLength) {
  TFieldDescriptor& field = fields[i];
  const std::string number = std::to_string(i + 1);
  const std::string upper = UpperName(field.FieldName);
  if (upper.empty()) {
    report.Fixed("Invalid field name (blank) for field # ", number, kInHeader);
    field.FieldName = kRepairedName + number;
  } else if (!IsNameStartChar(field.FieldName[0])) {
    // The name's own first character, as the open's header check sees it:
    // upper-cased, a leading 0xFF would pass as 0x9F.
    report.Fixed("Invalid field name (first character) for field ", field.FieldName, kInHeader);
    field.FieldName = ("_" + field.FieldName.substr(0, MaxFieldNameLength)).substr(0, MaxFieldNameLength);
  }
  if (storedLength > MaxFieldNameLength) {
    report.Fixed("Invalid field name (too long) for field ", field.FieldName, kInHeader);
    field.FieldName = field.FieldName.substr(0, MaxFieldNameLength);
  }
  // A blank name was renamed above, and blank names are no duplicates.
  if (upper.empty()) return;
  for (std::size_t j = 0; j < fields.size(); ++j) {
    if (j == i || CompareShortText(TrimText(fields[j].FieldName), upper) != 0) continue;
    report.Fixed("Invalid field name (duplicate) for field ", field.FieldName, kInHeader);
    // The field number alone in front of the name would start it with a
    // digit, which no name may: the next check would find it again.
    field.FieldName = ("_" + number + field.FieldName.substr(0, MaxFieldNameLength)).substr(0, MaxFieldNameLength);
  }
}

// Whether a field of Type may carry Sub: BLOB fields carry any subtype,
// every other type none or its own one.
bool IsSubTypeOfType(TEngineDataType type, TEngineSubType sub) {
  if (sub == st::None || type == dt::Blob) return true;
  switch (type) {
    case dt::String:
      return sub == st::FixedChar || sub == st::WideString || sub == st::Guid;
    case dt::Float:
      return sub == st::Money;
    case dt::Integer:
      return sub == st::AutoInc;
    case dt::Bytes:
      return sub == st::RecordHash;
    default:
      return false;
  }
}

// A subtype no field of its type carries. A text field's stored size tells
// whether it holds two bytes per character; the other subtypes change no
// stored byte, so the field keeps its values as a plain field of its type.
void RepairFieldSubType(THeaderRepairReport& report, TFieldDescriptor& field, std::uint16_t storedSize) {
  if (IsSubTypeOfType(field.DataType, field.SubType)) return;
  report.Fixed("Invalid field subtype for field ", field.FieldName, kInHeader);
  const bool wide = field.DataType == dt::String && field.Size != 0 &&
                    storedSize == static_cast<std::uint32_t>(field.Size) * 2u + 1u;
  field.SubType = wide ? st::WideString : st::None;
  SetFieldPhysicalSize(field);
}

// The level a field whose values were stored compressed takes when its
// own is lost: any level reads them; this one writes as the compression
// library does by default.
constexpr std::uint8_t kRecoveredCompressionLevel = 6;

// The longest declared size of a String, Bytes or VarBytes field.
constexpr std::uint16_t kLongestSizedField = 512;

constexpr TEngineDataType kTableFieldTypes[] = {dt::String, dt::Date,  dt::Blob,     dt::Boolean, dt::SmallInt,
                                                dt::Integer, dt::Float, dt::BCD,      dt::Bytes,   dt::Time,
                                                dt::Timestamp, dt::Word, dt::VarBytes, dt::LargeInt};

// A field whose type byte names no type: the type every other byte of its
// descriptor agrees with (stored size, declared size, subtype, scale, value
// texts) when only one does. When several do (an Integer, a Date and a
// Time all store 4 bytes), the values cannot be told apart; they stay
// byte for byte in a Bytes field of their stored size, which reads and can
// be redefined, when the neighbouring descriptor confirms that size.
void RepairFieldType(THeaderRepairReport& report, TFieldDescriptor& field, std::uint16_t storedSize,
                     bool sizeConfirmed) {
  if (IsTableFieldType(field.DataType)) return;
  std::vector<TEngineDataType> candidates;
  for (const TEngineDataType type : kTableFieldTypes) {
    TFieldDescriptor probe = field;
    probe.DataType = type;
    SetFieldPhysicalSize(probe);
    if (probe.PhysicalSize != storedSize || !IsSubTypeOfType(type, field.SubType)) continue;
    if (IsSizedType(type) != (field.Size != 0) || (type != dt::BCD && field.Scale != 0)) continue;
    if (!IsValidDefaultValue(field.DefaultValue, type) || !IsValidDefaultValue(field.MinValue, type) ||
        !IsValidDefaultValue(field.MaxValue, type)) {
      continue;
    }
    candidates.push_back(type);
  }
  if (candidates.size() == 1) {
    report.Fixed("Invalid field data type (Unknown) for field ", field.FieldName, kInHeader);
    field.DataType = candidates.front();
    return;
  }
  if (!sizeConfirmed || storedSize == 0 || storedSize > kLongestSizedField) {
    report.CannotFix("Invalid field data type (Unknown) for field ", field.FieldName, kInHeader);
    return;
  }
  report.CannotFixKeepingValues("Invalid field data type (Unknown) for field ", field.FieldName, kInHeader);
  field.DataType = dt::Bytes;
  field.SubType = st::None;
  field.Size = storedSize;
  field.Scale = 0;
}

// A declared size that disagrees with the stored size, where the
// neighbouring descriptor confirms the stored one and not the declared
// one: the declared size is the damaged byte, and the stored size gives
// it back.
void RepairDeclaredSize(THeaderRepairReport& report, TFieldDescriptor& field, std::uint16_t storedSize,
                        const std::function<bool(std::uint32_t)>& confirmed) {
  if (!IsSizedType(field.DataType) || field.PhysicalSize == storedSize || !confirmed(storedSize) ||
      confirmed(field.PhysicalSize)) {
    return;
  }
  const bool wide = field.DataType == dt::String && field.SubType == st::WideString;
  std::uint32_t size = storedSize;
  if (field.DataType == dt::String) size = wide ? (storedSize - 1u) / 2u : storedSize - 1u;
  TFieldDescriptor probe = field;
  probe.Size = static_cast<std::uint16_t>(size);
  SetFieldPhysicalSize(probe);
  const std::uint32_t limit = wide ? 256 : 512;
  if (size == 0 || size > limit || probe.PhysicalSize != storedSize) return;
  report.Fixed("Invalid field length for field ", field.FieldName,
               " in table header (" + std::to_string(field.Size) + ")");
  field.Size = probe.Size;
  field.PhysicalSize = probe.PhysicalSize;
}

// The checks of field I's type, size, value texts, scale, offset and number.
// Running is the offset its null-flag byte must have.
void RepairFieldDefinition(THeaderRepairReport& report, TFieldDescriptor& field, std::size_t i,
                           std::uint64_t running, const TDataFile::TStoredCompressionProbe& probe) {
  const std::string& name = field.FieldName;
  if (!IsTableFieldType(field.DataType)) {
    report.CannotFix("Invalid field data type (Unknown) for field ", name, kInHeader);
  }
  // Whether the stored values were compressed at all is not in the header:
  // the values tell, read either way. The level only shapes later writes.
  if (field.DataType == dt::Blob && field.CompressionLevel > 9) {
    report.Fixed("Invalid compression level for field ", name, kInHeader);
    const std::optional<bool> compressed = probe ? probe(field) : std::nullopt;
    field.CompressionLevel = compressed.value_or(false) ? kRecoveredCompressionLevel : 0;
  }
  if (IsSizedType(field.DataType)) {
    const std::uint16_t limit = field.SubType == st::WideString ? 256 : 512;
    if (field.Size > limit) {
      report.Fixed("Invalid field length for field ", name, " in table header (" + std::to_string(field.Size) + ")");
      field.Size = limit;
      SetFieldPhysicalSize(field);
    }
    if (field.Size == 0) report.CannotFix("Invalid field length for field ", name, " in table header (0)");
  } else if (field.Size != 0) {
    report.Fixed("Invalid field length for field ", name, kInHeader);
    field.Size = 0;
    SetFieldPhysicalSize(field);
  }
  if (!IsValidDefaultValue(field.DefaultValue, field.DataType)) {
    report.Fixed("Invalid default value for field ", name, kInHeader);
    field.DefaultValue.clear();
  }
  if (!IsValidDefaultValue(field.MinValue, field.DataType)) {
    report.Fixed("Invalid minimum value for field ", name, kInHeader);
    field.MinValue.clear();
  }
  if (!IsValidDefaultValue(field.MaxValue, field.DataType)) {
    report.Fixed("Invalid maximum value for field ", name, kInHeader);
    field.MaxValue.clear();
  }
  if (field.DataType != dt::BCD && field.Scale != 0) {
    report.Fixed("Invalid field decimals for field ", name, kInHeader);
    field.Scale = 0;
    SetFieldPhysicalScale(field);
  }
  if (field.Offset != running) {
    // An offset past 16 bits has no place in the descriptor: the fields
    // before it cannot all be in one record.
    if (running > std::numeric_limits<std::uint16_t>::max()) {
      report.CannotFix("Invalid field offset for field ", name, kInHeader);
    } else {
      report.Fixed("Invalid field offset for field ", name, kInHeader);
      field.Offset = static_cast<std::uint16_t>(running);
    }
  }
  if (field.FieldNumber != static_cast<std::int64_t>(i + 1)) {
    report.Fixed("Invalid field number for field ", name, kInHeader);
    field.FieldNumber = static_cast<std::int16_t>(i + 1);
  }
}

// Whether a mended descriptor reads its value at another width or as another
// type than the stored one: a value read by the stored one would not fit
// what its type holds.
bool LayoutChanged(const std::vector<TFieldDescriptor>& stored, const std::vector<TFieldDescriptor>& mended) {
  for (std::size_t i = 0; i < stored.size() && i < mended.size(); ++i) {
    if (stored[i].DataType != mended[i].DataType || stored[i].PhysicalSize != mended[i].PhysicalSize) return true;
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> TDataFile::ReadStoredNameLengths() {
  const std::vector<std::uint8_t> buffer = ReadDescriptorImages(Descriptors.size());
  std::vector<std::uint8_t> lengths(Descriptors.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    lengths[i] = StoredFieldNameLength(buffer.data() + FieldDescriptorSize * i);
  }
  return lengths;
}

THeaderRepairResult TDataFile::RepairHeader(TRepairLog& Log, THeaderRepairMode Mode) {
  THeaderRepairReport report(Log, Mode);
  // The open took the count from the file: the header's own is written back
  // only by a repair that applies.
  if (DamagedFieldCount) report.Fixed("Invalid field count in table header");
  // The open took this engine's version in place of an older one beside
  // this engine's signature.
  if (DamagedVersion) report.Fixed("Invalid table version " + std::to_string(*DamagedVersion) + " in table header");
  // Every fix goes to copies, taken over only when the whole check allows:
  // so verify finds what repair would fix, line for line, and changes nothing.
  std::vector<TFieldDescriptor> fields = Descriptors;
  const std::vector<std::uint8_t> nameLengths = ReadStoredNameLengths();
  // A field's stored size is confirmed when the next field's null-flag
  // byte, as stored, follows its value (for the last field, when the
  // header's record size ends the record there).
  const auto confirmedBy = [this](std::size_t i) {
    return [this, i](std::uint32_t size) {
      const std::uint64_t end = static_cast<std::uint64_t>(Descriptors[i].Offset) + size + 1;
      if (i + 1 < Descriptors.size()) return Descriptors[i + 1].Offset == end;
      return ((end + 7) & ~std::uint64_t{7}) == Header.RecordSize;
    };
  };
  std::uint64_t running = RecordFieldsOffset;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::uint16_t storedSize = fields[i].PhysicalSize;
    const auto confirmed = confirmedBy(i);
    RepairFieldType(report, fields[i], storedSize, confirmed(storedSize));
    SetFieldPhysicalSize(fields[i]);
    SetFieldPhysicalScale(fields[i]);
    RepairFieldName(report, fields, i, nameLengths[i]);
    RepairFieldSubType(report, fields[i], storedSize);
    RepairDeclaredSize(report, fields[i], storedSize, confirmed);
    const TFieldDescriptor declared = fields[i];
    RepairFieldDefinition(report, fields[i], i, running, StoredCompressionProbe);
    // The stored size is derived from the type and the declared size. When
    // those hold, a stored size that differs is a damage of its own: taken
    // as it stands it reads every value at the wrong width, so verify walks
    // no record with it.
    const bool declaredSound = IsTableFieldType(declared.DataType) && declared.Size == fields[i].Size &&
                               !(IsSizedType(declared.DataType) && declared.Size == 0);
    if (declaredSound && storedSize != declared.PhysicalSize) {
      report.Fixed("Invalid physical field length for field ", fields[i].FieldName, kInHeader);
      if (!report.Repairing()) report.MarkUnusable();
    }
    running += static_cast<std::uint64_t>(fields[i].PhysicalSize) + 1;
  }

  const std::int64_t headerArea = GetHeaderSize();
  const std::int64_t size = TEngineFile::GetSize();
  const std::int64_t records = std::max<std::int64_t>(0, size - headerArea);
  const std::uint64_t fieldsRecordSize = (running + 7) & ~std::uint64_t{7};
  std::uint64_t recordSize = Header.RecordSize;
  bool sizeKnown = true;
  if (Header.RecordSize != fieldsRecordSize) {
    // The record is the fields, each descriptor checked above against the
    // others; the file's length says nothing about which size is right.
    if (fieldsRecordSize <= MaxRecordSize) {
      report.Fixed("Invalid physical record length in table header");
      recordSize = fieldsRecordSize;
    } else {
      report.CannotFix("Invalid physical record length in table header");
      sizeKnown = false;
    }
  }
  // Without a record size the file's slots cannot be counted.
  std::int64_t cut = 0;
  std::int64_t slots = 0;
  if (sizeKnown) {
    cut = records % static_cast<std::int64_t>(recordSize);
    if (cut != 0) report.Fixed("Physical records not aligned on even record size boundaries");
    slots = (records - cut) / static_cast<std::int64_t>(recordSize);
    if (slots >= std::numeric_limits<std::int32_t>::max()) {
      report.CannotFix("Physical record count not correct");
    } else if (Header.NextRecordNumber != slots + 1) {
      report.Fixed("Physical record count not correct");
    }
    const auto head = static_cast<std::int32_t>(Header.FreeRecordHead);
    if (head < 0 || head > slots) report.Fixed("Invalid next free record pointer");
  }
  const auto blobFields = std::count_if(fields.begin(), fields.end(),
                                        [](const TFieldDescriptor& f) { return f.DataType == dt::Blob; });
  if (Header.BlobFieldCount != blobFields) {
    if (blobFields > MaxTableBlobFieldCount) {
      report.CannotFix("Invalid BLOB field count in table header");
    } else {
      report.Fixed("Invalid BLOB field count in table header");
    }
  }
  // Verify leaves the header as it is: a record size or record count out of
  // bounds cannot size the walk over the records, nor can descriptors that
  // size or type a value otherwise than their mended form.
  if (!report.Repairing() && (!IsDataHeaderInBounds(Header) || LayoutChanged(Descriptors, fields) ||
                              recordSize != Header.RecordSize)) {
    report.MarkUnusable();
  }
  if (report.Verifying()) {
    // Verify walks the slots the file holds, as repair counts them; its
    // close drops this with every other change.
    if (report.Outcome().Usable && sizeKnown && recordSize == Header.RecordSize &&
        slots < std::numeric_limits<std::int32_t>::max()) {
      Header.NextRecordNumber = static_cast<std::int32_t>(slots + 1);
    }
    // And it reads the BLOB values the descriptors hold, as repair does.
    if (blobFields <= MaxTableBlobFieldCount) Header.BlobFieldCount = static_cast<std::int16_t>(blobFields);
    return report.Outcome();
  }
  if (!report.MayApply()) return report.Outcome();

  if (cut != 0) TruncateAt(size - cut);
  const bool resized = Header.RecordSize != recordSize;
  Descriptors = std::move(fields);
  Header.RecordSize = static_cast<std::uint16_t>(recordSize);
  Header.NextRecordNumber = static_cast<std::int32_t>(slots + 1);
  Header.BlobFieldCount = static_cast<std::int16_t>(blobFields);
  Header.Version = TableFormatVersion;
  // The table repair relinks the deleted slots as it walks the records.
  Header.FreeRecordHead = 0;
  if (resized || cut != 0) {
    // Units cached under the old size or past the cut are no records.
    DropBuffers();
    AfterOpen();
  }
  MarkHeaderChanged();
  DescriptorsChanged = true;
  return report.Outcome();
}

}  // namespace tarn
