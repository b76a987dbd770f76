#include "app/widgets/DBLookupCombo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QScrollBar>
#include <QTableView>

#include "app/widgets/EntryExit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/LookupListModel.h"
#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"

namespace belvane {

TDBLookupCombo::TDBLookupCombo(QWidget* parent) : QComboBox(parent), FModel(new TLookupListModel(this)) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setModel(FModel);
  auto* table = new QTableView;
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setShowGrid(false);
  setView(table);
  // The box matches texts itself (ignoring case); Qt's inline completion
  // would change the text behind its back. The drop-down while typing, when
  // asked for, is a popup completer that only offers rows.
  setCompleter(nullptr);

  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ShowField(); });
  FLink.SetOnUpdateData([this] {
    // A text typed and not yet taken (the box not left, or left for a
    // button) is taken whole, as a click elsewhere takes it.
    if (FTyped) {
      const QString text = currentText();
      const int row = text.isEmpty() ? -1 : RowOfText(text, TTypedText::WholeEntry);
      if (!text.isEmpty() && row < 0) RaiseNotInList(text);
      FPendingKey = row < 0 ? dataset::TVariant::Null() : FModel->Row(row).Key;
      FTyped = false;
      if (row >= 0) MoveLookupTo(FModel->Row(row));
    }
    if (dataset::TField* field = FLink.GetField()) field->SetValue(FPendingKey);
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, Guarded(this, &TDBLookupCombo::UserEdited));
  connect(this, &QComboBox::activated, this, Guarded(this, &TDBLookupCombo::RowActivated));
}

TDBLookupCombo::~TDBLookupCombo() = default;

void TDBLookupCombo::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ShowField();
}

void TDBLookupCombo::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ShowField();
}

void TDBLookupCombo::SetLookup(dataset::TDataSet* lookupDataSet, const std::string& lookupField,
                               const std::string& displayFields) {
  FLookupSource.SetDataSet(lookupDataSet);
  FLookupField = lookupField;
  FDisplayFields = displayFields;
  RefreshLookup();
}

void TDBLookupCombo::SetDropDownCount(int rows) {
  setMaxVisibleItems(rows);
  if (lineEdit() == nullptr) return;
  if (QCompleter* typing = lineEdit()->completer()) typing->setMaxVisibleItems(rows);
}

void TDBLookupCombo::SetDropDownWhileTyping(bool value) {
  // A box made read-only (not editable) takes no typing.
  if (value == FDropDownWhileTyping || lineEdit() == nullptr) return;
  FDropDownWhileTyping = value;
  QCompleter* old = lineEdit()->completer();
  if (value) {
    auto* typing = new QCompleter(FModel, this);
    typing->setCaseSensitivity(Qt::CaseInsensitive);
    typing->setCompletionColumn(0);
    typing->setMaxVisibleItems(maxVisibleItems());
    lineEdit()->setCompleter(typing);
  } else {
    lineEdit()->setCompleter(nullptr);
  }
  delete old;
}

void TDBLookupCombo::RefreshLookup() {
  if (dataset::TDataSet* lookup = GetLookupDataSet())
    FModel->Reload(*lookup, FLookupField, FDisplayFields);
  else
    FModel->Clear();
  setModelColumn(0);
  if (auto* table = qobject_cast<QTableView*>(view())) {
    // Titles tell several columns apart; over one they only repeat the
    // field's name.
    table->horizontalHeader()->setVisible(FModel->columnCount() > 1);
    table->resizeColumnsToContents();
  }
  ShowField();
}

dataset::TVariant TDBLookupCombo::ShownKey() const {
  if (FLink.GetDataSource() != nullptr) {
    const dataset::TField* field = FLink.GetField();
    return field == nullptr ? dataset::TVariant::Null() : field->GetValue();
  }
  const dataset::TDataSet* lookup = GetLookupDataSet();
  if (lookup == nullptr || !lookup->GetActive() || lookup->IsEmpty()) return dataset::TVariant::Null();
  return lookup->FieldByName(FLookupField)->GetValue();
}

void TDBLookupCombo::ShowField() {
  const dataset::TVariant key = ShownKey();
  const int row = FModel->FindKey(key);
  // Asked now, the box gives back the key it shows.
  FPendingKey = key;
  FLink.Showing([&] {
    setCurrentIndex(row);
    if (isEditable()) setEditText(row >= 0 ? FModel->Row(row).Texts.value(0) : QString());
  });
  FTyped = false;
}

void TDBLookupCombo::UserEdited(const QString& typed) {
  if (FLink.IsShowing()) return;
  if (FLink.GetDataSource() != nullptr) {
    if (!FLink.BeginUserChange([&] { setEditText(typed); })) return;
    // A post asks the box for the text typed, however the box was left.
    FLink.Modified();
  }
  FTyped = true;
}

void TDBLookupCombo::RowActivated(int row) {
  if (row >= 0 && row < FModel->rowCount()) Choose(row);
}

int TDBLookupCombo::RowOfText(const QString& text, TTypedText typed) const {
  const int row = FModel->FindText(text, false);
  if (row >= 0 || typed == TTypedText::WholeEntry) return row;
  return FModel->FindText(text, true);
}

bool TDBLookupCombo::CommitText(TTypedText typed, bool tell) {
  if (!FTyped) return true;
  FTyped = false;
  const QString text = currentText();
  if (text.isEmpty()) {
    ClearValue();
    return true;
  }
  if (const int row = RowOfText(text, typed); row >= 0) {
    Choose(row);
    return true;
  }
  if (isSignalConnected(QMetaMethod::fromSignal(&TDBLookupCombo::notInList))) {
    emit notInList(text);
    // The handler may have added the row and set the key; anything else
    // refuses the text, and the box shows the field again.
    RefreshLookup();
    return currentText().compare(text, Qt::CaseInsensitive) == 0;
  }
  KeepRefusedText(text);
  if (tell) RaiseNotInList(text);
  return false;
}

void TDBLookupCombo::KeepRefusedText(const QString& text) {
  FLink.Showing([&] { setEditText(text); });
  FTyped = true;
}

void TDBLookupCombo::RaiseNotInList(const QString& text) const {
  const QString list = ListName();
  const QString message = list.isEmpty() ? QString("'%1' is not on the list").arg(text)
                                         : QString("'%1' is not on the %2 list").arg(text, list);
  throw dataset::EDatabaseError(message.toStdString());
}

QString TDBLookupCombo::ListName() const {
  if (const QWidget* window = this->window()) {
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      if (label->buddy() != this) continue;
      QString name = label->text().remove('&').trimmed();
      while (name.endsWith('.') || name.endsWith(':')) name.chop(1);
      return name;
    }
  }
  return {};
}

void TDBLookupCombo::Choose(int row) {
  FTyped = false;
  const TLookupRow chosen = FModel->Row(row);
  if (FLink.GetDataSource() != nullptr) {
    if (!FLink.BeginChange()) {
      ShowField();
      return;
    }
    FPendingKey = chosen.Key;
    FLink.Modified();
    FLink.UpdateRecord();
  }
  MoveLookupTo(chosen);
  ShowField();
}

void TDBLookupCombo::MoveLookupTo(const TLookupRow& row) {
  dataset::TDataSet* lookup = GetLookupDataSet();
  if (lookup != nullptr && lookup->GetActive()) lookup->GotoBookmark(row.Bookmark);
}

void TDBLookupCombo::ClearValue() {
  FTyped = false;
  if (FLink.GetDataSource() != nullptr) {
    if (!FLink.BeginChange()) {
      ShowField();
      return;
    }
    FPendingKey = dataset::TVariant::Null();
    FLink.Modified();
    FLink.UpdateRecord();
  }
  ShowField();
  if (FLink.GetDataSource() == nullptr && isEditable()) setEditText({});
}

void TDBLookupCombo::keyPressEvent(QKeyEvent* event) {
  bool handled = false;
  RunGuarded([&] {
    if (!FClearKey.isEmpty() && QKeySequence(event->keyCombination()) == FClearKey) {
      ClearValue();
      handled = true;
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // Taken here; the key still reaches the dialog's default button,
      // unless the list lacks the text. Return confirms what the list
      // offers for the beginning typed.
      handled = true;
      event->accept();
      if (CommitText(TTypedText::StartOfEntry)) event->ignore();
    }
  });
  if (!handled) QComboBox::keyPressEvent(event);
}

void TDBLookupCombo::showPopup() {
  if (auto* table = qobject_cast<QTableView*>(view())) {
    table->resizeColumnsToContents();
    int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < FModel->columnCount(); ++column) width += table->columnWidth(column);
    table->setMinimumWidth(width);
  }
  QComboBox::showPopup();
}

void TDBLookupCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (!TakesEntryOnExit(*event)) return;
  // Tab takes what the list offers for the beginning typed, as Return does.
  const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  // A button clicked acts on the entry itself (OK posts, and the post says
  // what the list lacks): one word for one click.
  const bool toButton = qobject_cast<const QAbstractButton*>(QApplication::focusWidget()) != nullptr;
  RunGuarded([this, tabbed, toButton] {
    CommitText(tabbed ? TTypedText::StartOfEntry : TTypedText::WholeEntry, !toButton);
  });
}

}  // namespace belvane
