/*
 * Answers the program's questions with modal Qt dialogs. Each dialog built here takes the active
 * window as parent, is passed to KeepCaptionWhole and then run with exec, and its outcome is
 * turned into the program's own types, with nullopt for a cancelled input or file choice. The
 * three file methods share RunFileDialog and differ in the accept mode and in whether the filter's
 * index is handed back.
 */
#include "app/shell/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <algorithm>

#include "app/widgets/CaptionWidth.h"

namespace belvane {
namespace {

const QString kCaption = "Belvane";

QMessageBox::Icon MessageIcon(TBoxIcon icon) {
  switch (icon) {
    case TBoxIcon::None: return QMessageBox::NoIcon;
    case TBoxIcon::Information: return QMessageBox::Information;
    case TBoxIcon::Warning: return QMessageBox::Warning;
    case TBoxIcon::Error: return QMessageBox::Critical;
    case TBoxIcon::Question: return QMessageBox::Question;
  }
  // A value that matches no case still gives a usable box, only without an icon.
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons MessageButtons(TBoxButtons buttons) {
  switch (buttons) {
    case TBoxButtons::Ok: return QMessageBox::Ok;
    case TBoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case TBoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case TBoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

std::optional<TSaveFileChoice> RunFileDialog(const TFileDialogOptions& options, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(QApplication::activeWindow(), options.Title, options.Folder, options.Filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // A non-empty Filters replaces the single Filter given to the constructor. A SelectedFilter
  // outside the list is ignored, which leaves the dialog's own selection.
  if (!options.Filters.isEmpty()) {
    dialog.setNameFilters(options.Filters);
    if (options.SelectedFilter >= 0 && options.SelectedFilter < options.Filters.size())
      dialog.selectNameFilter(options.Filters[options.SelectedFilter]);
  }
  dialog.setAcceptMode(mode);
  dialog.setDefaultSuffix(options.DefaultSuffix);
  // Qt's option names the absence of the question, hence the negation.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.OverwritePrompt);
  // With ReadOnly set, the user cannot rename, delete or create folders from within the dialog.
  dialog.setOption(QFileDialog::ReadOnly, options.ReadOnlyBox);
  // AnyFile also accepts a name that does not exist yet, which saving to a new file needs.
  if (options.FileMustExist)
    dialog.setFileMode(QFileDialog::ExistingFile);
  else
    dialog.setFileMode(QFileDialog::AnyFile);
  if (!options.FileName.isEmpty()) dialog.selectFile(options.FileName);
  KeepCaptionWhole(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // indexOf gives -1 when the dialog's filter is not in Filters, as when that list is empty; max
  // turns this into 0. The second of three filters gives 1.
  return TSaveFileChoice{dialog.selectedFiles().first(),
                         static_cast<int>(std::max<qsizetype>(0, options.Filters.indexOf(dialog.selectedNameFilter())))};
}

std::optional<QString> PathOf(const std::optional<TSaveFileChoice>& choice) {
  if (!choice) return std::nullopt;
  return choice->Path;
}

// Messages break lines with "\r\n" or a lone "\r" as well as "\n"; Qt's
// plain text breaks only at "\n", so each break becomes one "\n" for
// showing. The text the program passed stays as it was.
QString ShownText(const QString& text) {
  QString shown = text;
  // The pairs must go first: replacing the lone "\r" before them would turn "a\r\nb" into
  // "a\n\nb", with an empty line between.
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

}  // namespace

TBoxAnswer TQtPrompts::Box(const QString& text, TBoxIcon icon, TBoxButtons buttons) {
  QMessageBox box(MessageIcon(icon), kCaption, ShownText(text), MessageButtons(buttons),
                  QApplication::activeWindow());
  // Closing the box without a button is the answer that changes nothing.
  box.setEscapeButton(buttons == TBoxButtons::Ok       ? QMessageBox::Ok
                      : buttons == TBoxButtons::YesNo ? QMessageBox::No
                                                      : QMessageBox::Cancel);
  // However short the text, the box is as wide as its caption.
  KeepCaptionWhole(box);
  switch (box.exec()) {
    case QMessageBox::Ok: return TBoxAnswer::Ok;
    case QMessageBox::Yes: return TBoxAnswer::Yes;
    case QMessageBox::No: return TBoxAnswer::No;
    // Cancel arrives here, as does any other result. A yes/no box has no Cancel to report, so
    // there it counts as No.
    default: return buttons == TBoxButtons::YesNo ? TBoxAnswer::No : TBoxAnswer::Cancel;
  }
}

// An empty text confirmed with OK comes back as an empty string, distinct from the nullopt of a
// cancelled dialog.
std::optional<QString> TQtPrompts::Input(const QString& caption, const QString& prompt, const QString& initial) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(initial);
  KeepCaptionWhole(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

std::optional<QString> TQtPrompts::OpenFile(const TFileDialogOptions& options) {
  return PathOf(RunFileDialog(options, QFileDialog::AcceptOpen));
}

std::optional<QString> TQtPrompts::SaveFile(const TFileDialogOptions& options) {
  return PathOf(RunFileDialog(options, QFileDialog::AcceptSave));
}

std::optional<TSaveFileChoice> TQtPrompts::SaveFileWithFilter(const TFileDialogOptions& options) {
  return RunFileDialog(options, QFileDialog::AcceptSave);
}

// Accepting puts the user's choices into the caller's printer; the printing itself is left to the
// caller.
bool TQtPrompts::Print(QPrinter& printer) {
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  KeepCaptionWhole(dialog);
  return dialog.exec() == QDialog::Accepted;
}

int TQtPrompts::ShowModal(QDialog& dialog) { return dialog.exec(); }

// Handles the events that are pending and returns, so a long command can keep its windows painted.
// User input is handled too, so other handlers may run before this returns.
void TQtPrompts::ProcessEvents() { QCoreApplication::processEvents(); }

}  // namespace belvane
