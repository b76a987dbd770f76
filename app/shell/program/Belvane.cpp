// The belvane program: starts up (see ProgramStart.h), runs the event loop
// while the main window lives, and frees the engine last.
#include <QApplication>
#include <exception>

#include "app/shell/Clock.h"
#include "app/shell/ProgramFolders.h"
#include "app/shell/ProgramStart.h"
#include "app/shell/QtPrompts.h"
#include "engine/components/TarnEngine.h"

namespace {

// Frees the engine's components when main ends, after every window that
// used them.
class TEngineRelease {
 public:
  TEngineRelease() = default;
  ~TEngineRelease() { tarn::FreeEngineComponents(); }
  TEngineRelease(const TEngineRelease&) = delete;
  TEngineRelease& operator=(const TEngineRelease&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TEngineRelease engineRelease;
  belvane::TQtPrompts prompts;
  belvane::TSystemClock clock;

  belvane::TStartOptions options;
  options.Arguments = QApplication::arguments().mid(1);
  try {
    options.ProgramFolder = belvane::RunningProgramFolder();
  } catch (const std::exception&) {
    // Without its own folder the program cannot be portable, but it still
    // runs from the user's home folder.
  }
  // The customer window comes with the record windows; until then the main
  // window runs without a child.
  belvane::TStartResult started = belvane::StartBelvane(options, prompts, clock);
  if (started.ExitCode()) return *started.ExitCode();
  return QApplication::exec();
}
