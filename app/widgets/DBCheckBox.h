// A check box bound to a boolean field: checked for true, unchecked for
// false and for a null value. A click starts an edit (an insert on an empty
// dataset) and writes the new value at once; a field that cannot be changed
// keeps the box as it is.
#pragma once

#include <QCheckBox>
#include <string>

#include "app/widgets/FieldControlLink.h"

namespace belvane {

class TDBCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TDBCheckBox(const QString& text = {}, QWidget* parent = nullptr);
  ~TDBCheckBox() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);

 protected:
  // Qt's one step from a click or the space key to the new state.
  void nextCheckState() override;

 private:
  void ShowField();

  TFieldControlLink FLink;
};

}  // namespace belvane
