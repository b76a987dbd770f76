// What the repair command does to the database's tables, behind a narrow
// seam: the table names, a repair, the index names and an optimisation in
// the order of one index. The program uses the engine's table component;
// tests wrap it to count the calls or make one fail.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/TarnTable.h"

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

class TTableMaintenance {
 public:
  virtual ~TTableMaintenance() = default;

  // The names of the database's tables, without extension.
  virtual std::vector<std::string> TableNames() = 0;
  // Repairs Table, taken exclusively; ForceIndexRebuild rebuilds every
  // index even when it seems sound.
  virtual void RepairTable(const std::string& table, bool forceIndexRebuild) = 0;
  // The names of Table's indexes (the primary index's is empty).
  virtual std::vector<std::string> IndexNames(const std::string& table) = 0;
  // Rewrites Table, taken exclusively, in the order of Index; KeepBackups
  // leaves the previous files beside the table.
  virtual void OptimizeTable(const std::string& table, const std::string& index, bool keepBackups) = 0;
};

// Makes the table maintenance of a command's run over the program's
// database.
using TTableMaintenanceFactory = std::function<std::unique_ptr<TTableMaintenance>(tarn::TTarnDatabase&)>;

// The engine's side: one private table component on Database's database
// and session, switched from table to table.
class TTarnTableMaintenance final : public TTableMaintenance {
 public:
  explicit TTarnTableMaintenance(tarn::TTarnDatabase& database);

  std::vector<std::string> TableNames() override;
  void RepairTable(const std::string& table, bool forceIndexRebuild) override;
  std::vector<std::string> IndexNames(const std::string& table) override;
  void OptimizeTable(const std::string& table, const std::string& index, bool keepBackups) override;

 private:
  // Points the private table at Table, exclusively.
  void Select(const std::string& table);

  tarn::TTarnDatabase& FDatabase;
  tarn::TTarnTable FTable;
};

}  // namespace belvane
