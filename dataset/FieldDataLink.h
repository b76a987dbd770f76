// The link of a control that shows and edits one field, named by FieldName.
// It finds the field when it becomes active and after a layout change (none
// when the dataset has no field of that name). A control tells it of its
// own change (Modified) and writes the value back when asked (OnUpdateData,
// before a post); OnDataChange tells the control to show the field again.
#pragma once

#include <functional>
#include <string>

#include "dataset/DataLink.h"

namespace dataset {

class TFieldDataLink;

using TFieldLinkEvent = std::function<void(TFieldDataLink& link)>;

class TFieldDataLink : public TDataLink {
 public:
  const std::string& GetFieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  TField* GetField() const { return FField; }

  // The link is not read-only and its field can be modified.
  bool GetCanModify() const;
  // Editing, and the field can be modified.
  bool GetEditing() const override { return FFieldEditing; }
  bool Edit() override;
  // The control holds a value not yet written to the field.
  void Modified() { FModified = true; }
  bool GetModified() const { return FModified; }
  // Drops the control's change: it shows the field's value again.
  void Reset() { RecordChanged(nullptr); }

  void SetOnDataChange(TFieldLinkEvent handler) { FOnDataChange = std::move(handler); }
  void SetOnEditingChange(TFieldLinkEvent handler) { FOnEditingChange = std::move(handler); }
  void SetOnUpdateData(TFieldLinkEvent handler) { FOnUpdateData = std::move(handler); }
  void SetOnActiveChange(TFieldLinkEvent handler) { FOnActiveChange = std::move(handler); }

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetField(TField* field);
  void SetFieldEditing(bool editing);

  std::string FFieldName;
  TField* FField = nullptr;
  bool FFieldEditing = false;
  bool FModified = false;
  TFieldLinkEvent FOnDataChange;
  TFieldLinkEvent FOnEditingChange;
  TFieldLinkEvent FOnUpdateData;
  TFieldLinkEvent FOnActiveChange;
};

}  // namespace dataset
