/*
 * Decodes a field's bytes into an image and shows it in a label. Link events and both setters go
 * through ShowField, which renews the full-size picture; a resize only calls ShowScaled, which
 * works from that kept picture, so repeated resizing loses no detail.
 */
#include "app/reports/LogoView.h"

#include <QPixmap>

#include "dataset/Field.h"

namespace belvane {

TLogoView::TLogoView(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(160, 120);
  FLink.SetReadOnly(true);
  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ShowField(); });
}

TLogoView::~TLogoView() = default;

void TLogoView::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ShowField();
}

void TLogoView::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ShowField();
}

void TLogoView::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowScaled();
}

void TLogoView::ShowField() {
  // Emptied first, so a null or unreadable field does not leave the previous record's picture
  // showing.
  FPicture = QImage();
  const dataset::TField* field = FLink.GetField();
  if (field != nullptr && !field->GetIsNull()) {
    const std::string bytes = field->GetAsString();
    FPicture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  ShowScaled();
}

void TLogoView::ShowScaled() {
  if (FPicture.isNull()) {
    clear();
    return;
  }
  QImage shown = FPicture;
  // Only shrinks: in a 160 x 120 label a 320 x 120 picture shows at 160 x 60, while a 100 x 50 one
  // keeps its size.
  if (shown.width() > width() || shown.height() > height())
    shown = shown.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  setPixmap(QPixmap::fromImage(shown));
}

}  // namespace belvane
