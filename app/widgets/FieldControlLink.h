// The link every bound control keeps to its one field. It turns the field's
// value into what a control shows (a null value shows empty) and the
// control's text back into the field through the Windows-1252 converter,
// and it starts an edit when the user begins to change the control: on an
// empty dataset that edit is an insert, so typing into an empty table
// makes its first row.
//
// A control tells the link of a change only after BeginChange said yes; the
// link then asks the control for its value (the OnUpdateData handler) when
// the dataset posts or the control calls UpdateRecord, typically as it
// loses the focus. A write that fails (a character the code page cannot
// hold) leaves the field as it was and the dataset still editing.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "dataset/FieldDataLink.h"

namespace dataset {
class TDataSet;
class TDataSource;
class TField;
}  // namespace dataset

namespace belvane {

class TFieldControlLink {
 public:
  TFieldControlLink();
  TFieldControlLink(const TFieldControlLink&) = delete;
  TFieldControlLink& operator=(const TFieldControlLink&) = delete;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source) { FLink.SetDataSource(source); }
  const std::string& GetFieldName() const { return FLink.GetFieldName(); }
  void SetFieldName(const std::string& name) { FLink.SetFieldName(name); }
  // The field while the source is active and has one of that name.
  dataset::TField* GetField() const { return FLink.GetField(); }
  dataset::TDataSet* GetDataSet() const { return FLink.GetDataSet(); }
  bool GetActive() const { return FLink.GetActive(); }
  // The dataset is editing and the field can be changed.
  bool GetEditing() const { return FLink.GetEditing(); }
  bool GetCanModify() const { return FLink.GetCanModify(); }
  bool GetReadOnly() const { return FLink.GetReadOnly(); }
  void SetReadOnly(bool readOnly) { FLink.SetReadOnly(readOnly); }

  // The field's text for the control: empty without a field or for a null
  // value; the edited form (Text) or the shown form (DisplayText).
  QString FieldText(bool forEditing) const;
  bool FieldIsNull() const;
  // Writes Text into the field: empty clears it (null), anything else goes
  // through the converter and the field's own text reader, which may raise.
  void WriteFieldText(const QString& text) const;

  // Asked before the control takes the user's change: puts the dataset into
  // edit (insert when empty); false when the field cannot be changed now.
  bool BeginChange();
  // The user began to change the control: starts the edit as BeginChange
  // does, unless it is on already. Starting it may show the record again
  // (an insert shows the new, empty one), so PutBack then puts the user's
  // change back over it, as a change the control makes itself. When the
  // edit cannot start, the control shows the field again (its OnDataChange
  // handler) and this is false.
  bool BeginUserChange(const std::function<void()>& putBack);

  // Runs Change, in which the control changes itself (shows the field, puts
  // text back); the change signals it raises meanwhile are not the user's,
  // which IsShowing tells the control's handlers.
  void Showing(const std::function<void()>& change);
  bool IsShowing() const { return FShowing; }

  // The control now holds a value the field has not got yet.
  void Modified() { FLink.Modified(); }
  bool GetModified() const { return FLink.GetModified(); }
  // Writes the control's pending value into the field now.
  void UpdateRecord() { FLink.UpdateRecord(); }
  // Drops the control's pending value: it shows the field again.
  void Reset() { FLink.Reset(); }

  // The control shows the field again (record moved, field changed, ...).
  void SetOnDataChange(std::function<void()> handler) { FOnDataChange = std::move(handler); }
  // Editing started or ended.
  void SetOnEditingChange(std::function<void()> handler) { FOnEditingChange = std::move(handler); }
  // The control writes its pending value (WriteFieldText or the field's own
  // setters).
  void SetOnUpdateData(std::function<void()> handler) { FOnUpdateData = std::move(handler); }
  // The source opened or closed, or the field appeared or went.
  void SetOnActiveChange(std::function<void()> handler) { FOnActiveChange = std::move(handler); }

 private:
  dataset::TFieldDataLink FLink;
  std::function<void()> FOnDataChange;
  std::function<void()> FOnEditingChange;
  std::function<void()> FOnUpdateData;
  std::function<void()> FOnActiveChange;
  bool FShowing = false;
};

}  // namespace belvane
