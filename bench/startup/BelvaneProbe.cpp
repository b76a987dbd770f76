// The program as it starts for the user (RunBelvane, the same path as its
// main), reporting the first paint of the customer window to the start-up
// benchmark's driver and then quitting.
#include "app/records/RecordsProgram.h"
#include "app/records/frmCustomer.h"
#include "app/shell/program/ProgramCommands.h"
#include "bench/startup/FirstPaintSignal.h"

int main(int argc, char** argv) {
  const int descriptor = belvane::bench::PaintDescriptorFromEnvironment();
  if (descriptor < 0) return 2;
  belvane::TRunHooks hooks;
  // Once: the descriptor is closed after the byte, and a customer window
  // made again (after a repair) must not write to whatever reuses it.
  hooks.CustomerWindowCreated = [descriptor, installed = false](belvane::TfrmCustomer& window) mutable {
    if (installed) return;
    installed = true;
    belvane::bench::TFirstPaintSignal::Install(window, descriptor);
  };
  const belvane::TProgramCommands commands;
  return belvane::RunBelvane(argc, argv, commands.Commands(), hooks);
}
