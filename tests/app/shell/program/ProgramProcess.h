// A program of the build run as a process of its own under the offscreen
// platform, with this process's environment (the test's home and runtime
// folders) and the variables given: what it prints is read line by line,
// and lines can be written to its standard input.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace belvane::testing {

class TProgramProcess {
 public:
  using TVariables = std::vector<std::pair<std::string, std::string>>;

  explicit TProgramProcess(const char* program, const TVariables& variables = {}) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      throw std::runtime_error("pipe failed");
    }
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(in[0], STDIN_FILENO);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
      ::execl(program, program, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    FOutput = out[0];
    FInput = in[1];
  }
  ~TProgramProcess() {
    Kill();
    Wait();
    ::close(FOutput);
    if (FInput >= 0) ::close(FInput);
  }
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  // The next line it prints, without its end; nothing when no whole line
  // comes within TimeoutMs or its output ends first.
  std::optional<std::string> ReadLine(int timeoutMs) {
    for (;;) {
      const auto end = FPending.find('\n');
      if (end != std::string::npos) {
        std::string line = FPending.substr(0, end);
        FPending.erase(0, end + 1);
        return line;
      }
      pollfd ready{FOutput, POLLIN, 0};
      if (::poll(&ready, 1, timeoutMs) <= 0) return std::nullopt;
      char buffer[512];
      const ssize_t n = ::read(FOutput, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      FPending.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Every line it prints until its output ends or none comes within
  // TimeoutMs.
  std::vector<std::string> ReadLines(int timeoutMs) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = ReadLine(timeoutMs)) lines.push_back(*line);
    return lines;
  }
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(FInput, text.data(), text.size());
  }
  // SIGKILL, where it stands; nothing once it was reaped.
  void Kill() {
    if (FPid > 0) ::kill(FPid, SIGKILL);
  }
  // Waits for its end: its exit status, -1 when it did not exit.
  int Wait() {
    if (FPid > 0) {
      int status = 0;
      ::waitpid(FPid, &status, 0);
      FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      FPid = 0;
    }
    return FStatus;
  }

 private:
  pid_t FPid = 0;
  int FOutput = -1;
  int FInput = -1;
  std::string FPending;
  int FStatus = -1;
};

// What the start check printed, and how it ended.
struct TStartupReport {
  int ExitStatus = -1;
  std::vector<std::string> Lines;
};

// Runs the start check Program (the program started as its main starts it,
// reporting at its first paint and quitting) to its end; a start that has
// not ended TimeoutMs after its last line is killed.
inline TStartupReport RunStartCheck(const char* program, int timeoutMs) {
  TProgramProcess check(program);
  TStartupReport report;
  report.Lines = check.ReadLines(timeoutMs);
  check.Kill();  // nothing for a process that has ended
  report.ExitStatus = check.Wait();
  return report;
}

}  // namespace belvane::testing
