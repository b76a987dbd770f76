/*
 * Builds tables and queries bound to the program's session and database, and holds the steps
 * windows repeat on them. ProgramTable and ProgramQuery hand back closed datasets; PrivateTable
 * and PrivateQuery start from those, add the filter and open. The caller owns the result through
 * its unique_ptr, so leaving the scope, by return or exception, frees the dataset.
 * DeclareTableFields turns a table's description into declarations and passes them to
 * DeclareFields.
 */
#include "app/records/PrivateData.h"

#include <stdexcept>

#include "app/records/tables/AppTables.h"
#include "app/shell/DatabaseSetup.h"
#include "dataset/DataSet.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "dataset/FieldDefs.h"
#include "dataset/FloatField.h"
#include "dataset/Variant.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

template <class TDataSetClass>
void OnProgramDatabase(TDataSetClass& dataSet) {
  dataSet.SetSessionName(kSessionName);
  dataSet.SetDatabaseName(kDatabaseName);
}

void ApplyFilter(dataset::TDataSet& dataSet, const std::string& filter) {
  if (filter.empty()) return;
  dataSet.SetFilterText(filter);
  dataSet.SetFiltered(true);
}

}  // namespace

std::string SqlText(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines, not after the last one, so whatever follows the final '\n' is
    // the last line, as LastSqlLine expects. Two lines "A" and "B" give "A\nB"; an empty list
    // gives empty text.
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::unique_ptr<tarn::TTarnTable> ProgramTable(const std::string& tableName, const std::string& indexName) {
  auto table = std::make_unique<tarn::TTarnTable>();
  OnProgramDatabase(*table);
  table->SetTableName(tableName);
  if (!indexName.empty()) table->SetIndexName(indexName);
  return table;
}

std::unique_ptr<tarn::TTarnQuery> ProgramQuery(const std::vector<std::string>& lines) {
  auto query = std::make_unique<tarn::TTarnQuery>();
  OnProgramDatabase(*query);
  query->SetSQL(SqlText(lines));
  return query;
}

std::unique_ptr<dataset::TDataSource> NewSource(dataset::TDataSet& dataSet) {
  auto source = std::make_unique<dataset::TDataSource>();
  source->SetDataSet(&dataSet);
  return source;
}

bool IsEditing(const dataset::TDataSet& dataSet) {
  return dataSet.GetState() == dataset::TDataSetState::Edit || dataSet.GetState() == dataset::TDataSetState::Insert;
}

std::unique_ptr<tarn::TTarnTable> PrivateTable(const std::string& tableName, const std::string& indexName,
                                               const std::string& filter) {
  auto table = ProgramTable(tableName, indexName);
  // Set before opening, so an IsEmpty right after the open already answers for the filtered rows.
  ApplyFilter(*table, filter);
  table->Open();
  return table;
}

std::unique_ptr<tarn::TTarnQuery> PrivateQuery(const std::vector<std::string>& lines, const std::string& filter) {
  auto query = ProgramQuery(lines);
  ApplyFilter(*query, filter);
  query->Open();
  return query;
}

void Reopen(dataset::TDataSet& dataSet) {
  // Its destructor turns the controls back on, also when Open raises.
  TControlsDisabled quiet(dataSet);
  dataSet.Close();
  dataSet.Open();
}

bool LocateId(dataset::TDataSet& dataSet, const std::string& fieldName, const std::string& id) {
  if (!dataSet.GetActive() || dataSet.IsEmpty()) return false;
  // A text longer than the field would be cut to fit and find another row.
  const dataset::TField* field = dataSet.FieldByName(fieldName);
  // With a field of size 20, an id of 21 characters answers false without a search; one of exactly
  // 20 goes on to Locate.
  if (field->GetDataType() == dataset::TFieldType::String && static_cast<int>(id.size()) > field->GetSize())
    return false;
  // The empty option set asks for neither case-insensitive nor partial matching.
  return dataSet.Locate(fieldName, dataset::TVariant(id), {});
}

void DeclareFields(dataset::TDataSet& dataSet, const std::vector<TFieldDecl>& fields) {
  for (const TFieldDecl& decl : fields) {
    dataset::TField* field = dataset::TFieldDef(0, decl.Name, decl.Type, decl.Size, false).CreateField(&dataSet);
    if (decl.Type == dataset::TFieldType::Currency)
      if (auto* money = dynamic_cast<dataset::TFloatField*>(field)) money->SetCurrency(true);
    // The field joins the dataset last, with its kind and currency format already set.
    field->SetFieldKind(decl.Kind);
    field->SetDataSet(&dataSet);
  }
}

void DeclareTableFields(dataset::TDataSet& dataSet, const std::string& tableName) {
  for (const TAppTableDef& table : AppTableDefs()) {
    if (table.Name != tableName) continue;
    std::vector<TFieldDecl> fields;
    // Kind keeps its default, Data, so a calculated or lookup field needs its own DeclareFields
    // call.
    for (const TAppFieldDef& field : table.Fields) fields.push_back({field.Name, field.Type, field.Size});
    DeclareFields(dataSet, fields);
    return;
  }
  throw std::logic_error("The program has no table \"" + tableName + "\"");
}

}  // namespace belvane
