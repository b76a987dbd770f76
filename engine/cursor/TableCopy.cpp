/*
 * Copies a table in three stages: a definition is drawn from the source cursor, records are then
 * appended one at a time, and a last step brings the target's counters up and flushes. Fields are
 * matched by position alone, so the target must list its fields in the order of the definition.
 * Each record passes through one image buffer that is cleared and refilled, while the RecordID and
 * record hash are carried over as stored bytes.
 */
#include "engine/cursor/TableCopy.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// Every key field is a copied field or a system field.
bool KeyFieldsFit(const TIndexDescriptor& index, std::int32_t fieldCount) {
  // A 0 ends the list early, and an index with no key fields passes. With fieldCount 5, keys 2, 7,
  // 0 fail at 7, while 2, 5, 0 fit.
  for (std::int16_t number : index.KeyFields) {
    if (number == 0) break;
    if (number == RecordIDFieldNumber || number == RecordHashFieldNumber) continue;
    if (number < 0 || number > fieldCount) return false;
  }
  return true;
}

TTableProperties SourceProperties(TDataTable& table) {
  TTableProperties properties;
  properties.LocaleID = table.GetLocaleID();
  properties.UserMajorVersion = table.GetUserMajorVersion();
  properties.UserMinorVersion = table.GetUserMinorVersion();
  properties.Encrypted = table.IsEncrypted();
  properties.Password = table.GetPassword();
  properties.Description = table.GetDescription();
  properties.IndexPageSize = table.GetIndexPageSize();
  properties.BlobBlockSize = table.GetBlobBlockSize();
  properties.LastAutoIncValue = table.GetLastAutoIncValue();
  return properties;
}

TTextIndexSettings SourceTextSettings(TDataCursor& source) {
  const TTextIndexParams& params = source.GetTextIndexParams();
  TTextIndexSettings settings;
  std::vector<std::string> words;
  const TLocaleStringList& stopWords = params.GetStopWords();
  for (int i = 0; i < stopWords.Count(); ++i) words.push_back(stopWords.Strings(i));
  settings.StopWords = std::move(words);
  settings.SpaceChars = params.GetSpaceChars();
  settings.IncludeChars = params.GetIncludeChars();
  return settings;
}

}  // namespace

TTableCopyDefinition DefineTableCopy(TDataCursor& source, bool copyIndexes) {
  TTableCopyDefinition definition;
  definition.Properties = SourceProperties(source.GetTable());
  definition.TextSettings = SourceTextSettings(source);
  std::vector<TFieldDescriptor>& fields = definition.Structure.Fields;
  for (std::int32_t position = 1; position <= source.GetFieldCount(); ++position) {
    TFieldDescriptor field = source.GetFieldDesc(position);
    // Stopping at the first hidden field keeps positions in the copy equal to those in the source,
    // which Append relies on.
    if (field.Hidden) break;
    // Append stores a computed field's value like any other, so the copy needs no expression.
    field.Computed = false;
    field.Expression = nullptr;
    fields.push_back(std::move(field));
  }
  const auto fieldCount = static_cast<std::int32_t>(fields.size());
  std::vector<TIndexDescriptor>& indexes = definition.Structure.Indexes;
  if (copyIndexes) {
    const TIndexDescriptor& primary = source.GetIndexDesc(PrimaryIndexNumber);
    // The first entry has to be a primary index, so one that needs an uncopied field gives way to
    // a RecordID key instead of being left out as a secondary is.
    indexes.push_back(KeyFieldsFit(primary, fieldCount) ? primary : MakeRecordIDPrimaryIndex());
    const std::int32_t secondaries = source.GetSecondaryIndexCount();
    for (std::int32_t number = 1; number <= secondaries; ++number) {
      const TIndexDescriptor& index = source.GetIndexDesc(static_cast<std::uint8_t>(number));
      if (KeyFieldsFit(index, fieldCount)) indexes.push_back(index);
    }
    const TIndexDescriptor& text = source.GetIndexDesc(TextIndexNumber);
    if (KeyFieldsFit(text, fieldCount)) definition.Structure.TextIndex = text;
  } else {
    indexes.push_back(MakeRecordIDPrimaryIndex());
  }
  return definition;
}

TTableRecordCopier::TTableRecordCopier(TDataCursor& source, TDataCursor& target)
    : FSource(source), FTarget(target), FImage(target.GetRecordSize(), 0) {}

void TTableRecordCopier::Append(std::span<const std::uint8_t> record) {
  // Values skipped below keep these zeros; without the clearing they would show the previous
  // record's data.
  std::fill(FImage.begin(), FImage.end(), 0);
  for (std::int32_t position = 1; position <= FTarget.GetFieldCount(); ++position) {
    const TFieldDescriptor& field = FSource.GetFieldDesc(position);
    if (field.DataType == dt::Blob) {
      if (!FSource.ReadStoredBlob(field, record, FBlob)) continue;
      FTarget.OpenBlob(position, FImage, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
      FTarget.PutBlob(position, FImage, 0, static_cast<std::int32_t>(FBlob.size()), FBlob.data());
      continue;
    }
    FValue.assign(FieldValueSize(field) + 1, 0);
    if (FSource.GetFieldValue(position, record, FValue.data())) continue;
    FTarget.SetFieldValue(position, FImage, false, true, FValue.data());
  }
  // The source's identity and hash go in as they are; KeepRecordID and a false ComputeHash below
  // ask the append to let them stand.
  std::memcpy(FImage.data() + RecordIDOffset, record.data() + RecordIDOffset, 4);
  std::memcpy(FImage.data() + RecordHashOffset, record.data() + RecordHashOffset, RecordHashSize);
  FTarget.AppendRecord(FImage.data(), {.Reposition = false,
                                       .SkipAutoInc = true,
                                       .KeepRecordID = true,
                                       .SkipUniqueChecks = true,
                                       .ComputeHash = false});
  ++FCount;
}

// Call after the last Append. A counter only rises: with 40 in the target and 55 in the source it
// becomes 55, while 60 in the target stays. Both are set ahead of the flushes so that these can
// include them.
void TTableRecordCopier::Finish() {
  TDataTable& source = FSource.GetTable();
  TDataTable& target = FTarget.GetTable();
  target.SetLastAutoIncValue(std::max(target.GetLastAutoIncValue(), source.GetLastAutoIncValue()));
  target.SetLastRecordID(std::max(target.GetLastRecordID(), source.GetLastRecordID()));
  target.FlushBuffers(false, true, true, true, true);
  target.FlushOSBuffers();
}

}  // namespace tarn
