/*
 * Fills in what a data folder lacks: first the tables with their indexes, then the report names,
 * then the seller's row. The tables come first because the row steps open tables that may just
 * have been made, and skip those the table pass listed as having another shape. Each step reaches
 * the folder through the one open database, by its name, and notes what it did in the shared
 * result. What is already present is detected on each run, so a repeated run adds only what is
 * still absent.
 */
#include "app/records/tables/DataFolderMaker.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "app/records/tables/TableShape.h"
#include "app/records/tables/TableSql.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

namespace {

// The maker's own database, freed with it; the program's own "BelvaneDB"
// may be open in the same session.
constexpr const char* kDatabaseName = "BelvaneDataFolderMaker";

const TAppTableDef& TableDef(const std::string& name) {
  for (const TAppTableDef& table : AppTableDefs())
    if (table.Name == name) return table;
  throw std::logic_error("No table " + name + " among the program's tables");
}

// Rows go only into a table of the program's shape.
bool IsOtherShape(const std::string& table, const TMakeResult& result) {
  const auto& others = result.OtherShapeTables;
  return std::find(others.begin(), others.end(), table) != others.end();
}

}  // namespace

TMakeResult TDataFolderMaker::Make(const std::optional<TSellerRow>& seller) {
  std::error_code error;
  // An existing folder makes this return false without an error, so the error code is tested and
  // not the return value.
  std::filesystem::create_directories(FFolder, error);
  if (error) throw std::runtime_error("Cannot create the folder " + FFolder + ": " + error.message());

  // Every query and table below is local to its step, so each is gone
  // before the database is.
  tarn::TTarnDatabase database(nullptr);
  database.SetDatabaseName(kDatabaseName);
  database.SetDirectory(FFolder);
  database.Open();

  TMakeResult result;
  for (const TAppTableDef& table : AppTableDefs()) {
    tarn::TTarnTable probe;
    probe.SetDatabaseName(kDatabaseName);
    probe.SetTableName(table.Name);
    if (!probe.Exists()) {
      CreateTable(table);
      result.CreatedTables.push_back(table.Name);
    } else if (!MatchesDefinition(probe, table)) {
      result.OtherShapeTables.push_back(table.Name);
    }
  }
  AddReportNames(result);
  if (seller) AddSeller(*seller, result);
  return result;
}

// One query per statement, freed at once, so no prepared statement keeps
// the new table open.
void TDataFolderMaker::CreateTable(const TAppTableDef& table) {
  // The primary key is part of CREATE TABLE, so only secondary indexes add a statement, and they
  // run after it: customer gives two statements, report one.
  std::vector<std::string> statements{CreateTableSql(table)};
  for (const TAppIndexDef& index : table.Indexes)
    if (!index.IsPrimary()) statements.push_back(CreateIndexSql(table, index));
  for (const std::string& sql : statements) {
    tarn::TTarnQuery query;
    query.SetDatabaseName(kDatabaseName);
    query.SetSQL(sql);
    query.ExecuteSQL();
  }
}

void TDataFolderMaker::AddReportNames(TMakeResult& result) {
  const TAppTableDef& definition = TableDef("report");
  if (IsOtherShape(definition.Name, result)) return;
  tarn::TTarnTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(definition.Name);
  table.Open();
  // The stored names are collected before any row is appended, so the reading loop never meets its
  // own additions. With three of the eight names stored, five are added; rows with other names are
  // kept.
  std::set<std::string> present;
  for (table.First(); !table.GetEof(); table.Next()) present.insert(table.FieldByName("ReportName")->GetAsString());
  for (const std::string& name : ReportNames()) {
    if (present.count(name) != 0) continue;
    table.Append();
    table.FieldByName("ReportName")->SetAsString(name);
    table.Post();
    result.AddedReportNames.push_back(name);
  }
  table.Close();
}

void TDataFolderMaker::AddSeller(const TSellerRow& seller, TMakeResult& result) {
  const TAppTableDef& definition = TableDef("user");
  if (IsOtherShape(definition.Name, result)) return;
  tarn::TTarnTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(definition.Name);
  table.Open();
  // An existing row, whatever name it holds, keeps the seller from being added, so the table does
  // not get a second row here.
  if (table.IsEmpty()) {
    table.Append();
    table.FieldByName("UserID")->SetAsString(seller.UserID);
    table.FieldByName("Name")->SetAsString(seller.Name);
    table.Post();
    result.SellerAdded = true;
  }
  table.Close();
}

}  // namespace belvane
