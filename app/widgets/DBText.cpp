/*
 * Runs ShowField on data and active changes and after either setter, so that the label follows its
 * field.
 */
#include "app/widgets/DBText.h"

namespace belvane {

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
  // Markup in the field's text is shown as typed, not rendered.
  setTextFormat(Qt::PlainText);
  FLink.SetReadOnly(true);
  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ShowField(); });
}

TDBText::~TDBText() = default;

void TDBText::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ShowField();
}

void TDBText::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ShowField();
}

void TDBText::ShowField() { setText(FLink.FieldText(false)); }

}  // namespace belvane
