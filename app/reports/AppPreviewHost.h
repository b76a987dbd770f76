// The preview window's host in the program: the print and save dialogs and
// the error box through the program's prompts, the program's one printer,
// the window's placement under "Preview" in the settings file, the zoom
// preset the report command set, and the list of open previews that the
// exit and the maintenance commands close first.
#pragma once

#include "app/reportkit/PreviewHost.h"

namespace belvane {

class TAppContext;

class TAppPreviewHost : public TPreviewHost {
 public:
  // Context must outlive the host.
  explicit TAppPreviewHost(TAppContext& context) : FContext(context) {}

  QPrinter& Printer() override;
  // The print dialog of the prompts; the run has already offered pages
  // MinPage..MaxPage on the printer.
  bool Print(QPrinter& printer, int minPage, int maxPage) override;
  std::optional<TExportTarget> SaveExportFile(const QString& title, const QStringList& filters) override;
  void ShowError(const QString& message) override;
  // The window gets a placement component on the settings file, key
  // "Preview", neither user nor machine in the key, and is placed at once.
  void RestorePlacement(QWidget& window) override;
  void SavePlacement(QWidget& window) override;
  QString ZoomPreset() const override;
  void Register(QWidget& window) override;

 private:
  TAppContext& FContext;
};

}  // namespace belvane
