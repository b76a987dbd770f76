// Finding the report previews a command opens, for the tests of the
// commands that print through a preview.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/reportkit/frmPreview.h"

namespace belvane::testing {

// The visible preview windows.
inline std::vector<TfrmPreview*> OpenPreviews() {
  std::vector<TfrmPreview*> previews;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* preview = qobject_cast<TfrmPreview*>(widget); preview && preview->isVisible())
      previews.push_back(preview);
  return previews;
}

// Runs Action once the next event loop is running, as the user acting in
// a window the code under test waits on.
inline void WhenWaiting(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

// Runs Act; the first preview it shows is read by Read and closed. Nothing
// when Act showed no preview. The preview is looked for as soon as Act
// waits on one; should Act open none, the watch stops before this returns.
template <typename T>
std::optional<T> ReadPreviewWhile(const std::function<void()>& act, const std::function<T(TfrmPreview&)>& read) {
  std::optional<T> shown;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const std::vector<TfrmPreview*> previews = OpenPreviews();
    if (previews.empty()) return;
    watch.stop();
    shown = read(*previews.front());
    previews.front()->close();
  });
  watch.start();
  act();
  watch.stop();
  return shown;
}

}  // namespace belvane::testing
