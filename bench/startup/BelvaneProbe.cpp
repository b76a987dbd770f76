// The program as it starts for the user (RunBelvane, the same path as its
// main), reporting the first paint of the customer window to the start-up
// benchmark's driver and then quitting.
#include "app/records/RecordsProgram.h"
#include "app/records/frmCustomer.h"
#include "bench/startup/FirstPaintSignal.h"

int main(int argc, char** argv) {
  const int descriptor = belvane::bench::PaintDescriptorFromEnvironment();
  if (descriptor < 0) return 2;
  belvane::TRunHooks hooks;
  hooks.CustomerWindowCreated = [descriptor](belvane::TfrmCustomer& window) {
    belvane::bench::TFirstPaintSignal::Install(window, descriptor);
  };
  return belvane::RunBelvane(argc, argv, hooks);
}
