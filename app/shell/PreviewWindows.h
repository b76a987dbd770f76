// The open report previews. A preview's report holds tables and queries
// open, so the commands that rewrite or replace the database files, and the
// exit, close every preview first.
#pragma once

#include <QPointer>
#include <vector>

class QWidget;

namespace belvane {

class TPreviewWindows {
 public:
  TPreviewWindows() = default;
  TPreviewWindows(const TPreviewWindows&) = delete;
  TPreviewWindows& operator=(const TPreviewWindows&) = delete;

  // Keeps Preview in the list for as long as it exists.
  void Add(QWidget* preview);
  // Closes every open preview now. A preview frees its report, and with it
  // the report's tables and queries, in its own close handling, so they are
  // closed when this returns.
  void CloseAll();

 private:
  std::vector<QPointer<QWidget>> FPreviews;
};

}  // namespace belvane
