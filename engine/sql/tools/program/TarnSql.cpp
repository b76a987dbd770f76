// tarn-sql FOLDER [--plan] [-e STATEMENT]
//
// Runs SQL statements against the database in FOLDER and prints what they
// give as text (TSqlRunner): the statement of -e, or else a script read
// from standard input whose statements end with a ";" that is the last
// non-blank character of a line. The first error is printed on standard
// error and ends the program with exit status 1; success exits with 0.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "engine/sql/tools/SqlRunner.h"

namespace {

constexpr const char* kUsage = "usage: tarn-sql FOLDER [--plan] [-e STATEMENT]";

struct TArguments {
  std::string Folder;
  bool Plan = false;
  std::optional<std::string> Statement;
};

// False for arguments outside the usage.
bool ParseArguments(int argc, char** argv, TArguments& arguments) {
  if (argc < 2) return false;
  arguments.Folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--plan" && !arguments.Plan) {
      arguments.Plan = true;
    } else if (argument == "-e" && i + 1 < argc && !arguments.Statement) {
      arguments.Statement = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TArguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::cerr << kUsage << '\n';
    return 1;
  }
  try {
    tarn::TSqlRunner runner(arguments.Folder, std::cout, {.Plan = arguments.Plan});
    if (arguments.Statement) {
      runner.RunStatement(*arguments.Statement);
    } else {
      runner.RunScript(std::cin);
    }
    runner.Close();
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
