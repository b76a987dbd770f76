// The Logo tab's picture: shows the picture BLOB of one field (the seller's
// stored bitmap), scaled down to fit and kept in proportion, following the
// dataset as it moves or the field changes. Read-only: the logo is changed
// through the dialog's buttons.
#pragma once

#include <QLabel>
#include <string>

#include "app/widgets/FieldControlLink.h"

namespace belvane {

class TLogoView : public QLabel {
  Q_OBJECT

 public:
  explicit TLogoView(QWidget* parent = nullptr);
  ~TLogoView() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);

  // Whether a picture is shown (the field holds one that reads).
  bool HasPicture() const { return !FPicture.isNull(); }
  const QImage& Picture() const { return FPicture; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowField();
  void ShowScaled();

  TFieldControlLink FLink;
  QImage FPicture;
};

}  // namespace belvane
