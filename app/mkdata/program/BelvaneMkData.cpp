// belvane-mkdata FOLDER [--seller NAME]: see MakeDataCommand.h.
#include <iostream>
#include <string>
#include <vector>

#include "app/mkdata/MakeDataCommand.h"
#include "app/shell/Clock.h"
#include "engine/components/TarnEngine.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const belvane::TSystemClock clock;
  const int status = belvane::RunMakeData(arguments, std::cout, std::cerr, clock);
  // The engine closes its files and its lock file here, not in the
  // process's exit handlers.
  tarn::FreeEngineComponents();
  return status;
}
