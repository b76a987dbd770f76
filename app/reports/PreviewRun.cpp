#include "app/reports/PreviewRun.h"

#include <QEventLoop>
#include <QPointer>

#include "app/reportkit/frmPreview.h"

namespace belvane {

void RunPreview(TReportPages pages, TPreviewHost& host, TPreviewMode mode) {
  QPointer<TfrmPreview> window = new TfrmPreview(std::move(pages), host);
  if (mode == TPreviewMode::Modal) window->setWindowModality(Qt::ApplicationModal);
  // The window frees itself when it closes; its end ends the wait.
  QEventLoop wait;
  QObject::connect(window, &QObject::destroyed, &wait, &QEventLoop::quit);
  window->show();
  if (window) wait.exec();
}

}  // namespace belvane
