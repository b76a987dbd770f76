// The customer window's commands as the program has them: the reports
// (picker and Print Selected Invoice), Email Selected Invoice and the
// e-mail log tab's commands.
// Made before the program runs and kept until it ends, since the commands
// refer to it.
#pragma once

#include "app/records/CustomerCommands.h"
#include "app/reports/ProgramReports.h"

namespace belvane {

class TProgramCommands {
 public:
  TProgramCommands();
  TProgramCommands(const TProgramCommands&) = delete;
  TProgramCommands& operator=(const TProgramCommands&) = delete;

  const TCustomerCommands& Commands() const { return FCommands; }

 private:
  TProgramReports FReports;
  TCustomerCommands FCommands;
};

}  // namespace belvane
