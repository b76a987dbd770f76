// Runs part of a test in a forked child, for what must not touch the test
// process itself: a file size limit standing in for a full disk, or giving
// up root. The child ends with _exit, so nothing of the test's Qt or gtest
// state is torn down twice.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace belvane::testing {

// Runs Body (returning a std::string) in a child; hands back that string and
// the child's exit status (-1 when it did not exit normally).
template <class TBody>
std::pair<std::string, int> InChild(TBody body) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string message = body();
    [[maybe_unused]] ssize_t written = ::write(fds[1], message.data(), message.size());
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {message, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace belvane::testing
