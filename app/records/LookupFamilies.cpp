/*
 * Keeps what differs between the city, state and zip lists as rows of one table and finds a row by
 * its kind. LookupTable takes the table name from the same rows, so its callers pass a kind and
 * never spell a name. A new TLookupKind value needs a row here before either function can be
 * called with it.
 */
#include "app/records/LookupFamilies.h"

#include <stdexcept>

#include "app/records/PrivateData.h"
#include "engine/components/TarnTable.h"

namespace belvane {

const TLookupFamily& LookupFamily(TLookupKind kind) {
  // Built once, on the first call, and kept until the program ends, so the references handed out
  // stay valid. The values are positional and must follow the member order of TLookupFamily: two
  // neighbouring strings swapped would still compile and put a text or name in the wrong place.
  static const TLookupFamily families[] = {
      {TLookupKind::City, "city", "CityID", "City", 30,
       "frmCities", "Cities", "qryCities", "gridCities",
       "btnNewCity", "btnEditCity", "btnDeleteCity",
       "Add New City", "Edit Selected City", "Delete Selected City",
       {"SELECT *", "FROM \"CITY\" C", "ORDER BY C.City ASC NOCASE"},
       "frmCityDetail", "City", "tblCity", "edtCity",
       "You cannot delete a City if your User Information is assigned to it.",
       "You cannot delete a City if you have Customer records assigned to it.",
       "Delete City from database?"},
      {TLookupKind::State, "state", "StateID", "State", 2,
       "frmStates", "States", "qryStates", "gridStates",
       "btnNewState", "btnEditState", "btnDeleteState",
       "Add New State", "Edit Selected State", "Delete Selected State",
       {"SELECT *", "FROM \"STATE\" S", "ORDER BY S.State ASC NOCASE"},
       "frmStateDetail", "State", "tblState", "edtState",
       "You cannot delete a State if your User Information is assigned to it.",
       "You cannot delete a State if you have Customer records assigned to it.",
       "Delete State from database?"},
      {TLookupKind::Zip, "zip", "ZipID", "Zip", 10,
       "frmZips", "Zips", "qryZips", "gridZips",
       "btnNewZip", "btnEditZip", "btnDeleteZip",
       "Add New Zip", "Edit Selected Zip", "Delete Selected Zip",
       {"SELECT *", "FROM \"ZIP\" Z", "ORDER BY Z.Zip ASC NOCASE"},
       "frmZipDetail", "Zip", "tblZip", "edtZip",
       "You cannot delete a Zip Code if your User Information is assigned to it.",
       "You cannot delete a Zip Code if you have Customer records assigned to it.",
       "Delete Zip Code from database?"},
  };
  for (const TLookupFamily& family : families)
    if (family.Kind == kind) return family;
  // Reached only for a kind that has no row above.
  throw std::logic_error("unknown lookup list");
}

std::unique_ptr<tarn::TTarnTable> LookupTable(TLookupKind kind, const std::string& indexName) {
  const char* tableName = LookupFamily(kind).TableName;
  auto table = ProgramTable(tableName, indexName);
  DeclareTableFields(*table, tableName);
  return table;
}

}  // namespace belvane
