// The data link: what a control or a detail dataset uses to follow a data
// source. It is active while the source is, editing while the dataset is in
// edit, insert or set-key, and is told of the dataset's data events through
// its virtual notifications.
//
// A link asks for BufferCount records; it sees its own part of the
// dataset's record window (RecordCount rows from its first record) and
// reads row i by setting ActiveRecord to i (no cursor move, no scroll
// event); a reader puts ActiveRecord back afterwards.
#pragma once

#include "dataset/DataSetTypes.h"

namespace dataset {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* GetDataSet() const;
  bool GetActive() const { return FActive; }
  virtual bool GetEditing() const { return FEditing; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

  int GetBufferCount() const { return FBufferCount; }
  // At least 1; widening it widens the dataset's window.
  void SetBufferCount(int count);
  int GetActiveRecord() const;
  void SetActiveRecord(int index);
  // Rows of the window this link sees.
  int GetRecordCount() const;

  // Puts the dataset into edit mode when the source allows it; answers
  // whether the link is now editing.
  virtual bool Edit();
  // Asks this link for its pending value (UpdateData) without it hearing
  // back of its own write.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  // Field: the field that changed; none for the whole record.
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSet;
  friend class TDataSource;

  void DataEvent(TDataEvent event, const TDataEventInfo& info);
  void WindowChanged(TDataEvent event, int distance);
  void UpdateState();
  void SetActive(bool active);
  void SetEditing(bool editing);
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

}  // namespace dataset
