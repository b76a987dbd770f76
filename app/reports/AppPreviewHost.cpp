/*
 * Answers the preview window's requests with the services of the application context: its printer,
 * prompts, settings file and list of previews. RestorePlacement hangs a TFormSize on the window,
 * and SavePlacement later finds that same component, so the first must have run for the second to
 * store anything.
 */
#include "app/reports/AppPreviewHost.h"

#include <QWidget>

#include "app/shell/AppContext.h"
#include "app/shell/ExceptionGuard.h"
#include "app/shell/FormSize.h"

namespace belvane {
namespace {

constexpr const char* kPlacementKey = "Preview";

}  // namespace

QPrinter& TAppPreviewHost::Printer() { return FContext.Printer(); }

// The page limits go unused because the print run has already set them on the printer.
bool TAppPreviewHost::Print(QPrinter& printer, int, int) { return FContext.Prompts().Print(printer); }

std::optional<TExportTarget> TAppPreviewHost::SaveExportFile(const QString& title, const QStringList& filters) {
  TFileDialogOptions options;
  options.Title = title;
  options.Filters = filters;
  options.OverwritePrompt = true;
  options.ReadOnlyBox = false;
  // No default suffix: a name typed without an extension is used as typed.
  const std::optional<TSaveFileChoice> choice = FContext.Prompts().SaveFileWithFilter(options);
  // No choice means the dialog was cancelled, which the preview takes as no export.
  if (!choice) return std::nullopt;
  return TExportTarget{choice->Path, choice->FilterIndex};
}

void TAppPreviewHost::ShowError(const QString& message) {
  FContext.Prompts().Box(ErrorBoxText(message), TBoxIcon::Error, TBoxButtons::Ok);
}

void TAppPreviewHost::RestorePlacement(QWidget& window) {
  // The window is the parent and frees the component.
  auto* formSize = new TFormSize(&window, FContext.AppDir());
  formSize->setObjectName("FormSize1");
  // Key and file name must be set before LoadPlacement, which reads with them.
  formSize->SetSaveKey(kPlacementKey);
  formSize->SetSaveName(FContext.IniFileName());
  formSize->LoadPlacement();
}

void TAppPreviewHost::SavePlacement(QWidget& window) {
  if (auto* formSize = window.findChild<TFormSize*>(QString(), Qt::FindDirectChildrenOnly))
    formSize->SavePlacement();
}

QString TAppPreviewHost::ZoomPreset() const { return QString::fromStdString(FContext.PreviewZoom()); }

void TAppPreviewHost::Register(QWidget& window) { FContext.Previews().Add(&window); }

}  // namespace belvane
