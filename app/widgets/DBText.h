// A read-only label showing one field's display text (nothing for a null
// value), following the dataset as it moves.
#pragma once

#include <QLabel>
#include <string>

#include "app/widgets/FieldControlLink.h"

namespace belvane {

class TDBText : public QLabel {
  Q_OBJECT

 public:
  explicit TDBText(QWidget* parent = nullptr);
  ~TDBText() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);

 private:
  void ShowField();

  TFieldControlLink FLink;
};

}  // namespace belvane
