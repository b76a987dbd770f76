// A line edit bound to one field. It shows the field's text (nothing for a
// null value; the edited form while it has the focus, the shown form
// otherwise), holds at most as many characters as a text field's size,
// starts an edit (an insert on an empty dataset) when the user changes it,
// and writes its text back as it loses the focus or when the dataset posts.
// Without a data source it is a plain line edit.
//
// The date and numeric edits are line edits of this kind that read and show
// their field their own way (TextOfField, WriteField).
#pragma once

#include <QLineEdit>
#include <string>

#include "app/widgets/FieldControlLink.h"

namespace belvane {

class TDBEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  ~TDBEdit() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);
  dataset::TField* GetField() const { return FLink.GetField(); }
  // Refuses the user's changes even when the field could take them.
  void SetDataReadOnly(bool readOnly);

 protected:
  // The text shown for the field's current value.
  virtual QString TextOfField(bool forEditing) const;
  // Writes Text into the field; raises when the text cannot be stored.
  virtual void WriteField(const QString& text);
  // The most characters the field can take; 0 for no limit.
  virtual int FieldMaxLength() const;

  const TFieldControlLink& Link() const { return FLink; }
  bool IsBound() const { return FLink.GetDataSource() != nullptr; }

  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserEdited(const QString& text);
  void ActiveChanged();

  TFieldControlLink FLink;
};

}  // namespace belvane
