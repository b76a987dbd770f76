// A multi-line text bound to one field (a memo or a text field). It shows
// the field's text (nothing for null), starts an edit when the user types,
// and writes its text back as it loses the focus or when the dataset posts.
// Read-only, it only shows.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "app/widgets/FieldControlLink.h"

namespace belvane {

class TDBMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  ~TDBMemo() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserChanged();

  TFieldControlLink FLink;
};

}  // namespace belvane
