// The prompts seam answered by real Qt windows: the program's side of it.
#pragma once

#include "app/shell/UserPrompts.h"

namespace belvane {

class TQtPrompts : public TUserPrompts {
 public:
  TBoxAnswer Box(const QString& text, TBoxIcon icon, TBoxButtons buttons) override;
  std::optional<QString> Input(const QString& caption, const QString& prompt, const QString& initial) override;
  // Qt's own file dialog rather than the desktop's, so filters and options
  // behave the same on every machine.
  std::optional<QString> OpenFile(const TFileDialogOptions& options) override;
  std::optional<QString> SaveFile(const TFileDialogOptions& options) override;
  std::optional<TSaveFileChoice> SaveFileWithFilter(const TFileDialogOptions& options) override;
  bool Print(QPrinter& printer) override;
  int ShowModal(QDialog& dialog) override;
  void ProcessEvents() override;
};

}  // namespace belvane
