/*
 * Carries out table maintenance through a single table component, which each operation first
 * points at its own table. The list of names comes from the database's session instead and leaves
 * that component alone.
 */
#include "app/shell/TableMaintenance.h"

#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnSession.h"

namespace belvane {

TTarnTableMaintenance::TTarnTableMaintenance(tarn::TTarnDatabase& database) : FDatabase(database) {
  FTable.SetDatabaseName(database.GetDatabaseName());
  FTable.SetSessionName(database.GetSessionName());
  // Set once for good: later calls change only the table name.
  FTable.SetExclusive(true);
}

std::vector<std::string> TTarnTableMaintenance::TableNames() {
  std::vector<std::string> names;
  FDatabase.CheckOpen();
  FDatabase.GetSession()->GetTableNames(FDatabase.GetDatabaseName(), names);
  return names;
}

void TTarnTableMaintenance::Select(const std::string& table) { FTable.SetTableName(table); }

void TTarnTableMaintenance::RepairTable(const std::string& table, bool forceIndexRebuild) {
  Select(table);
  // A table that held errors is mended all the same; the answer only says
  // whether there were any.
  FTable.RepairTable(forceIndexRebuild);
}

std::vector<std::string> TTarnTableMaintenance::IndexNames(const std::string& table) {
  // Needed even for a mere listing, since the previous call may have left the component on another
  // table.
  Select(table);
  std::vector<std::string> names;
  FTable.ListIndexNames(names);
  return names;
}

void TTarnTableMaintenance::OptimizeTable(const std::string& table, const std::string& index, bool keepBackups) {
  Select(table);
  FTable.OptimizeTable(index, keepBackups);
}

}  // namespace belvane
