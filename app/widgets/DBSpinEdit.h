// A whole-number field's spin box: a range and a step, the arrows and keys
// of a spin box, an empty box for a null value. A change by the user starts
// an edit (an insert on an empty dataset); the value is written back as it
// loses the focus or when the dataset posts. Without a data source it is a
// plain spin box.
#pragma once

#include <QSpinBox>
#include <string>

#include "app/widgets/FieldControlLink.h"

namespace belvane {

class TDBSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);
  ~TDBSpinEdit() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);
  // The box is empty (the field null, or the user cleared it).
  bool IsEmpty() const;

  void stepBy(int steps) override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  bool BeginUserChange();
  void UserEdited();

  TFieldControlLink FLink;
};

}  // namespace belvane
