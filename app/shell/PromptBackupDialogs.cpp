/*
 * Converts the archive's texts with MessageToQString and shows them as message boxes; any answer
 * but Ok makes AskForDisk return false.
 */
#include "app/shell/PromptBackupDialogs.h"

#include "app/widgets/Win1252Text.h"

namespace belvane {

bool TPromptBackupDialogs::AskForDisk(const std::string& text) {
  return FPrompts.Box(MessageToQString(text), TBoxIcon::Information, TBoxButtons::OkCancel) == TBoxAnswer::Ok;
}

void TPromptBackupDialogs::ShowError(const std::string& text) {
  FPrompts.Box(MessageToQString(text), TBoxIcon::Error, TBoxButtons::Ok);
}

void TPromptBackupDialogs::ProcessMessages() { FPrompts.ProcessEvents(); }

}  // namespace belvane
