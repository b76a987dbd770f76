/*
 * Holds the state of one query block and settles who owns what and in which order it is let go,
 * while parsing, preparation and execution are forwarded to helper objects made for a single call.
 * Blocks form a tree through SubQueries and SetQueries, and each keeps its own pointer to the
 * statement, through which it reaches the directory, the session and error reporting. The result
 * is either a cursor owned here or one borrowed from a source table, and both setters release the
 * former result before storing the new one.
 */
#include "engine/sql/DataQuery.h"

#include "engine/base/EngineError.h"
#include "engine/base/TextHelpers.h"
#include "engine/base/LocaleText.h"
#include "engine/sql/QueryExecution.h"
#include "engine/sql/QueryPreparation.h"
#include "engine/sql/QueryServices.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SelectParser.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/StatementParser.h"
#include "engine/storage/DataSession.h"

namespace tarn {

TDataQuery::TDataQuery(TQueryStatement& statement) : FStatement(&statement) {}

// Nested blocks hold their own statement pointer, so without the recursion their errors and
// session lookups would still go to the former statement.
void TDataQuery::RebindStatement(TQueryStatement& statement) {
  FStatement = &statement;
  for (const auto& subQuery : SubQueries) subQuery->RebindStatement(statement);
  for (const auto& member : SetQueries) member->RebindStatement(statement);
}

// The explicit order replaces the reverse declaration order that the members would otherwise be
// destroyed in. FEvaluationServices is not touched here and so outlives everything cleared below,
// including filters that were given it.
TDataQuery::~TDataQuery() {
  TransferColumns.reset();
  TransactionTables.clear();
  StopWords.clear();
  // Joins keep filters on the cursors of other tables of this block: every
  // join goes before any table closes.
  for (auto& table : SourceTables) table->ClearJoins();
  for (auto& table : FunctionTables) table->ClearJoins();
  // The filter belongs to the result cursor; a live result gives back its
  // visible count while its source cursor is still open.
  SubQueryFilter = nullptr;
  ReleaseResult();
  SourceTables.clear();
  FunctionTables.clear();
  // These are plain pointers to tables that are already gone at this point; they are dropped, not
  // followed.
  JoinOrder.clear();
  JoinExpressions.clear();
  ResultFields.clear();
  HiddenResultFields.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  ClearNewFieldDefs();
  ClearNewIndexDefs();
  NewTextIndexDef.reset();
  OrderByFields.clear();
  GroupByFields.clear();
  WhereCondition.reset();
  HavingCondition.reset();
  ScanCondition.reset();
  RowConditions.reset();
  SubQueries.clear();
  SetQueries.clear();
}

// Ownership is released only after the cast has succeeded, so a block of the wrong type is still
// freed when the error is raised. A null argument ends in the same error.
void TDataQuery::AddSubQuery(std::unique_ptr<IExprQuery> subQuery) {
  auto* query = dynamic_cast<TDataQuery*>(subQuery.get());
  if (query == nullptr) RaiseExecutionError("Internal error: sub-query is not a query block");
  subQuery.release();
  AddSubQuery(std::unique_ptr<TDataQuery>(query));
}

void TDataQuery::Parse(TExpressionParser& /*parser: always the statement's own*/, IExprQuery* outerQuery) {
  // A block inside another one (an IN sub-query) holds one SELECT.
  if (auto* outer = dynamic_cast<TDataQuery*>(outerQuery)) return TSelectParser::ParseNestedSelect(*this, *outer);
  TStatementParser(*this).Parse(nullptr);
}

std::string TDataQuery::GetSQLText() const { return StripLineBreaks(StatementText); }

TSourceTable* TDataQuery::AddFunctionTable(const std::string& tableNameText) {
  std::string name = tableNameText;
  // The text 'it''s' with its quotes becomes it's. The length test keeps a lone quote from
  // counting as both the opening and the closing one.
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
    name = UndoubleQuotes('\'', name.substr(1, name.size() - 2));
  auto table = std::make_unique<TSourceTable>(*this);
  table->SetTableName(name);
  FunctionTables.push_back(std::move(table));
  return FunctionTables.back().get();
}

TDataQuery& TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> subQuery) {
  SubQueries.push_back(std::move(subQuery));
  return *SubQueries.back();
}

TDataQuery& TDataQuery::AddSetQuery(std::unique_ptr<TDataQuery> setQuery) {
  SetQueries.push_back(std::move(setQuery));
  return *SetQueries.back();
}

TDataDirectory& TDataQuery::GetDirectory() const { return FStatement->GetDirectory(); }

TDataSession& TDataQuery::GetSession() const { return FStatement->GetSession(); }

std::int32_t TDataQuery::GetProgressStep() const { return FStatement->GetProgressStep(); }

bool TDataQuery::GetGeneratePlan() const { return FStatement->GeneratePlan; }

TSourceTable* TDataQuery::GetFirstSourceTable() const {
  return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

void TDataQuery::RaiseExecutionError(const std::string& message) const { FStatement->RaiseExecutionError(message); }

void TDataQuery::CheckDuplicateCorrelationName(const std::string& name, const TSourceTable& table) const {
  for (const auto& other : SourceTables) {
    // The table itself is skipped, so a name it already bears can be checked again, as UPDATE's
    // FROM list does.
    if (other.get() == &table || CompareShortText(other->CorrelationName, name) != 0) continue;
    FStatement->Verifier->RaiseErrorAt(other->Line, other->Column, "Duplicate table or table correlation name " + name);
  }
}

void TDataQuery::SetCannedResult(TOpenDirectory directory, std::unique_ptr<TDataCursor> cursor) {
  // Releasing first closes the old cursor before the assignment below replaces the directory it
  // lives in.
  ReleaseResult();
  FResultDirectory = std::move(directory);
  FOwnedResultCursor = std::move(cursor);
  FResultCursor = FOwnedResultCursor.get();
}

void TDataQuery::SetLiveResult(TSourceTable& table, bool countAsVisible) {
  ReleaseResult();
  FResultCursor = table.Cursor.get();
  // A table without an open cursor still becomes the result, but is not counted.
  if (countAsVisible && FResultCursor != nullptr && FResultCursor->IsOpen())
    FVisibleResult.emplace(FResultCursor->GetTable());
}

// The visible count goes while its cursor still exists, and an owned cursor goes before its
// directory. For a live result FOwnedResultCursor is empty, so the table's cursor stays open.
// Calling this with no result does nothing.
void TDataQuery::ReleaseResult() {
  FVisibleResult.reset();
  FResultCursor = nullptr;
  FOwnedResultCursor.reset();
  FResultDirectory.reset();
}

void TDataQuery::AddNewFieldDef(const TFieldDescriptor& field) {
  // The test comes before the append: with 1,024 descriptors stored, the next one is refused and
  // the list stays unchanged.
  if (FNewFieldDefs.size() >= sqllimit::MaxNewFields)
    RaiseError(err::FieldLimits, {.Database = FStatement->GetDatabaseName(), .Table = TargetTable});
  FNewFieldDefs.push_back(field);
}

void TDataQuery::RemoveNewFieldDef(std::size_t index) {
  // An index past the end is ignored. Later entries move down one place, so removing several by
  // index has to run from the last to the first; numbers stored inside the descriptors are not
  // adjusted here.
  if (index < FNewFieldDefs.size()) FNewFieldDefs.erase(FNewFieldDefs.begin() + static_cast<std::ptrdiff_t>(index));
}

void TDataQuery::AddNewIndexDef(const TIndexDescriptor& index) {
  if (FNewIndexDefs.size() >= sqllimit::MaxNewIndexes)
    RaiseError(err::IndexLimits, {.Database = FStatement->GetDatabaseName(), .Table = TargetTable});
  FNewIndexDefs.push_back(index);
}

void TDataQuery::RemoveNewIndexDef(std::size_t index) {
  // Removing entry 0 moves the first secondary index into the primary's place.
  if (index < FNewIndexDefs.size()) FNewIndexDefs.erase(FNewIndexDefs.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---- Preparation -------------------------------------------------------------------

void TDataQuery::Prepare() { TQueryPreparer(*this).Prepare(); }

// ---- Evaluation services ----

IExprEvaluationServices& TDataQuery::GetEvaluationServices() {
  if (FEvaluationServices == nullptr) FEvaluationServices = std::make_unique<TQueryServices>(*this);
  return *FEvaluationServices;
}

// ---- Execution ----

TDataCursor* TDataQuery::Execute() { return TQueryExecution(*this).Execute(); }

}  // namespace tarn
