// Runs a piece of a test in a forked child, for what must not touch the test
// process itself: dropping root to be refused by a read-only folder, or a
// file size limit that makes writes fail as a full disk would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <QThreadPool>
#include <string>
#include <utility>

namespace belvane::testing {

// Runs Body in a child and hands back the text it returned and the child's
// exit status (-1 when it did not exit normally). The child ends with
// _exit, so nothing of the test's Qt or gtest state is torn down twice.
template <class TBody>
std::pair<std::string, int> RunInChild(TBody body) {
  // The child has the calling thread alone. Qt hands large image work to
  // its thread pool; pool threads an earlier test started would be counted
  // in the child without being there, and the work would wait for them for
  // ever. So they are ended first.
  QThreadPool::globalInstance()->waitForDone();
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
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {message, -1};
  return {message, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Becomes the user "nobody" when running as root, who may write anywhere;
// false when that fails. Only for a forked child.
inline bool DropRoot() {
  return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
}

}  // namespace belvane::testing
