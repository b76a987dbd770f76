/*
 * Implements the TDataSet virtual methods over rows kept in memory, with counters, hooks and
 * failures on demand for tests. FRows holds the whole table, FView the indexes of the rows inside
 * the current master range, and FPos a place in FView: -1 before the first row, the view's size
 * after the last. GetRecord copies a row image into a record buffer, field access works on the
 * buffer ActiveRecBuf picks, and InternalPost copies the buffer back. BLOB values live beside the
 * image and wait in FPendingBlobs until the post. Whatever changes the rows or the range must
 * refill FView and then set the position again.
 */
#include "MemoryDataSet.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dataset/BlobField.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"

namespace dataset::testing {
namespace {

bool IsTextType(TFieldType type) {
  return type == TFieldType::String || type == TFieldType::FixedChar || type == TFieldType::WideString ||
         type == TFieldType::Guid;
}

// A BLOB value seen through a stream; a writer works on the dataset's
// pending value of the field and marks the field modified.
class TMemoryBlobStream : public TStream {
 public:
  // A reading stream owns a copy of the value, so later edits of the field do not reach it. FField
  // stays null, which is how Write recognises it.
  TMemoryBlobStream(std::string value) : FOwnValue(std::move(value)), FValue(&FOwnValue) {}
  // A writing stream works straight on the caller's string, which must outlive it. Truncating
  // marks the field modified at once, so opening for writing and writing nothing still clears the
  // value.
  TMemoryBlobStream(std::string& pending, TBlobField* field, bool truncate) : FValue(&pending), FField(field) {
    if (truncate) {
      pending.clear();
      field->SetModified(true);
    }
  }

  std::size_t Read(void* buffer, std::size_t count) override {
    // Seek or SetSize can leave the position past the end; without this check the subtraction
    // below would wrap around to a huge count.
    if (FPosition >= FValue->size()) return 0;
    const std::size_t n = std::min(count, FValue->size() - FPosition);
    std::memcpy(buffer, FValue->data() + FPosition, n);
    FPosition += n;
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (FField == nullptr) throw std::logic_error("read-only BLOB stream");
    // The value only grows here: 2 bytes written at position 1 of a 5-byte value leave it 5 bytes
    // long. After a seek past the end, the gap is filled with zero bytes.
    if (FValue->size() < FPosition + count) FValue->resize(FPosition + count);
    std::memcpy(FValue->data() + FPosition, buffer, count);
    FPosition += count;
    FField->SetModified(true);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                              : origin == TSeekOrigin::Current ? static_cast<std::int64_t>(FPosition)
                                                               : static_cast<std::int64_t>(FValue->size());
    // A target before the start is clamped to 0, so offset -10 from position 4 gives 0. A target
    // past the end is kept.
    FPosition = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(FPosition);
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FValue->size()); }
  void SetSize(std::int64_t size) override {
    FValue->resize(static_cast<std::size_t>(size));
    if (FField != nullptr) FField->SetModified(true);
  }

 private:
  std::string FOwnValue;
  std::string* FValue;
  TBlobField* FField = nullptr;
  std::size_t FPosition = 0;
};

}  // namespace

// Gives the bytes a column's value takes in the record image, without the null flag in front of
// it. Text has one more for its terminating zero, so a String of size 10 takes 11. BLOB types
// reach the default and take none: their image part is the flag alone.
std::size_t NativeSize(TFieldType type, int size) {
  if (IsTextType(type)) return static_cast<std::size_t>(size) + 1;
  switch (type) {
    case TFieldType::Smallint:
    case TFieldType::Word:
    case TFieldType::Boolean: return 2;
    case TFieldType::Integer:
    case TFieldType::AutoInc:
    case TFieldType::Date:
    case TFieldType::Time: return 4;
    case TFieldType::Largeint:
    case TFieldType::Float:
    case TFieldType::Currency:
    case TFieldType::DateTime: return 8;
    case TFieldType::BCD: return 34;
    case TFieldType::Bytes: return static_cast<std::size_t>(size);
    case TFieldType::VarBytes: return static_cast<std::size_t>(size) + 2;
    default: return 0;
  }
}

TCell EncodeCell(const TColumn& column, const TVariant& value) {
  TCell cell;
  // Starting from zeros pads short text to the full column width, so equal values give equal bytes
  // for the comparison in Lookup. An empty value returns these zeros with HasValue false.
  cell.Bytes.assign(NativeSize(column.Type, column.Size), 0);
  if (value.IsEmpty()) return cell;
  cell.HasValue = true;
  std::uint8_t* p = cell.Bytes.data();
  if (IsTextType(column.Type)) {
    const std::string text = value.AsString();
    // The last byte is held back for the terminating zero: "abcd" in a String column of size 3 is
    // stored as "abc".
    std::memcpy(p, text.data(), std::min(text.size(), cell.Bytes.size() - 1));
    return cell;
  }
  switch (column.Type) {
    case TFieldType::Smallint: tarn::WriteI16LE(p, static_cast<std::int16_t>(value.AsInteger())); break;
    case TFieldType::Word: tarn::WriteU16LE(p, static_cast<std::uint16_t>(value.AsInteger())); break;
    case TFieldType::Boolean: tarn::WriteU16LE(p, value.AsBoolean() ? 1 : 0); break;
    case TFieldType::Integer:
    case TFieldType::AutoInc: tarn::WriteI32LE(p, value.AsInteger()); break;
    case TFieldType::Largeint: tarn::WriteI64LE(p, value.AsLargeInt()); break;
    case TFieldType::Float:
    case TFieldType::Currency: tarn::WriteF64LE(p, value.AsDouble()); break;
    default:
      // A BLOB cell carries only HasValue; AddRow puts the content into the row's Blobs.
      if (!IsBlobFieldType(column.Type)) throw std::logic_error("the tests write this type through its field");
  }
  return cell;
}

TMemoryDataSet::TMemoryDataSet(TComponent* owner, const std::string& name) : TDataSet(owner) {
  SetName(name);
  FMasterLink.SetOnMasterChange([this] { MasterChanged(); });
  FMasterLink.SetOnMasterDisable([this] { MasterDisabled(); });
}

// Closing has to happen here: once a base class destructor runs, virtual calls no longer reach
// this class's InternalClose.
TMemoryDataSet::~TMemoryDataSet() {
  Destroying();
  Close();
}

void TMemoryDataSet::AddColumn(const std::string& name, TFieldType type, int size, bool required) {
  CheckInactive();
  FColumns.push_back({name, type, size, required});
  // A column's offset is that of its null flag; the value follows one byte later. An Integer and
  // then a String of size 10 get offsets 0 and 5, and the record size becomes 5 + 12 = 17.
  FOffsets.push_back(FRecordSize);
  FRecordSize += 1 + NativeSize(type, size);
}

void TMemoryDataSet::AddRow(const std::vector<TVariant>& values) {
  // Ids only count up and are not reused, so a bookmark of a deleted row cannot match a newer one.
  // The zeroed image makes columns without a given value null.
  TRow row{FNextId++, std::vector<std::uint8_t>(FRecordSize, 0), {}};
  for (std::size_t i = 0; i < values.size() && i < FColumns.size(); ++i) {
    const TCell cell = EncodeCell(FColumns[i], values[i]);
    row.Image[FOffsets[i]] = cell.HasValue ? 1 : 0;
    std::copy(cell.Bytes.begin(), cell.Bytes.end(), row.Image.begin() + static_cast<std::ptrdiff_t>(FOffsets[i]) + 1);
    // Blobs is keyed by field number, which is the column index plus one.
    if (IsBlobFieldType(FColumns[i].Type) && cell.HasValue) row.Blobs[static_cast<int>(i) + 1] = values[i].AsString();
  }
  FRows.push_back(std::move(row));
  // The same view a refill would give, without walking every row again:
  // filling a large dataset row by row stays linear.
  if (InRange(FRows.back())) FView.push_back(static_cast<int>(FRows.size() - 1));
}

// Reads the stored table and not the cursor: row counts in FRows whatever the master range,
// unposted edits do not show, and an index past the end throws.
TVariant TMemoryDataSet::RowValue(std::size_t row, const std::string& column) const {
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    if (FColumns[i].Name != column) continue;
    const std::uint8_t* p = FRows.at(row).Image.data() + FOffsets[i];
    if (p[0] == 0) return TVariant::Null();
    if (IsTextType(FColumns[i].Type)) return TVariant(std::string(reinterpret_cast<const char*>(p + 1)));
    if (FColumns[i].Type == TFieldType::Integer) return TVariant(tarn::ReadI32LE(p + 1));
    throw std::logic_error("RowValue reads strings and integers");
  }
  throw std::logic_error("no column " + column);
}

std::string TMemoryDataSet::RowBlob(std::size_t row, const std::string& column) const {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Name == column) {
      auto it = FRows.at(row).Blobs.find(static_cast<int>(i) + 1);
      // A row without an entry for the column gives an empty string, the same as an empty value.
      return it == FRows.at(row).Blobs.end() ? std::string() : it->second;
    }
  throw std::logic_error("no column " + column);
}

void TMemoryDataSet::SetRowBlob(std::size_t row, const std::string& column, const std::string& value) {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Name == column) {
      FRows.at(row).Blobs[static_cast<int>(i) + 1] = value;
      // Keeps the null flag in step with the value; an empty BLOB counts as null, as it does in
      // InternalPost.
      FRows.at(row).Image[FOffsets[i]] = value.empty() ? 0 : 1;
    }
}

void TMemoryDataSet::InternalInitFieldDefs() {
  GetFieldDefs().Clear();
  for (const TColumn& column : FColumns) GetFieldDefs().Add(column.Name, column.Type, column.Size, column.Required);
}

void TMemoryDataSet::InternalOpen() {
  FCursorOpen = true;
  GetFieldDefs().SetUpdated(false);
  GetFieldDefs().Update();
  if (DefaultFields()) CreateFields();
  // The failure comes after the cursor is marked open and default fields are created, so a test
  // sees how a half-finished open is undone. FailOpen counts down: 2 makes the next two opens
  // throw.
  if (FailOpen > 0) {
    --FailOpen;
    throw EDatabaseError("open failed");
  }
  BindFields(true);
  SetBookmarkSize(FBookmarkBytes);
  LayOut();
  FRanged = false;
  // The master may already be active when this dataset opens, so its current values are taken here
  // without waiting for a change.
  if (FMasterLink.GetActive() && !FMasterLink.GetFields().empty()) TakeMasterRange();
  Refilter();
  // Before the first row, so that the first fetch with Next gives the first row of the view.
  FPos = -1;
}

void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FCursorOpen = false;
  FOldImage.clear();
  FPendingBlobs.clear();
}

// Sets the size of a record buffer: everything before InfoOffset(), one byte for the bookmark
// flag, then the bookmark. The key buffers get the same size because ActiveRecBuf hands them out
// as record buffers; clearing them also drops any search key entered so far.
void TMemoryDataSet::LayOut() {
  FBufferSize = InfoOffset() + 1 + FBookmarkBytes;
  FKeyBuffer.assign(FBufferSize, 0);
  FSavedKey.assign(FBufferSize, 0);
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  if (FailAlloc > 0) {
    --FailAlloc;
    throw EDatabaseError("out of buffers");
  }
  // Counts the buffers handed out and not yet freed; a thrown allocation above does not count.
  ++FLiveBuffers;
  return new std::uint8_t[FBufferSize]();
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  --FLiveBuffers;
  delete[] buffer;
  buffer = nullptr;
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  ++FFetches;
  const int size = static_cast<int>(FView.size());
  // An injected failure leaves FPos alone, so a repeated fetch continues from the same place. It
  // throws only when doCheck asks for it.
  if (FailFetch > 0) {
    --FailFetch;
    if (doCheck) throw EDatabaseError("fetch failed");
    return TGetResult::Error;
  }
  switch (mode) {
    case TGetMode::Next:
      // Running off an end parks FPos just outside the view. With 3 rows, Next from place 2 sets
      // FPos to 3 and reports Eof, and a following Prior comes back to place 2.
      if (FPos >= size - 1) {
        FPos = size;
        return TGetResult::Eof;
      }
      ++FPos;
      break;
    case TGetMode::Prior:
      if (FPos <= 0) {
        FPos = -1;
        return TGetResult::Bof;
      }
      --FPos;
      break;
    case TGetMode::Current:
      if (FPos < 0) return TGetResult::Bof;
      if (FPos >= size) return TGetResult::Eof;
      break;
  }
  const TRow& row = FRows[static_cast<std::size_t>(FView[static_cast<std::size_t>(FPos)])];
  std::copy(row.Image.begin(), row.Image.end(), buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::Current);
  // The bookmark is the row's id in the first four bytes and zeros after it. SetBookmarkData
  // copies FBookmarkBytes out of this array, so that size must lie between 4 and 64.
  std::uint8_t bookmark[64] = {};
  tarn::WriteI32LE(bookmark, row.Id);
  SetBookmarkData(buffer, bookmark);
  GetCalcFields(buffer);
  return TGetResult::OK;
}

// Zero flags make every stored column null. The bookmark area is left alone, because StoreNewRow
// later reads the insert place from it.
void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) { std::memset(buffer, 0, FRecordSize); }

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + FRecordSize, 0, GetCalcFieldsSize());
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[InfoOffset()]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[InfoOffset()] = static_cast<std::uint8_t>(flag);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + InfoOffset() + 1, FBookmarkBytes);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + InfoOffset() + 1, data, FBookmarkBytes);
}

// A row that is deleted or outside the range leaves FPos at -1.
void TMemoryDataSet::InternalGotoBookmark(const void* bookmark) {
  PositionOnRow(tarn::ReadI32LE(static_cast<const std::uint8_t*>(bookmark)));
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + InfoOffset() + 1); }

std::int32_t TMemoryDataSet::ActiveRowId() { return tarn::ReadI32LE(ActiveBuffer() + InfoOffset() + 1); }

int TMemoryDataSet::GetRecNo() {
  CheckActive();
  // While fields are being calculated, the number asked for is that of the record under
  // calculation, which need not be the active one.
  const TRecordBuffer buffer = GetState() == TDataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty() || GetBookmarkFlag(buffer) != TBookmarkFlag::Current) return -1;
  // Record numbers are places in the view counted from 1, so they shift with the master range. A
  // row no longer in the view gives -1.
  const auto it = std::find(FView.begin(), FView.end(), RowOfBuffer(buffer));
  return it == FView.end() ? -1 : static_cast<int>(it - FView.begin()) + 1;
}

void TMemoryDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  // A number outside the view, or the current one, is ignored before any scroll event is raised.
  if (recNo < 1 || recNo > static_cast<int>(FView.size()) || recNo == GetRecNo()) return;
  DoBeforeScroll();
  FPos = recNo - 1;
  CursorPosChanged();
  Resync({TResyncOption::Exact, TResyncOption::Center});
  DoAfterScroll();
}

int TMemoryDataSet::RowIndexOf(std::int32_t id) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == id) return static_cast<int>(i);
  return -1;
}

int TMemoryDataSet::RowOfBuffer(TRecordBuffer buffer) {
  return RowIndexOf(tarn::ReadI32LE(buffer + InfoOffset() + 1));
}

void TMemoryDataSet::PositionOnRow(std::int32_t id) {
  const int row = RowIndexOf(id);
  auto it = std::find(FView.begin(), FView.end(), row);
  // The view holds indexes into FRows and not ids, hence the two searches; it must have been
  // refilled after any insert or erase.
  FPos = row < 0 || it == FView.end() ? -1 : static_cast<int>(it - FView.begin());
}

// Compares the master's cells with the detail columns in order, byte for byte, so each pair must
// share type and size. A null master value matches only null, and detail columns beyond the
// master's cells are not compared.
bool TMemoryDataSet::InRange(const TRow& row) const {
  if (!FRanged) return true;
  std::size_t i = 0;
  for (TField* field : GetFieldList(FDetailColumns)) {
    if (i >= FRange.size()) break;
    const std::uint8_t* p = row.Image.data() + ColumnOffset(field->GetFieldNo());
    const TCell& key = FRange[i++];
    if ((p[0] != 0) != key.HasValue) return false;
    if (key.HasValue && !std::equal(key.Bytes.begin(), key.Bytes.end(), p + 1)) return false;
  }
  return true;
}

void TMemoryDataSet::Refilter() {
  FView.clear();
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (InRange(FRows[i])) FView.push_back(static_cast<int>(i));
}

// Decides for field reads and writes alike which buffer stands for the record in the current
// state. Null means there is no record, which GetFieldData reports as a null value.
TRecordBuffer TMemoryDataSet::ActiveRecBuf() {
  switch (GetState()) {
    case TDataSetState::SetKey: return FKeyBuffer.data();
    case TDataSetState::CalcFields: return CalcBuffer();
    case TDataSetState::OldValue:
      // InternalEdit saved this image; outside an edit nothing has changed, so the active record
      // is its own old value.
      if (!FOldImage.empty()) return FOldImage.data();
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::Edit:
    case TDataSetState::Insert: return ActiveBuffer();
    case TDataSetState::Browse: return IsEmpty() ? nullptr : ActiveBuffer();
    default: return nullptr;
  }
}

bool TMemoryDataSet::GetFieldData(const TField* field, void* buffer) {
  TRecordBuffer record = ActiveRecBuf();
  if (record == nullptr) return false;
  // Fields with a positive number are table columns. The others lie behind the record image at
  // their own offset, also with a flag byte first. A null buffer only asks whether there is a
  // value.
  const std::size_t offset =
      field->GetFieldNo() > 0 ? ColumnOffset(field->GetFieldNo()) : FRecordSize + field->GetOffset();
  if (record[offset] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, record + offset + 1, field->GetDataSize());
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = GetState();
  if (!IsEditState(state) && state != TDataSetState::CalcFields) DatabaseError(dsmsg::NotEditing, this);
  if (state == TDataSetState::SetKey && !GetIsIndexField(field))
    DatabaseErrorFmt("Field '%s' is not in the current index", {field->GetDisplayName()}, this);
  TRecordBuffer record = ActiveRecBuf();
  std::size_t offset = FRecordSize + field->GetOffset();
  if (field->GetFieldNo() > 0) {
    // While calculating, table columns may not be written; only the fields behind the image may.
    if (state == TDataSetState::CalcFields) DatabaseError(dsmsg::NotEditing, this);
    if (field->GetReadOnly() && state != TDataSetState::SetKey)
      DatabaseErrorFmt(dsmsg::FieldReadOnly, {field->GetDisplayName()}, this);
    // Validation comes before the buffer is touched, so a validator that throws leaves the old
    // value in place.
    field->Validate(buffer);
    offset = ColumnOffset(field->GetFieldNo());
  }
  record[offset] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr)
    std::memcpy(record + offset + 1, buffer, field->GetDataSize());
  else
    std::memset(record + offset + 1, 0, field->GetDataSize());
  // Values written by a calculation raise no change event.
  if (state != TDataSetState::CalcFields) DataEvent(TDataEvent::FieldChange, {field});
}

void TMemoryDataSet::DataConvert(const TField* field, const void* source, void* dest, bool toNative) {
  if (toNative && field->GetDataType() == TFieldType::BCD) {
    ++FBCDToNative;
    // Clears all 34 bytes that NativeSize gives a BCD before converting, so bytes the conversion
    // might leave alone are not random.
    std::memset(dest, 0, 34);
  }
  TDataSet::DataConvert(field, source, dest, toNative);
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = static_cast<TBlobField*>(field);
  const int fieldNo = field->GetFieldNo();
  auto pending = FPendingBlobs.find(fieldNo);
  std::string stored;
  TRecordBuffer record = ActiveRecBuf();
  // An inserted record has another flag, though its bookmark may name the row it goes in front of.
  // Without this test it would show that row's BLOB.
  if (record != nullptr && GetBookmarkFlag(record) == TBookmarkFlag::Current) {
    const int row = RowOfBuffer(record);
    if (row >= 0 && FRows[static_cast<std::size_t>(row)].Blobs.count(fieldNo) != 0)
      stored = FRows[static_cast<std::size_t>(row)].Blobs.at(fieldNo);
  }
  if (mode == TBlobStreamMode::Read)
    return std::make_unique<TMemoryBlobStream>(pending != FPendingBlobs.end() ? pending->second : stored);
  if (!IsEditState(GetState())) DatabaseError(dsmsg::NotEditing, this);
  // The first writer starts from the stored value, and later ones go on with the same pending one.
  // Only mode Write then empties it.
  if (pending == FPendingBlobs.end()) pending = FPendingBlobs.emplace(fieldNo, stored).first;
  return std::make_unique<TMemoryBlobStream>(pending->second, blob, mode == TBlobStreamMode::Write);
}

void TMemoryDataSet::CloseBlob(TField* field) {
  ++FCloseBlobCalls;
  // Dropping the pending value makes the field show the stored one again, and a post then leaves
  // that unchanged.
  FPendingBlobs.erase(field->GetFieldNo());
}

void TMemoryDataSet::InternalEdit() {
  // The hook runs before the old image is taken, so one that throws leaves no image behind.
  if (EditHook) EditHook();
  FOldImage.assign(ActiveBuffer(), ActiveBuffer() + FBufferSize);
}

// Pending BLOB values go with the record; their columns' null flags follow.
void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (PostHook) PostHook();
  TRecordBuffer buffer = ActiveBuffer();
  // The flags must be set in the buffer before the image is copied from it below, or a row could
  // hold a BLOB and still read as null.
  for (const auto& [fieldNo, value] : FPendingBlobs) buffer[ColumnOffset(fieldNo)] = value.empty() ? 0 : 1;
  std::int32_t id = 0;
  if (GetState() == TDataSetState::Edit) {
    TRow& row = FRows.at(static_cast<std::size_t>(RowOfBuffer(buffer)));
    row.Image.assign(buffer, buffer + FRecordSize);
    for (const auto& [fieldNo, value] : FPendingBlobs) row.Blobs[fieldNo] = value;
    id = row.Id;
  } else {
    StoreNewRow(buffer, GetBookmarkFlag(buffer) == TBookmarkFlag::Eof);
    // StoreNewRow has just used up one id, so the new row's is one less than the next.
    id = FNextId - 1;
  }
  FOldImage.clear();
  // The changed key may have moved the row out of the master range; PositionOnRow then finds
  // nothing and sets FPos to -1.
  Refilter();
  PositionOnRow(id);
}

void TMemoryDataSet::StoreNewRow(TRecordBuffer buffer, bool append) {
  TRow row{FNextId++, std::vector<std::uint8_t>(buffer, buffer + FRecordSize), {}};
  for (const auto& [fieldNo, value] : FPendingBlobs) row.Blobs[fieldNo] = value;
  // The end is the default place. A Bof flag puts the row first, and Inserted puts it in front of
  // the bookmarked row: with rows A, B, C and the bookmark on B, the order becomes A, new, B, C.
  // If that row is gone, its index -1 is raised to 0.
  auto place = FRows.end();
  if (!append) {
    const TBookmarkFlag flag = GetBookmarkFlag(buffer);
    if (flag == TBookmarkFlag::Bof)
      place = FRows.begin();
    else if (flag == TBookmarkFlag::Inserted)
      place = FRows.begin() + std::max(0, RowOfBuffer(buffer));
  }
  FRows.insert(place, std::move(row));
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  StoreNewRow(buffer, append);
  const std::int32_t id = FNextId - 1;
  Refilter();
  PositionOnRow(id);
}

void TMemoryDataSet::InternalCancel() {
  FOldImage.clear();
  FPendingBlobs.clear();
}

void TMemoryDataSet::InternalDelete() {
  if (DeleteHook) DeleteHook();
  InternalCancel();
  FreeFieldBuffers();
  const int row = RowOfBuffer(ActiveBuffer());
  // The place is noted before the erase, and the next row slides into it. Deleting place 1 of 3
  // stays on 1; deleting place 2 leaves FPos at 2, now just past the two remaining rows.
  const int at = static_cast<int>(std::find(FView.begin(), FView.end(), row) - FView.begin());
  FRows.erase(FRows.begin() + row);
  Refilter();
  FPos = std::min(at, static_cast<int>(FView.size()));
}

void TMemoryDataSet::SetKey() {
  CheckBrowseMode();
  // Kept so that Cancel can restore the key as it was before this round of editing.
  FSavedKey = FKeyBuffer;
  SetState(TDataSetState::SetKey);
  SetModified(FKeyModified);
  DataEvent(TDataEvent::DataSetChange);
}

void TMemoryDataSet::Post() {
  TDataSet::Post();
  // The state is still SetKey only if a key was being entered; an edit or insert is handled by the
  // inherited Post.
  if (GetState() == TDataSetState::SetKey) EndKey(true);
}

void TMemoryDataSet::Cancel() {
  TDataSet::Cancel();
  if (GetState() == TDataSetState::SetKey) EndKey(false);
}

void TMemoryDataSet::EndKey(bool commit) {
  DataEvent(TDataEvent::CheckBrowseMode);
  // A commit remembers the modified mark for the next SetKey. A cancel puts back the saved key and
  // leaves the remembered mark as it was.
  if (commit)
    FKeyModified = GetModified();
  else
    FKeyBuffer = FSavedKey;
  SetState(TDataSetState::Browse);
  DataEvent(TDataEvent::DataSetChange);
}

bool TMemoryDataSet::GetIsIndexField(const TField* field) const {
  // A field without a table column cannot be part of the index.
  if (field->GetFieldNo() <= 0) return false;
  for (TField* index : GetFieldList(FIndexColumns))
    if (index == field) return true;
  return false;
}

void TMemoryDataSet::UpdateIndexDefs() {
  ++FIndexDefUpdates;
  FIndexDefs.Clear();
  FIndexDefs.Add("", FIndexColumns, {TIndexOption::Primary, TIndexOption::Unique});
  FIndexDefs.Add("ByName", "name", {TIndexOption::CaseInsensitive});
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // Checked before the link changes, so a refused source leaves the old one in place.
  if (IsLinkedTo(source)) DatabaseError(dsmsg::CircularDataLink, this);
  FMasterLink.SetDataSource(source);
}

void TMemoryDataSet::MasterChanged() {
  ++FMasterChanges;
  // A pending edit has to be settled while the old range still holds; changing the view first
  // would move the rows under it.
  CheckBrowseMode();
  TakeMasterRange();
  Refilter();
  First();
}

void TMemoryDataSet::TakeMasterRange() {
  FRange.clear();
  for (TField* field : FMasterLink.GetFields()) {
    TCell cell;
    cell.Bytes.assign(field->GetDataSize(), 0);
    // A null master field gives a cell without a value, which InRange matches with null detail
    // columns.
    cell.HasValue = field->GetData(cell.Bytes.data());
    FRange.push_back(cell);
  }
  FRanged = true;
}

void TMemoryDataSet::MasterDisabled() {
  ++FMasterDisables;
  CheckBrowseMode();
  // Without a master the range is lifted and every row shows again.
  FRanged = false;
  Refilter();
  First();
}

TVariant TMemoryDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                                const std::string& resultFields) {
  CheckBrowseMode();
  // Takes a single key field and searches only the current view; rows where that column is null
  // are skipped.
  const TField* key = FieldByName(keyFields);
  const TCell cell = EncodeCell(FColumns.at(static_cast<std::size_t>(key->GetFieldNo() - 1)), keyValues);
  const std::size_t offset = ColumnOffset(key->GetFieldNo());
  for (int index : FView) {
    const TRow& row = FRows[static_cast<std::size_t>(index)];
    if (row.Image[offset] == 0 || !std::equal(cell.Bytes.begin(), cell.Bytes.end(), row.Image.begin() +
                                                                                          static_cast<std::ptrdiff_t>(offset) + 1))
      continue;
    // The row found goes through the temporary buffer, so calculated result fields work too and
    // the cursor does not move. The CalcFields state makes ActiveRecBuf read the calculation
    // buffer in place of the active record.
    TRecordBuffer temp = TempBuffer();
    std::copy(row.Image.begin(), row.Image.end(), temp);
    GetCalcFields(temp);
    TTempState calc(*this, TDataSetState::CalcFields);
    return FieldByName(resultFields)->GetValue();
  }
  return TVariant::Null();
}

bool TMemoryDataSet::Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const TField* key = FieldByName(keyFields);
  const TColumn& column = FColumns.at(static_cast<std::size_t>(key->GetFieldNo() - 1));
  const std::size_t offset = ColumnOffset(key->GetFieldNo());
  const TCell cell = EncodeCell(column, keyValues);
  const bool text = IsTextType(column.Type);
  const std::string wanted = text && cell.HasValue ? keyValues.AsString() : std::string();
  const auto sameChar = [&](char a, char b) {
    return options.Contains(TLocateOption::CaseInsensitive) ? tarn::AnsiUpperChar(a) == tarn::AnsiUpperChar(b)
                                                            : a == b;
  };
  for (int index : FView) {
    const TRow& row = FRows[static_cast<std::size_t>(index)];
    const std::uint8_t* p = row.Image.data() + offset;
    // A null key finds the first row whose column is null, and a null column never matches a real
    // key.
    if ((p[0] != 0) != cell.HasValue) continue;
    bool match = true;
    if (text && cell.HasValue) {
      const char* chars = reinterpret_cast<const char*>(p + 1);
      const std::string stored(chars, strnlen(chars, cell.Bytes.size()));
      // With PartialKey, "Sm" finds "Smith". The length test also keeps the comparison below from
      // reading past a stored text shorter than the wanted one.
      const bool lengthFits = options.Contains(TLocateOption::PartialKey) ? stored.size() >= wanted.size()
                                                                          : stored.size() == wanted.size();
      match = lengthFits && std::equal(wanted.begin(), wanted.end(), stored.begin(), sameChar);
    } else if (cell.HasValue) {
      match = std::equal(cell.Bytes.begin(), cell.Bytes.end(), p + 1);
    }
    if (!match) continue;
    // Built like the bookmark in GetRecord, with the id first and zeros after it. The cursor moves
    // only here, so a search without a match leaves it where it was.
    TBookmark bookmark(FBookmarkBytes, 0);
    tarn::WriteI32LE(bookmark.data(), row.Id);
    GotoBookmark(bookmark);
    return true;
  }
  return false;
}

void TMemoryDataSet::SwitchBookmarkSize(std::size_t size, bool fail) {
  CheckBrowseMode();
  RelayoutRecordBuffers([&] {
    // Throws before any size has changed, so the old layout stays valid. Otherwise the bookmark
    // and buffer sizes change together inside this callback, since buffers allocated with one
    // layout cannot be used with another.
    if (fail) throw EDatabaseError("layout failed");
    FBookmarkBytes = size;
    SetBookmarkSize(size);
    LayOut();
  });
  Resync({});
}

}  // namespace dataset::testing
