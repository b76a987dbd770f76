/*
 * Forks a child to run a program, gathers its output through one pipe until it ends or falls
 * silent, then kills and reaps it.
 */
#include "ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace belvane::testing {

TChildRun RunChild(const std::string& program, const TChildOptions& options) {
  // Made before the fork: the child may only exec.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : options.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    if (options.WithErrors) ::dup2(out[1], STDERR_FILENO);
    // Unset goes first, so a name in both lists ends up set.
    for (const std::string& name : options.Unset) ::unsetenv(name.c_str());
    for (const auto& [name, value] : options.Set) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  TChildRun run;
  pollfd ready{out[0], POLLIN, 0};
  char buffer[4096];
  // The limit restarts with each read: at 300000 a child may run for hours if it prints something
  // every four minutes.
  while (::poll(&ready, 1, options.TimeoutMs) > 0) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.Output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::kill(child, SIGKILL);  // a no-op for a process that has ended
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal, the kill above included, gives -1; one whose exec failed gives 127.
  run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace belvane::testing
