// The engine dataset: the framework's record-buffer protocol over one engine
// record cursor. It sizes and fills record buffers (RecordLayout.h), moves
// the cursor, forms and compares bookmarks, reads and writes field values in
// the engine's native form, and turns insert, edit, post, cancel and delete
// into the cursor's append, modify, cancel and delete. On top of that it
// maps filters, find, locate, lookup, key buffers, ranges and the switch of
// index onto the cursor.
//
// The table and query components supply the cursor (CreateCursor) and the
// four transfers; everything runs on the calling thread and the dataset
// holds no lock of its own.
//
// The members are grouped by the file that defines them, so that each
// concern has one place:
//   TarnDataSet.cpp          opening, closing, field definitions, labels
//   TarnDataSetRecords.cpp   buffers, GetRecord, counts, record numbers,
//                            bookmarks
//   TarnDataSetFields.cpp    field values, BLOBs, the active buffer
//   TarnDataSetEditing.cpp   edit, post, cancel, delete, new records
//   TarnDataSetFilters.cpp   filters and FindRecord
//   TarnDataSetLocate.cpp    Locate and Lookup
//   TarnDataSetKeys.cpp      index fields, key edits, ranges, index switch
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/ComponentTypes.h"
#include "engine/components/ProgressEvents.h"
#include "engine/components/RecordLayout.h"
#include "engine/components/TarnBaseDataSet.h"
#include "engine/cursor/TextTransferValues.h"

namespace tarn {

class TDataSetFilters;
class TKeyBuffers;

// The filter state and the key buffers are made by their own files, which
// hand over the deleter with the object; so the dataset's destructor needs
// neither class complete, and a dataset that never made one frees nothing.
template <typename T>
using TDataSetPartPtr = std::unique_ptr<T, void (*)(T*)>;

class TTarnDataSet : public TTarnBaseDataSet {
 public:
  explicit TTarnDataSet(dataset::TComponent* owner = nullptr);
  ~TTarnDataSet() override;

  // ---- Settings and opening (TarnDataSet.cpp) ----
  bool GetAutoDisplayLabels() const { return FAutoDisplayLabels; }
  // On a change, the display labels are set again.
  void SetAutoDisplayLabels(bool value);
  bool GetCopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool value) { FCopyOnAppend = value; }
  // The progress, log and data-lost events of the long operations.
  TProgressEvents& GetProgressEvents() { return FProgressEvents; }
  const TProgressEvents& GetProgressEvents() const { return FProgressEvents; }

  // Leaving the edit or insert state ends the edit's BLOB values
  // (TarnDataSetEditing.cpp).
  void DataEvent(dataset::TDataEvent event, const dataset::TDataEventInfo& info = {}) override;

  // ---- Counts, record numbers, bookmarks (TarnDataSetRecords.cpp) ----
  int GetRecordCount() override;
  // Checks active, then the cursor's count of the records it sees.
  virtual int GetExactRecordCount();
  int GetRecNo() override;
  void SetRecNo(int recNo) override;
  bool IsSequenced() override;
  bool BookmarkValid(const dataset::TBookmark& bookmark) override;
  int CompareBookmarks(const dataset::TBookmark& a, const dataset::TBookmark& b) override;
  std::size_t GetRecordSize() const override;

  // ---- Field values (TarnDataSetFields.cpp) ----
  // Native values: the cursor's value form of the field's type.
  bool GetFieldData(const dataset::TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(dataset::TField* field, const void* buffer) override;
  std::unique_ptr<dataset::TStream> CreateBlobStream(dataset::TField* field, dataset::TBlobStreamMode mode) override;
  void CloseBlob(dataset::TField* field) override;
  void SetStateFieldValue(dataset::TDataSetState state, dataset::TField* field,
                          const dataset::TVariant& value) override;
  bool GetCanModify() override;

  // ---- Filters and FindRecord (TarnDataSetFilters.cpp) ----
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(dataset::TFilterOptions options) override;
  void SetOnFilterRecord(dataset::TFilterRecordEvent handler) override;
  bool FindRecord(bool restart, bool goForward) override;
  // Seconds the cursor took to build the filters last activated.
  double GetFilterTime() const;

  // ---- Locate and Lookup (TarnDataSetLocate.cpp) ----
  bool Locate(const std::string& keyFields, const dataset::TVariant& keyValues,
              dataset::TLocateOptions options) override;
  dataset::TVariant Lookup(const std::string& keyFields, const dataset::TVariant& keyValues,
                           const std::string& resultFields) override;

  // ---- Index fields and key edits (TarnDataSetKeys.cpp) ----
  bool GetIsIndexField(const dataset::TField* field) const override;
  int GetIndexFieldCount() const { return static_cast<int>(FIndexFields.size()); }
  // The dataset's field at position Index of the active index's fields;
  // "Field index out of range", "Cannot access index field '%s'".
  dataset::TField* GetIndexField(int index) const;
  // Assigns Value's value to the index field at position Index.
  void SetIndexField(int index, const dataset::TField& value);
  // The framework's, then a key edit in progress ends: kept on Post,
  // thrown away on Cancel.
  void Post() override;
  void Cancel() override;

  // ---- Transfers (the table's and the query's) ----
  // FieldNames nullptr: every field (or, reading headers, those the header
  // line names).
  virtual void ImportTable(const std::string& fileName, const TTextTransferOptions& options,
                           const std::vector<std::string>* fieldNames = nullptr) = 0;
  virtual void ExportTable(const std::string& fileName, const TTextTransferOptions& options,
                           const std::vector<std::string>* fieldNames = nullptr) = 0;
  virtual void LoadFromStream(dataset::TStream& stream) = 0;
  virtual void SaveToStream(dataset::TStream& stream) = 0;

 protected:
  // ---- Cursor, opening and closing (TarnDataSet.cpp) ----
  // The opened cursor of a table or query; nullptr here ("Error creating
  // table handle").
  virtual TCursorPtr CreateCursor();
  // Lets the cursor go: an owned one is closed and freed.
  virtual void FreeCursor();
  virtual void ClearFieldDefs();
  // Runs at the end of InternalOpen, before the filters are activated.
  virtual void AfterOpenCursor() {}
  // With AutoDisplayLabels, every data field whose engine field has a
  // description shows it as its label.
  virtual void SetDisplayLabels();
  // Every data field's Origin becomes its engine field's "table.field".
  virtual void SetFieldOrigins();
  // A live SQL result: counts and record numbers of the base table do not
  // describe it.
  virtual bool IsLiveResult() const { return false; }
  // A cursor that belongs to an SQL statement: no index fields.
  virtual bool IsStatementCursor() const { return false; }

  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;

  const TRecordLayout& GetLayout() const { return FLayout; }
  void SetLayout(const TRecordLayout& layout) { FLayout = layout; }

  // ---- Buffers, records, positioning (TarnDataSetRecords.cpp) ----
  dataset::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(dataset::TRecordBuffer& buffer) override;
  dataset::TGetResult GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode, bool doCheck) override;
  bool GetCurrentRecord(dataset::TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(dataset::TRecordBuffer buffer) override;
  void InitRecord(dataset::TRecordBuffer buffer) override;
  void ClearCalcFields(dataset::TRecordBuffer buffer) override;
  dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer buffer) override;
  void SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) override;
  void GetBookmarkData(dataset::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(dataset::TRecordBuffer buffer, const void* data) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(dataset::TRecordBuffer buffer) override;

  // ---- Field values (TarnDataSetFields.cpp) ----
  bool GetActiveRecBuf(dataset::TRecordBuffer& buffer) override;

  // ---- Changes (TarnDataSetEditing.cpp) ----
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  // Remembers the record a copying Insert or Append starts from.
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  // The record as it was when an edit began, or the template of a new one.
  std::uint8_t* GetOldValuesBuffer() const { return FOldValuesBuffer.get(); }
  // The BLOB values the active record holds open belong to its edit
  // (RecordBlobs, begun by InternalEdit and InternalInsert) until the
  // dataset leaves the edit or insert state: after a post, a cancel, a
  // delete that went through, or at the close. A refused post or delete
  // stays in the state and keeps them.
  void InternalInsert() override;

  // ---- Filters (TarnDataSetFilters.cpp) ----
  // Puts the filters on the cursor (at open when Filtered, on setting
  // Filtered, for a FindRecord) / takes them off, keeping their handles.
  void ActivateFilters();
  void DeactivateFilters();
  // Forgets both handles at close (closing the cursor frees the filters).
  void ForgetFilters();
  // The record a filter callback or Locate is working on.
  std::uint8_t* GetFilterBuffer() const;

  // ---- Index fields, key buffers, ranges (TarnDataSetKeys.cpp) ----
  // The active index's fields, after open and after an index switch.
  void LoadIndexFields();
  void ClearIndexFields() { FIndexFields.clear(); }
  const std::vector<std::int16_t>& GetIndexFieldNumbers() const { return FIndexFields; }
  // The six key buffers and their saved copies: made at open, freed at close.
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  // The record part of the key buffer a key edit is writing.
  std::uint8_t* GetCurrentKeyRecord() const;
  // Starts editing key buffer Index (the set-key state), cleared first when
  // asked; ends it, keeping or throwing away the values.
  void BeginKeyEdit(TKeyIndex index, bool clear);
  void EndKeyEdit(bool commit);
  // An equality range on the leading index fields, from the values of
  // Fields (a master's link fields).
  void SetLinkRanges(const std::vector<dataset::TField*>& fields);
  // Puts the edited range on the cursor; false (nothing done) when it is
  // the range already in force.
  bool ApplyKeyRange();
  // Takes the range off the cursor; whether there was one.
  bool ResetKeyRange();
  // Makes another index of the cursor active: range reset, buffers laid out
  // again for its bookmarks, index fields reloaded. An unknown name raises
  // 10022 with nothing changed.
  void SwitchToIndex(const std::string& indexName);

  // ---- Filters, locate and keys: their own helpers ----
 private:
  // TarnDataSetFilters.cpp. The filter state of the open cursor, made on
  // first use.
  TDataSetFilters& Filters();
  // Text and options together: an open filtered dataset builds the new
  // filter before it stores them.
  void SetFilterData(const std::string& text, dataset::TFilterOptions options);
  // What the cursor's callback filter calls: OnFilterRecord over a copy of
  // the record tested.
  TRecordFilterCallback FilterCallback();
  bool FilterRecord(const std::uint8_t* record, std::size_t size);
  // TarnDataSetLocate.cpp. Stands the cursor on the first record whose
  // KeyFields hold KeyValues, its copy in the temporary buffer.
  bool LocateRecord(const std::string& keyFields, const dataset::TVariant& keyValues,
                    dataset::TLocateOptions options);
  // Shows the record the cursor was stood on by a search, centred, and
  // fires AfterScroll; false when that record went away meanwhile.
  bool ShowFoundRecord();
  // The values of ResultFields in the record the temporary buffer holds.
  dataset::TVariant TempBufferValues(const std::string& resultFields);
  // TarnDataSetKeys.cpp. The key buffers of the open dataset.
  TKeyBuffers& KeyBuffers() const;

 private:
  TRecordLayout FLayout;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  // Not the cursor's read-only flag, taken at open.
  bool FCanModify = false;
  std::unique_ptr<std::uint8_t[]> FOldValuesBuffer;
  // The bookmark of the record a copying Insert or Append copies.
  dataset::TBookmark FCopySource;
  // Field numbers of the active index (at most the engine's key field
  // count; none for an SQL result).
  std::vector<std::int16_t> FIndexFields;
  TDataSetPartPtr<TDataSetFilters> FFilters{nullptr, nullptr};
  TDataSetPartPtr<TKeyBuffers> FKeyBuffers{nullptr, nullptr};
  TProgressEvents FProgressEvents;
};

}  // namespace tarn
