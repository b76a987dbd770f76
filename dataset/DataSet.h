// The dataset: a window of records from a cursor that a subclass supplies,
// with a state machine (browse, edit, insert ...), fields, navigation,
// bookmarks, calculated fields and data events for the data sources and
// links bound to it.
//
// Record window. The dataset keeps BufferCount record buffers (the largest
// count any link asks for, at least 1) filled with consecutive records, one
// of them active, plus a temporary and a calculation buffer. A link reads a
// buffered row by setting its ActiveRecord: no cursor move, no scroll event.
// Moving inside the window fetches nothing; moving past its edge fetches the
// next record and shifts the window.
//
// The subclass owns the cursor and the buffers' layout. It supplies:
//   opening and closing (InternalOpen, InternalClose, IsCursorOpen) and the
//     field definitions (InternalInitFieldDefs);
//   buffers (AllocRecordBuffer, FreeRecordBuffer) and records
//     (GetRecord: current, next or prior into a buffer, answering OK, Bof,
//     Eof or Error, raising on Error when asked to check; a cursor that
//     stands on no record, before the first, after the last or in an empty
//     view, is Bof or Eof, so that Error always means a failed read);
//   positioning (InternalFirst, InternalLast, InternalSetToRecord,
//     InternalGotoBookmark) and bookmarks (GetBookmarkFlag, SetBookmarkFlag,
//     GetBookmarkData, SetBookmarkData, with the size given by
//     SetBookmarkSize);
//   new records (InternalInitRecord) and changes (InternalEdit, InternalPost,
//     InternalCancel, InternalDelete, InternalAddRecord, InternalRefresh);
//   field values in the native form (GetFieldData, SetFieldData), BLOB
//     streams (CreateBlobStream, CloseBlob) and the calculated-field area
//     (ClearCalcFields);
//   and, where it has them, record numbers and counts, CanModify, filters,
//     Locate, Lookup and FindRecord.
// The framework keeps nothing of its own inside record buffers, so a
// subclass may hand out one buffer for every slot. The subclass computes
// the calculated fields of each record it reads (GetCalcFields); its
// SetFieldData checks the state, lets the field validate the value
// (TField::Validate) and, outside the calculate-fields state, sends the
// field-change event.
//
// New records. Insert places the new buffer at the active record with the
// flag Inserted and that record's bookmark (Bof in an empty dataset); Append
// places it after the last record with the flag Eof. The subclass's post of
// a new record reads where it goes from these.
//
// Cursor position. The framework remembers which buffer the subclass's
// cursor stands on (CursorPosChanged forgets it) and puts the cursor back on
// the active record (UpdateCursorPos) before any operation that reads or
// moves it.
//
// In its InternalOpen the subclass calls CreateFields when DefaultFields()
// (no persistent fields: one default field per definition, freed at close)
// and BindFields(true) (data fields to their definitions by name,
// calculated fields to places in the calculated-field area of
// GetCalcFieldsSize() bytes: a has-value byte and the value each).
//
// A subclass closes the dataset in its own destructor (Destroying(), then
// Close()): the base cannot reach the subclass's cursor once that part of
// the object is gone. A dataset being freed asks no link and fires no
// events of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/Component.h"
#include "dataset/DataSetTypes.h"
#include "dataset/FieldDefs.h"
#include "dataset/Stream.h"
#include "dataset/Variant.h"

namespace dataset {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
// Receives the failure of a post, edit or delete (never EAbort) and answers.
using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, const std::exception& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // Opening and state.
  void Open();
  // Asks the links to end their edits first (a detail posts what it holds);
  // one that cannot raises with the dataset left as it was. Then a pending
  // edit is cancelled, and the cursor is released once the dataset is
  // inactive, whatever happens.
  void Close();
  bool GetActive() const { return FState != TDataSetState::Inactive && FState != TDataSetState::Opening; }
  void SetActive(bool active);
  TDataSetState GetState() const { return FState; }
  // Raise "Cannot perform this operation on a closed dataset" / "... on an
  // open dataset".
  void CheckActive() const;
  void CheckInactive() const;
  // Ends a pending edit: posts it when modified, else cancels it; in the
  // set-key state posts the key.
  void CheckBrowseMode();

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves Distance records; answers how many it moved (negative backwards).
  // BeforeScroll always fires, AfterScroll only when the record changed.
  int MoveBy(int distance);
  bool GetBof() const { return FBof; }
  bool GetEof() const { return FEof; }
  bool IsEmpty() const { return FRecordCount == 0; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNo(int recNo) {}
  virtual bool IsSequenced() { return false; }
  void Refresh();
  // Refills the record window around the cursor's record: Exact demands that
  // record ("Record not found" otherwise); Center puts it mid-window,
  // otherwise it keeps the active record's place. A record that cannot be
  // read raises, the window staying as it was: no records is shown only
  // when there are none.
  void Resync(TResyncMode mode);

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) { return 0; }

  // Editing. Edit on an empty dataset inserts.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // A new record with these values, inserted or appended and posted at once.
  void InsertRecord(const std::vector<TVariant>& values) { AddRecord(values, false); }
  void AppendRecord(const std::vector<TVariant>& values) { AddRecord(values, true); }
  // Asks the links for their pending values (the update-record event).
  void UpdateRecord();
  void ClearFields();
  bool GetModified() const { return FModified; }
  virtual bool GetCanModify() { return true; }

  // Fields.
  std::size_t GetFieldCount() const { return FFields.size(); }
  TField* GetField(std::size_t index) const { return FFields.at(index); }
  TField* FindField(const std::string& name) const;
  // Raises "Field 'X' not found".
  TField* FieldByName(const std::string& name) const;
  // The fields of a ';'-separated list of names.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  TFieldDefs& GetFieldDefs() { return FFieldDefs; }
  // Fills the field definitions: from the open cursor, or by opening the
  // subclass's cursor just for that.
  virtual void InitFieldDefs();
  // Refreshes index definitions the subclass keeps; nothing here.
  virtual void UpdateIndexDefs() {}

  // Controls. While disabled (nested) no data event reaches the sources and
  // links; the dataset's own events still fire. The last EnableControls
  // sends one dataset change (a layout change when the dataset was closed
  // meanwhile), and an update-state event first if the state changed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // Calculated fields.
  bool GetAutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }
  std::size_t GetCalcFieldsSize() const { return FCalcFieldsSize; }

  // Filters: stored here; a subclass that filters overrides the setters.
  bool GetFiltered() const { return FFiltered; }
  virtual void SetFiltered(bool value) { FFiltered = value; }
  const std::string& GetFilter() const { return FFilterText; }
  virtual void SetFilterText(const std::string& text) { FFilterText = text; }
  TFilterOptions GetFilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions options) { FFilterOptions = options; }
  const TFilterRecordEvent& GetOnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { FOnFilterRecord = std::move(handler); }

  // Searching, where the subclass can.
  virtual bool Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
    return false;
  }
  virtual TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields) {
    return TVariant::Null();
  }
  virtual bool FindRecord(bool restart, bool goForward) { return false; }
  bool FindFirst() { return FFound = FindRecord(true, true); }
  bool FindNext() { return FFound = FindRecord(false, true); }
  bool FindPrior() { return FFound = FindRecord(false, false); }
  bool FindLast() { return FFound = FindRecord(true, false); }
  bool GetFound() const { return FFound; }

  // Events.
  void SetBeforeOpen(TDataSetNotifyEvent handler) { FBeforeOpen = std::move(handler); }
  void SetAfterOpen(TDataSetNotifyEvent handler) { FAfterOpen = std::move(handler); }
  void SetBeforeClose(TDataSetNotifyEvent handler) { FBeforeClose = std::move(handler); }
  void SetAfterClose(TDataSetNotifyEvent handler) { FAfterClose = std::move(handler); }
  void SetBeforeInsert(TDataSetNotifyEvent handler) { FBeforeInsert = std::move(handler); }
  void SetAfterInsert(TDataSetNotifyEvent handler) { FAfterInsert = std::move(handler); }
  void SetBeforeEdit(TDataSetNotifyEvent handler) { FBeforeEdit = std::move(handler); }
  void SetAfterEdit(TDataSetNotifyEvent handler) { FAfterEdit = std::move(handler); }
  void SetBeforePost(TDataSetNotifyEvent handler) { FBeforePost = std::move(handler); }
  void SetAfterPost(TDataSetNotifyEvent handler) { FAfterPost = std::move(handler); }
  void SetBeforeCancel(TDataSetNotifyEvent handler) { FBeforeCancel = std::move(handler); }
  void SetAfterCancel(TDataSetNotifyEvent handler) { FAfterCancel = std::move(handler); }
  void SetBeforeDelete(TDataSetNotifyEvent handler) { FBeforeDelete = std::move(handler); }
  void SetAfterDelete(TDataSetNotifyEvent handler) { FAfterDelete = std::move(handler); }
  void SetBeforeScroll(TDataSetNotifyEvent handler) { FBeforeScroll = std::move(handler); }
  void SetAfterScroll(TDataSetNotifyEvent handler) { FAfterScroll = std::move(handler); }
  void SetBeforeRefresh(TDataSetNotifyEvent handler) { FBeforeRefresh = std::move(handler); }
  void SetAfterRefresh(TDataSetNotifyEvent handler) { FAfterRefresh = std::move(handler); }
  void SetOnNewRecord(TDataSetNotifyEvent handler) { FOnNewRecord = std::move(handler); }
  void SetOnCalcFields(TDataSetNotifyEvent handler) { FOnCalcFields = std::move(handler); }
  void SetOnPostError(TDataSetErrorEvent handler) { FOnPostError = std::move(handler); }
  void SetOnEditError(TDataSetErrorEvent handler) { FOnEditError = std::move(handler); }
  void SetOnDeleteError(TDataSetErrorEvent handler) { FOnDeleteError = std::move(handler); }

  // Data events to the sources (and through them the links).
  virtual void DataEvent(TDataEvent event, const TDataEventInfo& info = {});
  // The master source of a detail dataset; none here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when Source shows this dataset or a master of it: linking this
  // dataset to Source would close a circle.
  bool IsLinkedTo(const TDataSource* source) const;

  // Field values. The subclass's forms take and give the native value
  // (Buffer nil: only whether there is a value; nil to SetFieldData: null);
  // the three-argument forms convert through DataConvert when not native.
  virtual bool GetFieldData(const TField* field, void* buffer) = 0;
  virtual bool GetFieldData(int fieldNo, void* buffer) { return false; }
  bool GetFieldData(const TField* field, void* buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  // Between the native value and the accessors' form: dates and times as
  // TDateTime, BCD as currency with the field's Size decimals; the other
  // types copy. A value outside the calendar raises EConvertError.
  virtual void DataConvert(const TField* field, const void* source, void* dest, bool toNative);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField* field) {}
  // A field's value (or a write to it) in another state, such as the value
  // before the edit (OldValue).
  virtual TVariant GetStateFieldValue(TDataSetState state, const TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value);
  virtual bool GetIsIndexField(const TField* field) const { return false; }
  virtual std::size_t GetRecordSize() const { return 0; }

  // Records the window holds at most.
  int GetBufferCount() const { return FBufferCount; }

 protected:
  // Sets the state silently (no data events) and puts state and Modified
  // back when it goes: the calculate-fields, filter and old-value states.
  class TTempState {
   public:
    TTempState(TDataSet& dataSet, TDataSetState state);
    ~TTempState();
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& FDataSet;
    TDataSetState FSavedState;
    bool FSavedModified;
  };

  // Opening and closing.
  // Closes asking nobody and firing none of the dataset's own events: a
  // pending edit dies with the cursor. For a dataset being freed, or one
  // whose database is.
  void CloseDiscarding();
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();

  // Buffers and records.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // InternalInitRecord, ClearCalcFields, flag Inserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }
  // Fill the window forwards / backwards; answer the records added.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();

  // Bookmarks and positioning.
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  std::size_t GetBookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(std::size_t size) { FBookmarkSize = size; }

  // Changes. InternalPost here checks required fields ("Field 'X' must have
  // a value"); a subclass calls it before writing.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalRefresh() {}

  // Events, overridable.
  virtual void DoBeforeOpen() { Fire(FBeforeOpen); }
  virtual void DoAfterOpen() { Fire(FAfterOpen); }
  virtual void DoBeforeClose() { Fire(FBeforeClose); }
  virtual void DoAfterClose() { Fire(FAfterClose); }
  virtual void DoBeforeInsert() { Fire(FBeforeInsert); }
  virtual void DoAfterInsert() { Fire(FAfterInsert); }
  virtual void DoBeforeEdit() { Fire(FBeforeEdit); }
  virtual void DoAfterEdit() { Fire(FAfterEdit); }
  virtual void DoBeforePost() { Fire(FBeforePost); }
  virtual void DoAfterPost() { Fire(FAfterPost); }
  virtual void DoBeforeCancel() { Fire(FBeforeCancel); }
  virtual void DoAfterCancel() { Fire(FAfterCancel); }
  virtual void DoBeforeDelete() { Fire(FBeforeDelete); }
  virtual void DoAfterDelete() { Fire(FAfterDelete); }
  virtual void DoBeforeScroll() { Fire(FBeforeScroll); }
  virtual void DoAfterScroll() { Fire(FAfterScroll); }
  virtual void DoBeforeRefresh() { Fire(FBeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(FAfterRefresh); }
  virtual void DoOnNewRecord() { Fire(FOnNewRecord); }
  virtual void DoOnCalcFields() { Fire(FOnCalcFields); }

  // Services for subclasses.
  // The buffer of the active record (not a record while the dataset is empty).
  TRecordBuffer ActiveBuffer() const;
  // Changes the state and tells the sources (update-state event); Modified
  // is cleared.
  void SetState(TDataSetState state);
  void SetModified(bool modified) { FModified = modified; }
  bool DefaultFields() const { return FDefaultFields; }
  void CreateFields();
  void DestroyFields();
  // Binds data fields to their definitions and lays out the calculated-field
  // area; "Field 'X' not found" for a data field without a definition.
  void BindFields(bool binding);
  // Runs OnCalcFields for Buffer in the calculate-fields state (any buffer:
  // a fetched record, the active one, the temporary one).
  void GetCalcFields(TRecordBuffer buffer);
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // A buffer that holds no record of the window.
  TRecordBuffer TempBuffer() const;
  void FreeFieldBuffers();
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();
  void ClearBuffers();
  // Drops every record buffer, lets Layout change what the buffers hold
  // (such as the bookmark size) and allocates them again, empty; the caller
  // then resynchronises. A failure closes the dataset and passes on.
  void RelayoutRecordBuffers(const std::function<void()>& layout);
  // Runs a change of the subclass under an error event (post, edit, delete):
  // Retry runs it again, Abort ends silently, Fail raises.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;

  void Fire(const TDataSetNotifyEvent& handler) {
    if (handler) handler(*this);
  }
  // Opening and closing.
  void DoInternalOpen();
  void CloseAfterFailedOpen();
  // The inactive state, then the cursor released whatever the links do.
  void GoInactive();
  // Fields.
  void AddField(TField* field);
  void RemoveField(TField* field);
  void BindField(TField* field);
  void CheckRequiredFields();
  void UpdateCalcFields(const TField* field);
  // Sources.
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // The record window.
  void UpdateBufferCount();
  void SetBufferCount(int count);
  void ShrinkWindow(int count);
  void AllocateBuffers(int slots);
  void FreeBuffers();
  void AdjustFirstRecord(int delta);
  void MoveBuffer(int from, int to);
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int ScrollForward(int count, int& shift);
  int ScrollBackward(int count, int& shift);
  bool FetchWindowFrom(TRecordBuffer scratch, TResyncMode mode);
  // Editing.
  void CheckCanModify();
  void BeginInsertAppend();
  void PrepareNewRecord(bool append);
  void EndInsertAppend();
  void AddRecord(const std::vector<TVariant>& values, bool append);
  void ReturnToBrowse();

  TDataSetState FState = TDataSetState::Inactive;
  bool FModified = false;
  bool FBof = true;
  bool FEof = true;
  bool FDefaultFields = false;
  bool FInternalOpenComplete = false;
  bool FAutoCalcFields = true;
  bool FFound = false;
  int FDisableCount = 0;
  TDataSetState FDisableState = TDataSetState::Inactive;
  TDataEvent FEnableEvent = TDataEvent::DataSetChange;

  // The window: FBuffers[0 .. FBufferCount - 1] hold records, FRecordCount
  // of them valid; FBuffers[FBufferCount] is the spare that rotates through
  // the window. FCurrentRecord is the buffer the cursor stands on (-1:
  // unknown).
  std::vector<TRecordBuffer> FBuffers;
  TRecordBuffer FCalcArea = nullptr;
  TRecordBuffer FCalcBuffer = nullptr;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  std::size_t FBookmarkSize = 0;

  std::vector<TField*> FFields;
  TFieldDefs FFieldDefs;
  std::size_t FCalcFieldsSize = 0;
  std::vector<TDataSource*> FDataSources;

  bool FFiltered = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;

  TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose;
  TDataSetNotifyEvent FBeforeInsert, FAfterInsert, FBeforeEdit, FAfterEdit;
  TDataSetNotifyEvent FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel;
  TDataSetNotifyEvent FBeforeDelete, FAfterDelete, FBeforeScroll, FAfterScroll;
  TDataSetNotifyEvent FBeforeRefresh, FAfterRefresh, FOnNewRecord, FOnCalcFields;
  TDataSetErrorEvent FOnPostError, FOnEditError, FOnDeleteError;
};

}  // namespace dataset
