// TDataCursor: the full rebuild of an alteration. Every live record is
// copied, value by value, into a new table of the new structure, keeping its
// RecordID; then the new table's files take the old ones' place.
//
// A value is matched to the new field of the same field number and
// converted to its type, size and scale. A value with no field to go to,
// one that does not convert, a text the new size cuts, and a record the new
// table refuses (a key taken, a check failed), are put to the data-lost
// routine: continue leaves the value (the record) out, or keeps the cut
// text, stop ends the rebuild and removes the new table, leaving the old
// one as it was.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/base/WideText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCopy.h"
#include "engine/expr/ValueConversion.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

TValueFormat StoredFormat(const TFieldDescriptor& field) {
  return {.DataType = field.DataType, .Size = field.PhysicalSize, .Scale = field.PhysicalScale};
}

// The format a value is converted into before the new field cuts it: a
// text or a byte string whole, at least as long as the source's, so that
// what the cut drops can be looked at; any other type as stored.
TValueFormat WholeFormat(const TFieldDescriptor& from, const TFieldDescriptor& to) {
  TValueFormat format = StoredFormat(to);
  if (to.DataType == dt::String || to.DataType == dt::Bytes || to.DataType == dt::VarBytes) {
    format.Size = std::max(to.PhysicalSize, from.PhysicalSize);
  }
  return format;
}

// Whether storing value (converted by WholeFormat, sourceSize bytes) in
// field to cuts off anything but trailing blanks: text beyond the field's
// size, or bytes beyond it that are not zero. The field cuts the value
// itself when it is stored.
bool CutDropsData(const TFieldDescriptor& to, std::span<const std::uint8_t> value, std::size_t sourceSize) {
  if (to.PhysicalSize == 0) return false;
  if (to.DataType == dt::String) {
    const bool wide = to.SubType == st::WideString;
    const std::size_t unit = wide ? WideUnitSize : 1;
    const std::size_t length = wide ? WideTextLength(value.data(), value.size() / unit)
                                    : static_cast<std::size_t>(std::find(value.begin(), value.end(), 0) - value.begin());
    for (std::size_t at = (to.PhysicalSize - 1u) / unit; at < length; ++at) {
      const std::uint16_t character = wide ? ReadU16LE(value.data() + at * unit) : value[at];
      if (character != ' ') return true;
    }
    return false;
  }
  if (to.DataType == dt::Bytes || to.DataType == dt::VarBytes) {
    const auto end = value.begin() + static_cast<std::ptrdiff_t>(std::min(sourceSize, value.size()));
    const auto cut = value.begin() + std::min<std::ptrdiff_t>(to.PhysicalSize, end - value.begin());
    return std::any_of(cut, end, [](std::uint8_t byte) { return byte != 0; });
  }
  return false;
}

// The alteration's stop, answered by the data-lost routine: not an error,
// the rebuild just ends.
struct TRebuildStopped {};

// Carries the values of one old record into a new record image of the
// target's structure.
class TAlteredRecordCopier {
 public:
  // newFields: the target's fields in order, each with the number of the
  // source field it continues.
  TAlteredRecordCopier(TDataCursor& source, TDataCursor& target, const std::vector<TFieldDescriptor>& newFields,
                       TDataLostAsker& asker)
      : FSource(source), FTarget(target), FAsker(asker), FImage(target.GetRecordSize(), 0) {
    for (std::int32_t p = 1; p <= source.GetFieldCount(); ++p) {
      std::int32_t found = 0;
      for (std::size_t q = 0; q < newFields.size() && found == 0; ++q) {
        if (newFields[q].FieldNumber == source.GetFieldDesc(p).FieldNumber) found = static_cast<std::int32_t>(q + 1);
      }
      FTargetPosition.push_back(found);
    }
  }

  // Appends the copy of record (the source's record size); false when it
  // was left out. TRebuildStopped when the routine said stop.
  bool Append(std::span<const std::uint8_t> record) {
    FTarget.InitRecord(FImage);
    for (std::int32_t p = 1; p <= FSource.GetFieldCount(); ++p) CopyValue(p, record);
    std::memcpy(FImage.data() + RecordIDOffset, record.data() + RecordIDOffset, 4);
    try {
      FTarget.AppendRecord(FImage.data(), {.Reposition = false, .KeepRecordID = true});
      return true;
    } catch (const ETarnEngineError& error) {
      FTarget.FreeAllBlobs(false);
      if (!FAsker.AskAbout(error.ErrorCode, error.ErrorIndexName, error.ErrorFieldName)) throw TRebuildStopped{};
      return false;
    }
  }

 private:
  void CopyValue(std::int32_t p, std::span<const std::uint8_t> record) {
    const TFieldDescriptor& from = FSource.GetFieldDesc(p);
    const std::int32_t q = FTargetPosition[static_cast<std::size_t>(p - 1)];
    if (q == 0) {
      Lose(TDataLossCause::dlFieldDeletion, from.FieldName);
      return;
    }
    const TFieldDescriptor& to = FTarget.GetFieldDesc(q);
    if (from.DataType == dt::Blob || to.DataType == dt::Blob) {
      CopyBlob(p, from, q, to, record);
      return;
    }
    FValue.assign(std::max<std::size_t>({MaxValueBufferSize, from.PhysicalSize, to.PhysicalSize}) + 1, 0);
    if (FSource.GetFieldValue(p, record, FValue.data())) {
      FTarget.SetFieldValue(q, FImage, true, true, nullptr);
      return;
    }
    // A number the narrower type cannot hold whole is lost, not cut to its low bits.
    const TValueFormat whole = WholeFormat(from, to);
    if (!ConvertFieldValueInRange(StoredFormat(from), whole, FValue)) {
      FTarget.SetFieldValue(q, FImage, true, true, nullptr);
      Lose(TDataLossCause::dlFieldConversion, to.FieldName);
      return;
    }
    // A text or byte string longer than the new size is cut there, which
    // is a question unless only blanks (zero bytes) go: '2147483647' cut
    // to '214' reads as another number. Continue keeps the cut value.
    if (CutDropsData(to, FValue, whole.Size)) Lose(TDataLossCause::dlFieldConversion, to.FieldName);
    FTarget.SetFieldValue(q, FImage, false, true, FValue.data());
  }

  void CopyBlob(std::int32_t p, const TFieldDescriptor& from, std::int32_t q, const TFieldDescriptor& to,
                std::span<const std::uint8_t> record) {
    if (from.DataType != dt::Blob) {
      // A stored value never converts into a BLOB.
      if (!FSource.GetFieldValue(p, record)) Lose(TDataLossCause::dlFieldConversion, to.FieldName);
      return;
    }
    if (!FSource.ReadStoredBlob(from, record, FBlob)) return;
    if (to.DataType != dt::Blob) {
      FTarget.SetFieldValue(q, FImage, true, true, nullptr);
      Lose(TDataLossCause::dlFieldConversion, to.FieldName);
      return;
    }
    FTarget.OpenBlob(q, FImage, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
    FTarget.PutBlob(q, FImage, 0, static_cast<std::int32_t>(FBlob.size()), FBlob.data());
  }

  void Lose(TDataLossCause cause, const std::string& field) {
    if (!FAsker.Ask(cause, field)) throw TRebuildStopped{};
  }

  TDataCursor& FSource;
  TDataCursor& FTarget;
  TDataLostAsker& FAsker;
  // The target position of each source field, 0 for none.
  std::vector<std::int32_t> FTargetPosition;
  std::vector<std::uint8_t> FImage;
  std::vector<std::uint8_t> FValue;
  std::vector<std::uint8_t> FBlob;
};

}  // namespace

std::int32_t TDataCursor::HighestValueOfNewAutoIncFields(const std::vector<TFieldDescriptor>& fields) {
  std::int32_t highest = 0;
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> value;
  for (const TFieldDescriptor& next : fields) {
    if (next.SubType != st::AutoInc) continue;
    const TFieldDescriptor* old = Table().GetFieldDefByNumber(next.FieldNumber);
    if (old == nullptr || old->SubType == st::AutoInc || old->DataType == dt::Blob) continue;
    const TFieldDescriptor current = *old;
    for (std::uint32_t r = 1; r <= Table().GetPhysicalRecordCount(); ++r) {
      if (!ReadPhysicalRecord(r, record)) continue;
      value.assign(std::max<std::size_t>(MaxValueBufferSize, current.PhysicalSize) + 1, 0);
      if (GetTableFieldValue(current.FieldNumber, record, value.data())) continue;
      if (!ConvertFieldValue(StoredFormat(current), StoredFormat(next), value)) continue;
      highest = std::max(highest, GetIntegerValue(next.DataType, value.data()));
    }
  }
  return highest;
}

bool TDataCursor::RebuildAlteredTable(const TAlterTableArguments& arguments, const TTextIndexParams& textParams,
                                      TProgressReporter& progress) {
  TTableCopyDefinition definition;
  definition.Properties = {.LocaleID = arguments.LocaleID,
                           .UserMajorVersion = arguments.UserMajorVersion,
                           .UserMinorVersion = arguments.UserMinorVersion,
                           .Encrypted = arguments.Encrypted,
                           .Password = arguments.Password,
                           .Description = arguments.Description,
                           .IndexPageSize = arguments.IndexPageSize,
                           .BlobBlockSize = arguments.BlobBlockSize,
                           // A field that becomes auto-increment numbers its
                           // nulls above every value it holds already.
                           .LastAutoIncValue = std::max(Table().GetLastAutoIncValue(),
                                                        HighestValueOfNewAutoIncFields(arguments.Structure.Fields))};
  // The new table numbers its fields by position from the start; the
  // index key fields follow.
  definition.Structure = arguments.Structure;
  TTableStructure& structure = definition.Structure;
  for (TIndexDescriptor& index : structure.Indexes) RenumberIndexFields(index, arguments.Structure.Fields);
  RenumberIndexFields(structure.TextIndex, arguments.Structure.Fields);
  for (std::size_t i = 0; i < structure.Fields.size(); ++i) {
    structure.Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
  }
  definition.TextSettings.StopWords = std::vector<std::string>();
  const TLocaleStringList& words = textParams.GetStopWords();
  for (int i = 0; i < words.Count(); ++i) definition.TextSettings.StopWords->push_back(words.Strings(i));
  definition.TextSettings.SpaceChars = textParams.GetSpaceChars();
  definition.TextSettings.IncludeChars = textParams.GetIncludeChars();

  TTableSwap swap(FDirectory, FTableName);
  {
    TCopyTarget copy(FDirectory, swap.CopyName(), GetDisplayName(), definition);
    TDataCursor& target = copy.Cursor();
    TDataLostAsker asker = NewDataLostAsker();
    TAlteredRecordCopier copier(*this, target, arguments.Structure.Fields, asker);
    std::vector<std::uint8_t> record;
    try {
      for (std::uint32_t r = 1; r <= Table().GetPhysicalRecordCount(); ++r) {
        if (ReadPhysicalRecord(r, record)) copier.Append(record);
        progress.Advance(r);
      }
    } catch (const TRebuildStopped&) {
      return false;
    }
    FinishAlteredCopy(target, arguments.LastAutoIncValue);
    copy.Keep();
  }
  Close();
  swap.SwapIn({.KeepOld = !arguments.NoBackup && !FDirectory.IsInMemory()});
  return true;
}

void TDataCursor::FinishAlteredCopy(TDataCursor& target, std::int32_t lastAutoIncValue) {
  TDataTable& table = target.GetTable();
  table.SetLastAutoIncValue(std::max(table.GetLastAutoIncValue(), lastAutoIncValue));
  table.SetLastRecordID(std::max(table.GetLastRecordID(), Table().GetLastRecordID()));
  table.FlushBuffers(false, true, true, true, true);
  table.FlushOSBuffers();
}

}  // namespace tarn
