// Makes a data folder the program can start on: creates the folder when
// missing, each of the program's tables that is missing, adds the report
// names the `report` table lacks, and optionally the seller's row.
//
// A table that exists is never altered, whatever its shape: it may hold the
// user's records. Rows are added only to a table of the expected shape
// (TableShape.h); one of another shape is listed in the result instead.
//
// The maker works through a database component of its own on the process's
// default session and frees it before Make returns, so nothing of it stays
// open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/records/tables/AppTables.h"

namespace belvane {

// The seller's row: a record identifier made by the caller (this library
// knows no clock) and the name as table text.
struct TSellerRow {
  std::string UserID;
  std::string Name;
};

struct TMakeResult {
  std::vector<std::string> CreatedTables;
  std::vector<std::string> AddedReportNames;
  bool SellerAdded = false;
  // Existing tables whose shape differs from the program's (TableShape.h),
  // in the order of AppTableDefs; left alone.
  std::vector<std::string> OtherShapeTables;
};

class TDataFolderMaker {
 public:
  // Folder: a path in the operating system's form.
  explicit TDataFolderMaker(const std::string& folder) : FFolder(folder) {}

  // Seller: when given, and the `user` table has no row, that row is added.
  // Raises the engine's errors, or a runtime error when the folder cannot
  // be made.
  TMakeResult Make(const std::optional<TSellerRow>& seller = std::nullopt);

 private:
  void CreateTable(const TAppTableDef& table);
  void AddReportNames(TMakeResult& result);
  void AddSeller(const TSellerRow& seller, TMakeResult& result);

  std::string FFolder;
};

}  // namespace belvane
