// The backup archive's questions and errors, asked through the program's
// prompts seam.
#pragma once

#include "app/shell/UserPrompts.h"
#include "backup/BackupDialogs.h"

namespace belvane {

class TPromptBackupDialogs : public IBackupDialogs {
 public:
  explicit TPromptBackupDialogs(TUserPrompts& prompts) : FPrompts(prompts) {}

  bool AskForDisk(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ProcessMessages() override;

 private:
  TUserPrompts& FPrompts;
};

}  // namespace belvane
