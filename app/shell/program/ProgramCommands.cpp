#include "app/shell/program/ProgramCommands.h"

#include "app/mail/windows/EmailLogCommands.h"

namespace belvane {

TProgramCommands::TProgramCommands() {
  FReports.Install(FCommands);
  AddEmailLogCommands(FCommands);
}

}  // namespace belvane
