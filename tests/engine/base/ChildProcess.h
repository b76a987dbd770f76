// Runs work in a forked child process, for behaviour between processes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "engine/base/EngineError.h"

namespace belvane::testing {

// Runs Work in a child and returns its result (0-255), the child's exit code.
inline int RunInChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 255;
    try {
      code = work();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

// RunInChild for engine work: an engine error ends the child with 100 plus
// the last two digits of its code, any other exception with 98, so a test
// can tell which refusal it met.
inline int InEngineChild(const std::function<int()>& work) {
  return RunInChild([&work] {
    try {
      return work();
    } catch (const tarn::ETarnEngineError& e) {
      return 100 + e.ErrorCode % 100;
    } catch (...) {
      return 98;
    }
  });
}

// A child that runs Setup, reports the result back, and then holds whatever
// it set up until Release (or destruction) lets it go on: it runs Rest, when
// there is one, and exits with its result. Kill ends it where it stands.
class THoldingChild {
 public:
  explicit THoldingChild(const std::function<int()>& setup, const std::function<int()>& rest = {}) {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const char c = static_cast<char>(Run(setup));
      (void)!::write(toParent_[1], &c, 1);
      char ignored;
      (void)!::read(toChild_[0], &ignored, 1);
      ::_exit(rest ? Run(rest) : 0);
    }
    char c = 0;
    if (::read(toParent_[0], &c, 1) != 1) throw std::runtime_error("child vanished");
    setupResult_ = static_cast<unsigned char>(c);
  }
  ~THoldingChild() { Release(); }
  THoldingChild(const THoldingChild&) = delete;
  THoldingChild& operator=(const THoldingChild&) = delete;

  int SetupResult() const { return setupResult_; }

  // Lets the child go on to Rest without waiting for it to end.
  void Continue() {
    if (pid_ > 0 && !continued_) (void)!::write(toChild_[1], "x", 1);
    continued_ = true;
  }
  // The child's exit code (Rest's result, 0 without Rest), -1 when it did
  // not exit; nothing more once it has ended.
  int Release() {
    Continue();
    return Reap();
  }
  // SIGKILL, where the child stands.
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Reap();
  }

 private:
  static int Run(const std::function<int()>& work) {
    try {
      return work();
    } catch (...) {
      return 255;
    }
  }
  int Reap() {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) ::close(fd);
    return exitCode_;
  }

  pid_t pid_ = 0;
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  int setupResult_ = 0;
  int exitCode_ = -1;
  bool continued_ = false;
};

}  // namespace belvane::testing
