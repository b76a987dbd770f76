// Repair Database: every table of the database repaired with its indexes
// rebuilt, then rewritten once in the order of each of its indexes, keeping
// the previous files as backups beside it, with the customer window closed
// meanwhile and a progress window counting the tables.
#pragma once

#include <cstddef>
#include <vector>

namespace belvane {

class TMaintenanceHost;

// The progress position after each of TableCount tables: each step adds
// 100 / TableCount to the previous position and rounds half to even, and a
// position of 100 or more shows 100 (three tables: 33, 66, 99; eight: 12,
// 24, ... 96). Empty for no table.
std::vector<int> RepairPercents(std::size_t tableCount);

class TRepairCommand {
 public:
  explicit TRepairCommand(TMaintenanceHost& host) : FHost(host) {}

  // Refused (nothing happens) while another command runs. Closes every
  // preview and the customer window, repairs each table, then makes the
  // customer window again, also after a failure, which is then raised.
  void Run();

 private:
  TMaintenanceHost& FHost;
};

}  // namespace belvane
