// TDataCursor: saving the records a cursor sees into the engine's table
// stream, and appending the records of such a stream to the table
// (TableStreamBytes.h draws the layout).
//
// Nothing a stream holds is trusted. Every length is checked against the
// bytes left; a definition must describe a field its type can have; every
// entry is read by the stream's own definition, whatever the field it goes
// to, and converted in a buffer large enough for both sizes. A short or
// damaged block therefore ends in an engine error, never in a read past
// its end, and a record that cannot be read is never appended.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableStreamBytes.h"
#include "engine/expr/ValueConversion.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

using TStreamMode = TDataCursor::TStreamMode;

constexpr const char* kInvalidSignature = "Invalid signature in stream data";
constexpr const char* kInvalidVersion = "Invalid engine version number in stream data";
constexpr const char* kInvalidFieldCount = "Invalid field count in stream data";
constexpr const char* kInvalidDefinitions = "Invalid field definitions in stream data";
constexpr const char* kInvalidNullByte = "Invalid NULL byte in stream data";
constexpr const char* kInvalidDataValue = "Invalid data value in stream data";
constexpr const char* kInvalidBlobSize = "Invalid BLOB field size in stream data";
constexpr const char* kInvalidBlobData = "Invalid BLOB data value in stream data";

// 11312 naming the cursor's table, with detail.
[[noreturn]] void RaiseStreamError(const TDataCursor& cursor, const std::string& detail) {
  TErrorArgs args = cursor.ErrorArgs();
  args.Message = detail;
  RaiseError(err::LoadStreamError, args);
}

// A field name's length travels in one byte.
constexpr std::size_t kMaxStreamNameLength = 255;

// Whether a field of type can be stored in size bytes: a fixed-size type
// in exactly its size, the others in at most the largest value.
bool HoldsFieldOfType(TEngineDataType type, std::uint16_t size) {
  if (!IsTableFieldType(type)) return false;
  const std::uint16_t fixed = GetFixedStoredSize(type);
  if (fixed != 0) return size == fixed;
  return size >= 1 && size <= MaxValueBufferSize;
}

// ---- Saving ------------------------------------------------------------------------

class TTableStreamSaver {
 public:
  TTableStreamSaver(TDataCursor& cursor, TStreamMode mode)
      : FCursor(cursor), FMode(mode), FRecord(cursor.GetRecordSize(), 0) {}

  void WriteHeader(const TDigest& signature) {
    FOut.PutBytes(signature);
    FOut.PutI64(TableStreamVersion);
    const std::int32_t count = FCursor.GetFieldCount();
    FOut.PutI16(static_cast<std::int16_t>(count));
    for (std::int32_t position = 1; position <= count; ++position) {
      const TFieldDescriptor& field = FCursor.GetFieldDesc(position);
      FOut.PutU8(field.DataType);
      FOut.PutU16(field.PhysicalSize);
      FOut.PutU8(field.PhysicalScale);
      const std::size_t length = std::min(field.FieldName.size(), kMaxStreamNameLength);
      FOut.PutU8(static_cast<std::uint8_t>(length));
      FOut.PutBytes({reinterpret_cast<const std::uint8_t*>(field.FieldName.data()), length});
    }
  }

  void WriteRecords() {
    FCursor.SetToBegin();
    TProgressReporter progress = FCursor.NewProgressReporter(FCursor.GetRecordCount());
    std::int64_t written = 0;
    while (true) {
      const TEngineErrorCode result = FCursor.GetNextRecord(FRecord.data());
      if (result == err::EndOfTable) break;
      if (result != ReadOK) FCursor.RaiseReadResult(result);
      WriteI32LE(FRecord.data() + RecordLinkOffset, FCursor.GetRecordNumber());
      WriteRecord();
      progress.Advance(++written);
    }
    progress.Finish();
  }

  std::vector<std::uint8_t> Take() { return FOut.Take(); }

 private:
  void WriteRecord() {
    if (FMode == TStreamMode::RecordKeeping) {
      FOut.PutI32(ReadI32LE(FRecord.data() + RecordLinkOffset));
      FOut.PutI32(ReadI32LE(FRecord.data() + RecordIDOffset));
      FOut.PutBytes({FRecord.data() + RecordHashOffset, RecordHashSize});
      FOut.PutU8(FRecord[RecordStateOffset]);
    }
    for (std::int32_t position = 1; position <= FCursor.GetFieldCount(); ++position) WriteEntry(position);
  }

  void WriteEntry(std::int32_t position) {
    const TFieldDescriptor& field = FCursor.GetFieldDesc(position);
    if (field.DataType == dt::Blob) {
      if (!FCursor.ReadStoredBlob(field, FRecord, FBlob)) {
        FOut.PutU8(0);
        return;
      }
      FOut.PutU8(StreamValuePresent);
      FOut.PutI32(static_cast<std::int32_t>(FBlob.size()));
      FOut.PutBytes(FBlob);
      return;
    }
    FValue.assign(FieldValueSize(field), 0);
    if (FCursor.GetFieldValue(position, FRecord, FValue.data())) {
      FOut.PutU8(0);
      return;
    }
    FOut.PutU8(StreamValuePresent);
    FOut.PutBytes(FValue);
  }

  TDataCursor& FCursor;
  TStreamMode FMode;
  TTableStreamWriter FOut;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint8_t> FValue;
  std::vector<std::uint8_t> FBlob;
};

// ---- Loading -----------------------------------------------------------------------

// One field definition of a stream, with the cursor field its name names.
struct TStreamField {
  TEngineDataType DataType = dt::Unknown;
  std::uint16_t StoredSize = 0;
  std::uint8_t StoredScale = 0;
  std::int32_t Position = 0;
  const TFieldDescriptor* Field = nullptr;
};

// Sets the cursor's keep-caller-RecordIDs flag for a load and gives it its
// old value back at the end, also when the load fails.
class TKeepCallerRecordIDsScope {
 public:
  TKeepCallerRecordIDsScope(TDataCursor& cursor, bool value)
      : FCursor(cursor), FOld(cursor.KeepsCallerRecordIDs()) {
    FCursor.SetKeepCallerRecordIDs(value);
  }
  ~TKeepCallerRecordIDsScope() { FCursor.SetKeepCallerRecordIDs(FOld); }
  TKeepCallerRecordIDsScope(const TKeepCallerRecordIDsScope&) = delete;
  TKeepCallerRecordIDsScope& operator=(const TKeepCallerRecordIDsScope&) = delete;

 private:
  TDataCursor& FCursor;
  bool FOld;
};

// Frees the BLOB values one record opened (free-after-write), also when
// its append failed and so did not free them.
class TRecordBlobsRelease {
 public:
  explicit TRecordBlobsRelease(TDataCursor& cursor) : FCursor(cursor) {}
  ~TRecordBlobsRelease() {
    try {
      FCursor.FreeAllBlobs(false);
    } catch (...) {
      // The failure that ended the record is the one to report.
    }
  }
  TRecordBlobsRelease(const TRecordBlobsRelease&) = delete;
  TRecordBlobsRelease& operator=(const TRecordBlobsRelease&) = delete;

 private:
  TDataCursor& FCursor;
};

// The RecordIDs a record-keeping load must not store again: those the
// table holds and those the stream gave before. The table's are read at
// the first record and again whenever the table changed since this load's
// last append (another cursor or process wrote), all under the write lock
// the append holds.
class TStreamRecordIDs final : public IKeptRecordIDCheck {
 public:
  void Admit(TDataCursor& cursor, std::int32_t recordID) override {
    if (FLoaded.contains(recordID)) {
      RaiseStreamError(cursor, "Duplicate RecordID " + std::to_string(recordID) + " in stream data");
    }
    const std::int32_t count = cursor.GetTable().GetDataChangeCount();
    if (!FTableRead || count != FChangeCount) {
      FInTable = cursor.ReadRecordIDs();
      FTableRead = true;
      FChangeCount = count;
    }
    if (FInTable.contains(recordID)) {
      RaiseStreamError(cursor, "RecordID " + std::to_string(recordID) + " in stream data is already in the table");
    }
  }

  void Stored(TDataCursor& cursor, std::int32_t recordID) override {
    FLoaded.insert(recordID);
    FInTable.insert(recordID);
    FChangeCount = cursor.GetTable().GetDataChangeCount();
  }

 private:
  std::unordered_set<std::int32_t> FLoaded;
  std::unordered_set<std::int32_t> FInTable;
  bool FTableRead = false;
  std::int32_t FChangeCount = 0;
};

class TTableStreamLoader {
 public:
  TTableStreamLoader(TDataCursor& cursor, const TDataEngine& engine, std::span<const std::uint8_t> block,
                     TStreamMode mode, TProgressReporter& progress)
      : FCursor(cursor),
        FEngine(engine),
        FReader(block),
        FKeeping(mode == TStreamMode::RecordKeeping),
        FProgress(progress),
        FImage(cursor.GetRecordSize(), 0) {}

  void Run() {
    const std::int16_t count = ReadHeader();
    // No definitions: whatever follows holds no value for any field.
    if (count == 0) return;
    ReadDefinitions(count);
    FProgress.Advance(static_cast<std::int64_t>(FReader.Offset()));
    while (!FReader.AtEnd()) {
      LoadRecord();
      FProgress.Advance(static_cast<std::int64_t>(FReader.Offset()));
    }
  }

 private:
  [[noreturn]] void Fail(const char* detail) const { RaiseStreamError(FCursor, detail); }

  // The field count.
  std::int16_t ReadHeader() {
    std::span<const std::uint8_t> signature;
    if (!FReader.ReadBytes(StreamSignatureSize, signature) || !IsEngineSignature(FEngine, signature.data())) {
      Fail(kInvalidSignature);
    }
    if (!FReader.ReadI64(FVersion)) Fail(kInvalidVersion);
    // The count is signed: a negative one would pass the upper bound.
    std::int16_t count = 0;
    if (!FReader.ReadI16(count) || count < 0 || count > MaxStreamFieldCount) Fail(kInvalidFieldCount);
    return count;
  }

  void ReadDefinitions(std::int16_t count) {
    const bool wideSizes = FVersion >= StreamVersionWideSizes;
    for (std::int16_t i = 0; i < count; ++i) {
      TStreamField field;
      std::uint8_t narrowSize = 0;
      std::uint8_t nameLength = 0;
      std::span<const std::uint8_t> name;
      const bool read = FReader.ReadU8(field.DataType) &&
                        (wideSizes ? FReader.ReadU16(field.StoredSize) : FReader.ReadU8(narrowSize)) &&
                        FReader.ReadU8(field.StoredScale) && FReader.ReadU8(nameLength) &&
                        FReader.ReadBytes(nameLength, name);
      if (!wideSizes) field.StoredSize = narrowSize;
      if (!read || !HoldsFieldOfType(field.DataType, field.StoredSize)) Fail(kInvalidDefinitions);
      FindField(std::string(name.begin(), name.end()), field);
      FFields.push_back(field);
    }
  }

  // The cursor field of that name, in any letter case; the system fields
  // take no stream values.
  void FindField(const std::string& name, TStreamField& field) const {
    const TFieldDescriptor& found = FCursor.GetFieldDescByName(name);
    for (std::int32_t position = 1; position <= FCursor.GetFieldCount(); ++position) {
      if (&FCursor.GetFieldDesc(position) == &found) {
        field.Position = position;
        field.Field = &found;
        return;
      }
    }
    TErrorArgs args = FCursor.ErrorArgs();
    args.Field = name;
    RaiseError(err::InvalidFieldName, args);
  }

  void LoadRecord() {
    std::int32_t number = 0;
    std::int32_t recordID = 0;
    // The stream's digest is read past: the stored one is computed (below).
    std::span<const std::uint8_t> streamHash;
    std::uint8_t state = 0;
    if (FKeeping) {
      const bool read = FReader.ReadI32(number) && FReader.ReadI32(recordID) &&
                        (FVersion < StreamVersionRecordHash || FReader.ReadBytes(RecordHashSize, streamHash)) &&
                        FReader.ReadU8(state);
      if (!read) Fail(kInvalidDataValue);
    }
    // A deleted record's entries are read past, not stored.
    const bool store = !(FKeeping && state == RecordStateDeleted);
    TRecordBlobsRelease release(FCursor);
    if (store) FCursor.InitRecord(FImage);
    for (const TStreamField& field : FFields) ReadEntry(field, store);
    if (!store) return;
    if (!FKeeping) {
      FCursor.AppendRecord(FImage.data(), {.Reposition = false});
      return;
    }
    WriteI32LE(FImage.data() + RecordLinkOffset, number);
    WriteI32LE(FImage.data() + RecordIDOffset, recordID);
    // The stream's digest is kept only where it is the digest of the record
    // as stored, which is the digest computed: a value converted, cut,
    // cased, trimmed or filled in by the table changes the bytes it covers.
    FCursor.AppendRecord(FImage.data(), {.Reposition = false,
                                         .KeepRecordNumber = true,
                                         .KeepRecordID = true,
                                         .RecordIDCheck = &FRecordIDs});
  }

  void ReadEntry(const TStreamField& field, bool store) {
    std::uint8_t hasValue = 0;
    if (!FReader.ReadU8(hasValue)) Fail(kInvalidNullByte);
    if (hasValue != StreamValuePresent) {
      if (store) FCursor.SetFieldValue(field.Position, FImage, true, true, nullptr);
      return;
    }
    if (field.DataType == dt::Blob) {
      ReadBlobEntry(field, store);
    } else {
      ReadValueEntry(field, store);
    }
  }

  void ReadBlobEntry(const TStreamField& field, bool store) {
    std::int32_t length = 0;
    if (!FReader.ReadI32(length) || length < 0) Fail(kInvalidBlobSize);
    std::span<const std::uint8_t> content;
    if (!FReader.ReadBytes(static_cast<std::size_t>(length), content)) Fail(kInvalidBlobData);
    if (!store) return;
    if (field.Field->DataType != dt::Blob) Fail(kInvalidDataValue);
    FCursor.OpenBlob(field.Position, FImage, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
    FCursor.PutBlob(field.Position, FImage, 0, length, content.data());
    // A field named twice in the stream opens the same value again: the
    // later entry replaces it whole.
    FCursor.TruncateBlob(field.Position, FImage, length);
  }

  void ReadValueEntry(const TStreamField& field, bool store) {
    std::span<const std::uint8_t> bytes;
    if (!FReader.ReadBytes(field.StoredSize, bytes)) Fail(kInvalidDataValue);
    if (!store) return;
    const TFieldDescriptor& to = *field.Field;
    if (to.DataType == dt::Blob) Fail(kInvalidDataValue);
    // Zeros after the value end a text that filled its stored size.
    FValue.assign(std::max<std::size_t>({MaxValueBufferSize, field.StoredSize, to.PhysicalSize}) + 1, 0);
    std::copy(bytes.begin(), bytes.end(), FValue.begin());
    const TValueFormat from{.DataType = field.DataType, .Size = field.StoredSize, .Scale = field.StoredScale};
    const TValueFormat into{.DataType = to.DataType, .Size = to.PhysicalSize, .Scale = to.PhysicalScale};
    if (from.DataType != into.DataType || from.Size != into.Size || from.Scale != into.Scale) {
      if (!ConvertFieldValueInRange(from, into, FValue)) Fail(kInvalidDataValue);
      // A text longer than the field is cut there.
      if (to.DataType == dt::String && to.PhysicalSize > 0) FValue[to.PhysicalSize - 1u] = 0;
    }
    FCursor.SetFieldValue(field.Position, FImage, false, true, FValue.data());
  }

  TDataCursor& FCursor;
  const TDataEngine& FEngine;
  TTableStreamReader FReader;
  bool FKeeping;
  TProgressReporter& FProgress;
  std::int64_t FVersion = 0;
  std::vector<TStreamField> FFields;
  TStreamRecordIDs FRecordIDs;
  std::vector<std::uint8_t> FImage;
  std::vector<std::uint8_t> FValue;
};

}  // namespace

std::vector<std::uint8_t> TDataCursor::SaveToStream(TStreamMode mode) {
  if (!IsOpen()) Raise(err::InvalidHandle);
  // The whole stream reads one state of the table.
  TReadBracket bracket(*this);
  TTableStreamSaver saver(*this, mode);
  saver.WriteHeader(CurrentSignatureDigest(FDirectory.Engine));
  saver.WriteRecords();
  return saver.Take();
}

void TDataCursor::LoadFromStream(std::span<const std::uint8_t> block, TStreamMode mode) {
  if (!IsOpen()) Raise(err::InvalidHandle);
  TProgressReporter progress = NewProgressReporter(static_cast<std::int64_t>(block.size()));
  if (block.empty()) {
    progress.Finish();
    return;
  }
  // A plain load gives every record a new RecordID, whatever the caller
  // set the flag to.
  TKeepCallerRecordIDsScope keepRecordIDs(*this, mode == TStreamMode::RecordKeeping);
  TTableStreamLoader loader(*this, FDirectory.Engine, block, mode, progress);
  try {
    loader.Run();
  } catch (...) {
    // The records appended before the fault stay: a plain load's cursor
    // shows them as it would after a complete load.
    if (mode != TStreamMode::RecordKeeping) {
      try {
        Resync();
      } catch (...) {
        // The fault that ended the load is the one to report.
      }
    }
    throw;
  }
  progress.Finish();
  if (mode != TStreamMode::RecordKeeping) Resync();
}

}  // namespace tarn
