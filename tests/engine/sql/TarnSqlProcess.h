// Runs the tarn-sql program as a child process: its arguments, the text
// its standard input reads, and what it wrote to standard output and
// standard error with its exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tarn::testing {

struct TTarnSqlOutcome {
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline TTarnSqlOutcome RunTarnSql(const std::vector<std::string>& arguments, const std::string& input = "") {
  // Files rather than pipes: nothing waits on a pipe that is full.
  belvane::testing::TempDir streams;
  const std::string in = streams.File("stdin"), out = streams.File("stdout"), err = streams.File("stderr");
  std::ofstream(in, std::ios::binary) << input;
  std::vector<char*> argv;
  std::string program = TARN_SQL_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int stdinFile = open(in.c_str(), O_RDONLY);
    const int stdoutFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int stderrFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stdinFile < 0 || stdoutFile < 0 || stderrFile < 0) _exit(126);
    dup2(stdinFile, 0);
    dup2(stdoutFile, 1);
    dup2(stderrFile, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  TTarnSqlOutcome outcome;
  outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.Output = ReadWholeFile(out);
  outcome.Errors = ReadWholeFile(err);
  return outcome;
}

}  // namespace tarn::testing
