// The program's thirteen tables as data: each field's name, type and size,
// and each index. The data-folder maker creates tables from these, checks
// existing tables against them, and test fixtures make their folders with
// them, so there is one description of the tables in the program.
#pragma once

#include <string>
#include <vector>

#include "dataset/DataSetTypes.h"

namespace belvane {

struct TAppFieldDef {
  std::string Name;
  // String, Integer, Date, Time, Boolean, Float, Currency (money), BCD,
  // Memo or Blob.
  dataset::TFieldType Type = dataset::TFieldType::Unknown;
  // The declared length of a string, the decimal places of BCD, 0 else:
  // what the engine reports for the field when it is read back.
  int Size = 0;
};

struct TAppIndexDef {
  // Empty for the primary index.
  std::string Name;
  // ';'-separated, as the engine lists an index's fields.
  std::string Fields;
  bool Unique = false;
  bool NoCase = false;
  // Full key compression; the application asks for it only where the
  // index shares long key prefixes (the primary identifiers and names).
  bool FullCompression = false;

  bool IsPrimary() const { return Name.empty(); }
};

struct TAppTableDef {
  std::string Name;
  std::vector<TAppFieldDef> Fields;
  // The primary index first when the table names one; a table without one
  // gets the engine's default primary index.
  std::vector<TAppIndexDef> Indexes;
};

// The thirteen tables, customer first.
const std::vector<TAppTableDef>& AppTableDefs();

// The names the report picker offers, in the order they are added to a new
// `report` table.
const std::vector<std::string>& ReportNames();

}  // namespace belvane
