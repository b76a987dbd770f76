// An in-memory dataset for the framework's tests: rows of native values in
// a vector, a cursor that is an index into the rows in view, bookmarks that
// are row identifiers. It counts its fetches and buffers, can fail on
// demand, keeps a key buffer for the set-key state, follows a master
// through a master link (an equality range over detail columns), and keeps
// BLOB values beside the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSet.h"
#include "dataset/DataSource.h"
#include "dataset/IndexDefs.h"
#include "dataset/MasterDataLink.h"

namespace dataset::testing {

struct TColumn {
  std::string Name;
  TFieldType Type;
  int Size = 0;
  bool Required = false;
};

// The native value of a column: a null flag and the bytes.
struct TCell {
  bool HasValue = false;
  std::vector<std::uint8_t> Bytes;
};

// Native bytes of a value for the column types the tests fill directly:
// strings, whole numbers, floats and booleans.
TCell EncodeCell(const TColumn& column, const TVariant& value);
std::size_t NativeSize(TFieldType type, int size);

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(TComponent* owner = nullptr, const std::string& name = "");
  ~TMemoryDataSet() override;

  // Columns, while closed; rows at any time (seen after the next refill).
  void AddColumn(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void AddRow(const std::vector<TVariant>& values);
  std::size_t GetRowCount() const { return FRows.size(); }
  // A stored row's column as the tests wrote it (strings and whole numbers).
  TVariant RowValue(std::size_t row, const std::string& column) const;
  std::string RowBlob(std::size_t row, const std::string& column) const;
  void SetRowBlob(std::size_t row, const std::string& column, const std::string& value);

  // Counters.
  int GetFetches() const { return FFetches; }
  void ResetFetches() { FFetches = 0; }
  int GetLiveBuffers() const { return FLiveBuffers; }
  int GetCloseBlobCalls() const { return FCloseBlobCalls; }
  int GetBCDToNativeConversions() const { return FBCDToNative; }

  // Failures on demand: each count is the number of calls that fail.
  int FailOpen = 0;       // InternalOpen raises after making its fields
  int FailFetch = 0;      // GetRecord answers Error (raising when checked)
  // Run first in InternalEdit, InternalPost (after the required-field
  // check) and InternalDelete; they raise to make the change fail.
  std::function<void()> EditHook, PostHook, DeleteHook;
  int FailAlloc = 0;      // AllocRecordBuffer raises
  bool ReadOnly = false;  // CanModify is false

  int GetRecordCount() override { return static_cast<int>(FView.size()); }
  // Record numbers are places in the rows in view (1-based); a test can
  // take them away to stand for a dataset that has none.
  bool Sequenced = true;
  bool IsSequenced() override { return Sequenced; }
  int GetRecNo() override;
  // Moves to that place (centred in the window); a number outside the rows
  // moves nothing.
  void SetRecNo(int recNo) override;
  bool GetCanModify() override { return !ReadOnly; }

  // The set-key state: field writes go to the key buffer, restricted to the
  // index columns; Post keeps the key, Cancel restores it.
  void SetKey();
  void SetIndexColumns(const std::string& names) { FIndexColumns = names; }
  bool GetKeyModified() const { return FKeyModified; }
  void Post() override;
  void Cancel() override;
  bool GetIsIndexField(const TField* field) const override;
  // One primary index over the index columns, read afresh by each update.
  TIndexDefs& GetIndexDefs() { return FIndexDefs; }
  void UpdateIndexDefs() override;
  int GetIndexDefUpdates() const { return FIndexDefUpdates; }

  // Master-detail: rows whose DetailColumns equal the master's MasterFields.
  void SetMasterSource(TDataSource* source);
  void SetMasterFields(const std::string& names) { FMasterLink.SetFieldNames(names); }
  void SetDetailColumns(const std::string& names) { FDetailColumns = names; }
  TDataSource* GetDataSource() const override { return FMasterLink.GetDataSource(); }
  TMasterDataLink& GetMasterLink() { return FMasterLink; }
  int GetMasterChanges() const { return FMasterChanges; }
  int GetMasterDisables() const { return FMasterDisables; }

  // Lookup through the temporary buffer: the active record stays.
  TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                  const std::string& resultFields) override;

  // Locate: the first row in row order whose key column equals the value
  // (PartialKey: a text starts with it; CaseInsensitive: text ignoring case
  // as the engine's default code page does). One key column.
  bool Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) override;

  // A new bookmark size: every buffer is laid out again (as an index switch
  // does), then the window is refilled.
  void SwitchBookmarkSize(std::size_t size, bool fail = false);

  // Bookmark bytes of the active record (the row identifier first).
  std::int32_t ActiveRowId();

  bool GetFieldData(const TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  void DataConvert(const TField* field, const void* source, void* dest, bool toNative) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField* field) override;

  // Exposed for the tests of the subclass services.
  using TDataSet::ActiveBuffer;
  using TDataSet::CalcBuffer;
  using TDataSet::SetModified;
  using TDataSet::SetState;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { FPos = -1; }
  void InternalLast() override { FPos = static_cast<int>(FView.size()); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;

 private:
  struct TRow {
    std::int32_t Id;
    std::vector<std::uint8_t> Image;
    std::map<int, std::string> Blobs;
  };

  void LayOut();
  std::size_t ColumnOffset(int fieldNo) const { return FOffsets.at(static_cast<std::size_t>(fieldNo - 1)); }
  std::size_t InfoOffset() const { return FRecordSize + GetCalcFieldsSize(); }
  TRecordBuffer ActiveRecBuf();
  int RowIndexOf(std::int32_t id) const;
  int RowOfBuffer(TRecordBuffer buffer);
  void Refilter();
  void StoreNewRow(TRecordBuffer buffer, bool append);
  void PositionOnRow(std::int32_t id);
  void MasterChanged();
  // Limits the rows to those whose detail columns hold the master fields'
  // present values.
  void TakeMasterRange();
  void MasterDisabled();
  bool InRange(const TRow& row) const;
  void EndKey(bool commit);

  std::vector<TColumn> FColumns;
  std::vector<TRow> FRows;
  std::vector<int> FView;  // indexes into FRows
  int FPos = -1;           // index into FView; -1 before the first, size after the last
  std::int32_t FNextId = 1;
  bool FCursorOpen = false;
  std::vector<std::size_t> FOffsets;
  std::size_t FRecordSize = 0;
  std::size_t FBookmarkBytes = 4;
  std::size_t FBufferSize = 0;

  std::vector<std::uint8_t> FOldImage;
  std::vector<std::uint8_t> FKeyBuffer;
  std::vector<std::uint8_t> FSavedKey;
  bool FKeyModified = false;
  std::string FIndexColumns;
  TIndexDefs FIndexDefs{this};
  int FIndexDefUpdates = 0;
  std::map<int, std::string> FPendingBlobs;  // by field number, during an edit

  TMasterDataLink FMasterLink{this};
  std::string FDetailColumns;
  std::vector<TCell> FRange;
  bool FRanged = false;
  int FMasterChanges = 0;
  int FMasterDisables = 0;

  int FFetches = 0;
  int FLiveBuffers = 0;
  int FCloseBlobCalls = 0;
  int FBCDToNative = 0;
};

}  // namespace dataset::testing
