#include "app/shell/PreviewWindows.h"

#include <QWidget>
#include <algorithm>

namespace belvane {

void TPreviewWindows::Add(QWidget* preview) { FPreviews.emplace_back(preview); }

void TPreviewWindows::CloseAll() {
  // Closing a preview may open or close others; take the list as it is now.
  std::vector<QPointer<QWidget>> previews;
  previews.swap(FPreviews);
  for (const QPointer<QWidget>& preview : previews)
    if (preview) preview->close();
  // A preview that refused to close is still open and stays listed.
  for (const QPointer<QWidget>& preview : previews)
    if (preview && preview->isVisible()) FPreviews.push_back(preview);
}

}  // namespace belvane
