// One verify or repair run of a test's table, as its log shows it.
#pragma once

#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"

namespace tarn::testing {

struct TRepairRunLog {
  bool Result = false;
  // The engine error the run raised, 0 for none.
  int Error = 0;
  // Without the start and end lines.
  std::vector<std::string> Lines;
};

inline TRepairRunLog RunRepairLogged(TDataCursor& cursor, bool verifyOnly, bool forceIndexRebuild = false) {
  TRepairRunLog run;
  cursor.SetLogCallback(&run.Lines, [](void* data, const std::string& line) {
    static_cast<std::vector<std::string>*>(data)->push_back(line);
  });
  run.Error = ErrorCodeOf([&] { run.Result = cursor.RepairTable(verifyOnly, forceIndexRebuild); });
  if (run.Lines.size() >= 2) run.Lines = std::vector<std::string>(run.Lines.begin() + 1, run.Lines.end() - 1);
  return run;
}

}  // namespace tarn::testing
