// A data folder for the application's tests: a scratch folder holding the
// program's thirteen tables as the data-folder maker makes them (the report
// names in, no seller row), to which a test adds its own rows.
//
// Make it inside a test's TAppEnvironment (or another fixture that frees the
// engine components afterwards): it works through the process's default
// session.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace belvane::testing {

class TAppDataFolder {
 public:
  TAppDataFolder();

  const std::filesystem::path& Path() const { return FFolder.Path(); }
  // The folder as the program's settings name a data folder: "/" at the end.
  std::string Directory() const { return FFolder.Path().string() + "/"; }

  // Field name and value as text, read as the field reads text (dates and
  // money by the format settings); fields not named stay empty.
  using TFieldValues = std::vector<std::pair<std::string, std::string>>;
  // Appends one row to the table through the table component and closes it
  // again.
  void AddRow(const std::string& table, const TFieldValues& values);

 private:
  TempDir FFolder;
};

}  // namespace belvane::testing
