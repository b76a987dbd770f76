// What the backup component needs from the user interface when no event
// handler answers for it: the question for the next disk, the error box and
// a chance for pending window messages. The application implements it with
// its windows; tests answer it themselves.
#pragma once

#include <string>

namespace belvane {

class IBackupDialogs {
 public:
  virtual ~IBackupDialogs() = default;

  // An information box with OK and Cancel; true for OK.
  virtual bool AskForDisk(const std::string& text) = 0;
  // An error box with an OK button.
  virtual void ShowError(const std::string& text) = 0;
  // Handles the window messages that arrived meanwhile, so a progress
  // window stays responsive.
  virtual void ProcessMessages() = 0;
};

}  // namespace belvane
