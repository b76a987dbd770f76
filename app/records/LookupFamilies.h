// The three lookup lists (cities, states, zip codes) as data. Their list
// windows, entry dialogs and the reference checks before a delete do the
// same steps for each; everything that differs between the lists is here,
// so a step is written once and a text is written once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/records/LookupKind.h"

namespace tarn {
class TTarnTable;
}

namespace belvane {

struct TLookupFamily {
  TLookupKind Kind;

  // ---- The table ----
  const char* TableName;  // "city"
  const char* IdField;    // "CityID": the key customers and the seller refer by
  const char* NameField;  // "City": the entry's text, also its index's name
  int NameSize;           // characters of NameField, also the column's width

  // ---- The list window ----
  const char* ListName;     // "frmCities"
  const char* ListCaption;  // "Cities"
  const char* QueryName;    // "qryCities"
  const char* GridName;     // "gridCities"
  const char* NewName;      // "btnNewCity"
  const char* EditName;     // "btnEditCity"
  const char* DeleteName;   // "btnDeleteCity"
  const char* NewHint;      // "Add New City"
  const char* EditHint;     // "Edit Selected City"
  const char* DeleteHint;   // "Delete Selected City"
  // The list's statement, line by line, in name order.
  std::vector<std::string> SqlLines;

  // ---- The entry dialog ----
  const char* DetailName;     // "frmCityDetail"
  const char* DetailCaption;  // "City"
  const char* TableMember;    // "tblCity"
  const char* EditBoxName;    // "edtCity"

  // ---- Refusals and the question before a delete ----
  const char* UsedByUserText;
  const char* UsedByCustomerText;
  const char* DeleteQuestion;
};

// The family of Kind.
const TLookupFamily& LookupFamily(TLookupKind kind);

// A closed table of Kind's list on the program's database, in the order of
// IndexName (empty: the primary index), its fields declared.
std::unique_ptr<tarn::TTarnTable> LookupTable(TLookupKind kind, const std::string& indexName = "");

}  // namespace belvane
