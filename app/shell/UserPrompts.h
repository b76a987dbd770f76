// The one way the program asks or tells the user anything: message boxes,
// input boxes, file dialogs, the print dialog, modal windows and the pending
// window messages. The program answers through real Qt windows; tests answer
// from a script, so window logic runs without a display. Every box is
// captioned "Belvane" and shows its text exactly as given.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QPrinter;

namespace belvane {

enum class TBoxIcon { None, Information, Warning, Error, Question };
enum class TBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TBoxAnswer { Ok, Cancel, Yes, No };

struct TFileDialogOptions {
  QString Title;
  QString Filter;  // e.g. "Backup files (*.001)"
  QString DefaultSuffix;
  QString Folder;
  QString FileName;
  bool OverwritePrompt = false;
  bool PathMustExist = false;
  bool FileMustExist = false;
  bool ReadOnlyBox = false;
  // Several filters, offered in this order instead of Filter; the one at
  // SelectedFilter (from 0) is chosen when the dialog opens.
  QStringList Filters;
  int SelectedFilter = 0;
};

// A file chosen in a save dialog with several filters, and the filter the
// user chose with it (an index into Filters, from 0).
struct TSaveFileChoice {
  QString Path;
  int FilterIndex = 0;
};

class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;

  // A message box; the answer is the button pressed, Cancel or No when the
  // box is closed without one.
  virtual TBoxAnswer Box(const QString& text, TBoxIcon icon, TBoxButtons buttons) = 0;
  // An input box; nothing when it is cancelled.
  virtual std::optional<QString> Input(const QString& caption, const QString& prompt,
                                       const QString& initial) = 0;
  // The file chosen to open or save; nothing when the dialog is cancelled.
  virtual std::optional<QString> OpenFile(const TFileDialogOptions& options) = 0;
  virtual std::optional<QString> SaveFile(const TFileDialogOptions& options) = 0;
  // The save dialog over Filters, for a choice the filter decides (an
  // export format); nothing when the dialog is cancelled.
  virtual std::optional<TSaveFileChoice> SaveFileWithFilter(const TFileDialogOptions& options) = 0;
  // The print dialog over Printer; true when the user chose to print.
  virtual bool Print(QPrinter& printer) = 0;
  // Shows Dialog modally and returns its result. Windows never call
  // QDialog::exec themselves, so a test can drive the dialog instead.
  virtual int ShowModal(QDialog& dialog) = 0;
  // Handles the window messages that arrived meanwhile. Long commands call
  // this rather than QCoreApplication::processEvents, so a test can act in
  // the middle of one.
  virtual void ProcessEvents() = 0;
};

}  // namespace belvane
