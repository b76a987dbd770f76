/*
 * Starts programs with fork and execv, either reading their output through a pipe until they end
 * or leaving them running under an object that stops them. Both ways reap the child with waitpid,
 * repeating the call when a signal interrupts it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace belvane::testing {
namespace {

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  // The pointers lead into argv's strings, which must outlive them. They are built before fork, so
  // the child need not allocate.
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TCommandResult RunCommand(const std::vector<std::string>& argv, bool quiet) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  auto pointers = ArgvPointers(argv);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(pointers[0], pointers.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent holds a write end, read never reports end of file.
  close(pipeEnds[1]);
  TCommandResult result;
  char buffer[4096];
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.Output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

TBackgroundProcess::TBackgroundProcess(const std::vector<std::string>& argv) {
  auto pointers = ArgvPointers(argv);
  FPid = fork();
  if (FPid < 0) throw std::runtime_error("fork failed");
  if (FPid == 0) {
    execv(pointers[0], pointers.data());
    _exit(127);
  }
}

TBackgroundProcess::~TBackgroundProcess() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  int status = 0;
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool TBackgroundProcess::Running() {
  int status = 0;
  const pid_t done = waitpid(FPid, &status, WNOHANG);
  if (done == FPid) {
    // The child is reaped and its pid may be reused, so the destructor must not signal it.
    FPid = -1;
    return false;
  }
  return FPid > 0;
}

}  // namespace belvane::testing
