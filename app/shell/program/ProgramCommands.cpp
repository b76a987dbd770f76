/*
 * Fills one command set at construction by handing it to three installers in turn.
 */
#include "app/shell/program/ProgramCommands.h"

#include "app/mail/windows/EmailLogCommands.h"
#include "app/mail/windows/EmailSelectedInvoice.h"

namespace belvane {

TProgramCommands::TProgramCommands() {
  FReports.Install(FCommands);
  AddEmailLogCommands(FCommands);
  InstallEmailSelectedInvoice(FCommands);
}

}  // namespace belvane
