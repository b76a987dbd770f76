// TSqlRunner: what the tarn-sql program does with a database folder. It
// opens the folder as a database (creating nothing in it), runs statements
// one at a time through a prepared TQueryStatement and writes what each
// gave to the output. Statements are UTF-8 text, written in the code page
// of locale 0 (Windows-1252) before they are parsed; a character that code
// page lacks is refused by name. What each statement gave is:
// - a SELECT: a line of column names separated by tabs, one line per row
//   with its values' text (TResultRowReader) separated by tabs, then
//   "(N rows)";
// - INSERT, UPDATE and DELETE: "rows affected: N";
// - every other statement: "ok";
// - with the plan asked for, the plan text after that.
// An error of a statement passes on as the engine raised it; what earlier
// statements wrote stays written.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "engine/storage/DataEngine.h"

namespace tarn {

class TDataCursor;
class TDataDirectory;

struct TSqlRunnerOptions {
  // Write each statement's plan text after its result.
  bool Plan = false;
};

class TSqlRunner {
 public:
  // Raises the engine's file-not-found error when Folder is not a folder.
  TSqlRunner(const std::string& folder, std::ostream& output, TSqlRunnerOptions options = {});
  ~TSqlRunner();
  TSqlRunner(const TSqlRunner&) = delete;
  TSqlRunner& operator=(const TSqlRunner&) = delete;

  // Prepares and runs one statement whose text starts at the given line of
  // its script (errors name positions counted from there).
  void RunStatement(const std::string& text, std::int32_t line = 1);
  // Runs the statements of a script (TScriptReader) in order, stopping at
  // the first error, which passes on.
  void RunScript(std::istream& script);
  // Closes the database: its tables write what they still hold, and a
  // write that fails on the way is raised here. Without it the destructor
  // closes the database and keeps quiet about such a failure, as it must
  // when an error is already passing on. No statement runs after it.
  void Close();

 private:
  void WriteRows(TDataCursor& result);

  std::ostream& FOutput;
  TSqlRunnerOptions FOptions;
  TDataEngine FEngine;
  TDataDirectory* FDirectory = nullptr;
  bool FClosed = false;
};

}  // namespace tarn
