// What the preview window needs from the program around it. The window
// itself knows no settings file, prompts or printer of the program; the
// program gives it these through a host, and tests give it a fake one.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

namespace belvane {

// The file the user chose in the export dialog and the filter chosen with
// it (an index into the filters offered, from 0).
struct TExportTarget {
  QString FileName;
  int FilterIndex = 0;
};

class TPreviewHost {
 public:
  virtual ~TPreviewHost() = default;

  // The program's one printer: the print dialog's settings live in it for
  // the whole run, which is why the preview resets it after every print.
  virtual QPrinter& Printer() = 0;
  // Shows the print dialog for Printer, pages MinPage..MaxPage offered; true
  // when the user chose to print.
  virtual bool Print(QPrinter& printer, int minPage, int maxPage) = 0;

  // The save dialog: Title, the overwrite prompt, Filters in order, no
  // extension added to the typed name. None when cancelled.
  virtual std::optional<TExportTarget> SaveExportFile(const QString& title, const QStringList& filters) = 0;

  // The program's error box.
  virtual void ShowError(const QString& message) = 0;

  // The window's size and position, kept between previews.
  virtual void RestorePlacement(QWidget& window) = 0;
  virtual void SavePlacement(QWidget& window) = 0;

  // The zoom the window takes when it is activated and when its last page
  // arrives: "ZoomToFit", "50", or anything else for leaving it unchanged.
  virtual QString ZoomPreset() const = 0;

  // Lets the program find the open window, so commands that free the data
  // (exit, repair, backup, restore) can close it first.
  virtual void Register(QWidget& window) = 0;
};

}  // namespace belvane
