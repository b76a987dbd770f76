/*
 * Makes the data folder's tables once, then adds rows through the engine's own table component,
 * opening and closing the table anew for each row so none stays open between calls.
 */
#include "AppDataFolder.h"

#include "app/records/tables/DataFolderMaker.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

namespace {
// Freed after each row, so the tests' own "BelvaneDB" meets no open table.
constexpr const char* kDatabaseName = "AppDataFolderRows";
}  // namespace

TAppDataFolder::TAppDataFolder() { TDataFolderMaker(FFolder.Path().string()).Make(); }

void TAppDataFolder::AddRow(const std::string& table, const TFieldValues& values) {
  tarn::TTarnDatabase database(nullptr);
  database.SetDatabaseName(kDatabaseName);
  database.SetDirectory(FFolder.Path().string());
  // Declared after the database, so it is destroyed first, while the database it names still
  // exists.
  tarn::TTarnTable rows;
  rows.SetDatabaseName(kDatabaseName);
  rows.SetTableName(table);
  rows.Open();
  rows.Append();
  for (const auto& [field, value] : values) rows.FieldByName(field)->SetAsString(value);
  rows.Post();
  rows.Close();
}

}  // namespace belvane::testing
