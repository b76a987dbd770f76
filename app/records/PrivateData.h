// The record windows' short-lived datasets and the small steps every window
// repeats on its own ones.
//
// Checks across tables and changes to other tables (duplicate numbers,
// references before a delete, stock on hand) run on a private table or
// query made for the one operation, on the program's database, and freed
// when the operation ends, also when it fails:
//
//   auto items = PrivateQuery({"SELECT * FROM ITEM"}, SqlEquals("ProductID", id));
//   if (!items->IsEmpty()) ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataset/ControlsDisabled.h"
#include "dataset/DataSetTypes.h"

namespace dataset {
class TDataSet;
class TDataSource;
}

namespace tarn {
class TTarnQuery;
class TTarnTable;
}  // namespace tarn

namespace belvane {

// Lines joined with "\n". Statements keep their line structure: the title
// sorts replace the last line, and error positions count lines.
std::string SqlText(const std::vector<std::string>& lines);

// A closed table of the program's database in the order of IndexName
// (empty: the primary index), for a window to declare its fields and open.
std::unique_ptr<tarn::TTarnTable> ProgramTable(const std::string& tableName, const std::string& indexName = "");
// A closed query of the program's database running Lines (see SqlText).
std::unique_ptr<tarn::TTarnQuery> ProgramQuery(const std::vector<std::string>& lines);
// A data source over DataSet, for a window's controls and master links.
std::unique_ptr<dataset::TDataSource> NewSource(dataset::TDataSet& dataSet);
// Whether DataSet holds a change not yet posted (an edit or an insert).
bool IsEditing(const dataset::TDataSet& dataSet);

// An open table of the program's database, in the order of IndexName (empty:
// the primary index), showing only the rows Filter accepts (empty: all).
std::unique_ptr<tarn::TTarnTable> PrivateTable(const std::string& tableName, const std::string& indexName = "",
                                               const std::string& filter = "");
// An open query of the program's database running Lines (see SqlText),
// showing only the rows Filter accepts (empty: all).
std::unique_ptr<tarn::TTarnQuery> PrivateQuery(const std::vector<std::string>& lines,
                                               const std::string& filter = "");

// A close and reopen, or a walk over the rows, shows once.
using dataset::TControlsDisabled;

// Shows a list afresh from the tables: closes and opens DataSet with its
// controls quiet, so they follow once.
void Reopen(dataset::TDataSet& dataSet);

// Moves DataSet to the row whose FieldName holds exactly Id (case counts:
// identifiers differ in case). False when there is none, and then the
// caller must not edit or delete anything: the row it meant is gone, and
// the current row is some other one.
bool LocateId(dataset::TDataSet& dataSet, const std::string& fieldName, const std::string& id);

// A field a window reads or writes, declared before its dataset opens so
// that a table of another shape fails at open instead of being misread.
struct TFieldDecl {
  std::string Name;
  dataset::TFieldType Type = dataset::TFieldType::Unknown;
  // Characters of a text field; 0 for the other types.
  int Size = 0;
  dataset::TFieldKind Kind = dataset::TFieldKind::Data;
};

// Makes DataSet's persistent fields, owned by DataSet, in the order given.
// Money (TFieldType::Currency) shows in the currency format. DataSet must
// be closed.
void DeclareFields(dataset::TDataSet& dataSet, const std::vector<TFieldDecl>& fields);
// Declares every field of the program's table TableName, as the tables are
// described for the data folder (names, types, sizes, in their order): for
// a window that reads whole rows of one table. Raises std::logic_error for
// a table the program does not have.
void DeclareTableFields(dataset::TDataSet& dataSet, const std::string& tableName);

}  // namespace belvane
