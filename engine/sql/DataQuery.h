// TDataQuery: one query block of an SQL statement, the whole of a
// non-SELECT statement or one SELECT with its own FROM, WHERE, GROUP BY,
// HAVING and ORDER BY. The root block belongs to the statement; an IN
// sub-query, the SELECT that feeds an INSERT and each member of a UNION,
// INTERSECT or EXCEPT are blocks owned by the block they were written in.
//
// The block is a model: the parsers fill it, preparation checks it and
// opens its tables, execution produces its result. Each of those concerns
// is a class of its own working on the block; the block holds their state,
// its defaults and ownership, and a few small services.
//
// Destruction frees every join of every table (dropping the filters the
// joins keep on other tables' cursors) before any table is closed, and
// gives back the result (and a live result's count among its table's
// visible cursors) before the source table whose cursor it may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/CharSet.h"
#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExprServices.h"
#include "engine/expr/ExpToken.h"
#include "engine/sql/ChangeItems.h"
#include "engine/sql/ClauseItems.h"
#include "engine/sql/DefinitionItems.h"
#include "engine/sql/Join.h"
#include "engine/sql/OpenDirectory.h"
#include "engine/sql/ResultColumn.h"
#include "engine/sql/SourceTable.h"
#include "engine/sql/VisibleCursorCount.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

class TDataSession;
class TDataDirectory;
class TExpressionParser;
class TFilter;
class TQueryStatement;
class TSourceReadHold;

class TDataQuery : public IExprQuery {
 public:
  explicit TDataQuery(TQueryStatement& statement);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // ---- IExprQuery ---------------------------------------------------------------
  // Takes a sub-query block of this statement (a TDataQuery, the only kind
  // this statement creates).
  void AddSubQuery(std::unique_ptr<IExprQuery> subQuery) override;
  void SetSubQueryRole(std::uint8_t role) override { SubQueryRole = role; }
  void SetRequestLive(bool live) override { RequestLive = live; }
  // Parses one statement into this block from the statement's parser: the
  // dispatcher of TStatementParser. Nothing for a block already executed.
  void Parse(TExpressionParser& parser, IExprQuery* outerQuery) override;
  // StatementText with its line breaks removed.
  std::string GetSQLText() const override;
  // The text of a table-name constant, quotes and all: the quotes are
  // stripped and doubled quotes undoubled before the table is named.
  TSourceTable* AddFunctionTable(const std::string& tableNameText) override;

  // ---- Preparation -------------------------------------------------------------------
  // Prepares this block and every block below it (TQueryPreparer).
  void Prepare();

  // ---- Nesting -----------------------------------------------------------------------
  TDataQuery& AddSubQuery(std::unique_ptr<TDataQuery> subQuery);
  TDataQuery& AddSetQuery(std::unique_ptr<TDataQuery> setQuery);

  // ---- Services of the statement -------------------------------------------------------
  TQueryStatement& GetStatement() const { return *FStatement; }
  // A prepared block taken over by another statement (from the session's
  // cache of prepared statements): this block and every block below it
  // now serve that statement.
  void RebindStatement(TQueryStatement& statement);
  TDataDirectory& GetDirectory() const;
  TDataSession& GetSession() const;
  std::int32_t GetProgressStep() const;
  bool GetGeneratePlan() const;
  // The table INSERT, UPDATE and DELETE change and a live result shows;
  // nil when the block has no table.
  TSourceTable* GetFirstSourceTable() const;
  // Engine error 11950 naming the statement's database.
  [[noreturn]] void RaiseExecutionError(const std::string& message) const;
  // Refuses a correlation name that another source table of the block
  // already has (ignoring case), at that other table's place in the text.
  void CheckDuplicateCorrelationName(const std::string& name, const TSourceTable& table) const;

  // ---- Result ---------------------------------------------------------------------------------
  TDataCursor* GetResultCursor() const { return FResultCursor; }
  TDataDirectory* GetResultDirectory() const { return FResultDirectory.get(); }
  // A canned result: the block owns the cursor and the directory it lives in.
  void SetCannedResult(TOpenDirectory directory, std::unique_ptr<TDataCursor> cursor);
  // A live result: the table's own cursor, which stays the table's. A
  // statement's result counts among its table's visible cursors until the
  // result is released.
  void SetLiveResult(TSourceTable& table, bool countAsVisible);
  // Closes and frees the result cursor unless it belongs to a source table,
  // forgets it, and closes the result directory.
  void ReleaseResult();

  // ---- Rows of a canned result (TRowGenerator) --------------------------------------------
  // The steps every way of building result rows shares; row and scratch
  // are buffers of the result's record size.
  // Generation stops: the result holds as many rows as TOP and the
  // statement's maximum row count allow in its final order (a limit of 0
  // gives none).
  bool RowLimitReached(std::int32_t count) const;
  // Stores row while it is among the first n rows of the result's order.
  void AppendTopRow(std::span<std::uint8_t> row, std::span<std::uint8_t> scratch);

  // ---- Descriptors of a new or altered table ---------------------------------------------
  // Field descriptors numbered from 1; past 1,024 the engine's field-limit
  // error 9492 naming the target table.
  void AddNewFieldDef(const TFieldDescriptor& field);
  void RemoveNewFieldDef(std::size_t index);
  std::span<TFieldDescriptor> GetNewFieldDefs() { return FNewFieldDefs; }
  std::span<const TFieldDescriptor> GetNewFieldDefs() const { return FNewFieldDefs; }
  void ClearNewFieldDefs() { FNewFieldDefs.clear(); }
  // Index descriptors, entry 0 the primary index; past 31 (30 secondary
  // indexes) the engine's index-limit error 9487 naming the target table.
  void AddNewIndexDef(const TIndexDescriptor& index);
  void RemoveNewIndexDef(std::size_t index);
  std::span<TIndexDescriptor> GetNewIndexDefs() { return FNewIndexDefs; }
  std::span<const TIndexDescriptor> GetNewIndexDefs() const { return FNewIndexDefs; }
  void ClearNewIndexDefs() { FNewIndexDefs.clear(); }

  // ---- Identity and nesting ----------------------------------------------------------------
  // The block this one was parsed within; nil for the root.
  TDataQuery* ParentQuery = nullptr;
  // IN sub-queries written in this block and the SELECT that feeds an INSERT.
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  // The blocks joined to this one by UNION, INTERSECT or EXCEPT, in text order.
  std::vector<std::unique_ptr<TDataQuery>> SetQueries;
  // A SELECT block that ran; Parse does nothing for it.
  bool Executed = false;
  // sk::Select .. sk::Commit.
  std::uint8_t StatementKind = 0;
  // NOCASE and UNIQUE right after CREATE.
  bool IndexNoCase = false;
  bool IndexUnique = false;
  // The statement began with "(", which a ")" must close.
  bool Parenthesized = false;

  // ---- Execution figures and SELECT clauses ------------------------------------------------
  double ExecutionTime = 0;
  // A live result was asked for; preparation decides whether it is possible.
  bool RequestLive = false;
  std::int32_t RowsAffected = 0;
  // -1 no limit, 0 no rows.
  std::int32_t MaxRowCount = -1;
  bool Distinct = false;
  // A select item holds an aggregate inside a larger expression.
  bool HasAggregates = false;
  bool HasAverage = false;
  bool HasStdDev = false;
  bool HasRunningSum = false;
  // A select item is an expression rather than a plain column.
  bool HasExpressions = false;
  // A computed column has data type BLOB.
  bool HasComputedBlob = false;
  // A JOIN clause or a second table in the FROM list.
  bool HasJoins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  // An IN sub-query without ORDER BY is ordered by its first column.
  bool ImpliedOrderBy = false;
  // An index serves the ORDER BY (OrderByIndex: 255 physical record order,
  // 0 the primary index, 1 .. 30 a secondary index); an ORDER BY item is
  // computed, so no index can.
  bool OrderByIndexed = false;
  std::uint8_t OrderByIndex = 0;
  bool OrderByComputed = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  bool OrderByNoCase = false;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;
  // One grouped row without GROUP BY.
  bool ImplicitGroup = false;
  // The block's only select item is an aggregate that the table or its
  // index CountIndex answers directly.
  bool CountFromIndex = false;
  std::uint8_t CountIndex = 0;
  // HAVING was written.
  bool HavingClause = false;
  bool ResultIsLive = false;
  // The result cursor is the first source table's own cursor.
  bool ResultIsSourceCursor = false;
  // role::Statement, role::InsertSource or role::InSubQuery.
  std::uint8_t SubQueryRole = 0;
  // setop::None .. setop::ExceptAll: how this block joins the block before it.
  std::uint8_t SetOperation = 0;
  // The table of SELECT ... INTO, and of every table or index statement.
  std::string TargetTable;
  // The new name of RENAME TABLE.
  std::string NewTableName;

  // ---- IMPORT and EXPORT ------------------------------------------------------------------------
  bool TransferExclusive = false;
  // The index of OPTIMIZE TABLE ... ON and of DROP INDEX.
  std::string IndexName;
  std::string TransferFileName;
  char Delimiter = 0;
  bool WithHeaders = false;
  // Present when COLUMNS was written.
  std::optional<std::vector<std::string>> TransferColumns;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;

  // ---- Result ---------------------------------------------------------------------------------
  // A result column has data type BLOB.
  bool HasBlobColumns = false;

  // ---- Lists of model items ---------------------------------------------------------------
  // In text order until join processing reorders them.
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  // The tables LASTAUTOINC and IDENT_CURRENT name.
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
  // Tables already tried as driver by join ordering (not owned).
  std::vector<TSourceTable*> JoinOrder;
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TResultColumn>> ResultFields;
  // Hidden columns made for aggregates inside select expressions, held
  // here until the select-list check moves them to the end of ResultFields.
  std::vector<std::unique_ptr<TResultColumn>> HiddenResultFields;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  // The columns of TEXT INDEX, or nil.
  std::unique_ptr<TCreateIndex> TextIndex;
  TExpTokenPtr WhereCondition;
  TExpTokenPtr HavingCondition;

  // ---- WHERE placement and its execution state --------------------------------------------
  // What stays of the WHERE condition to be tested on every combination of
  // rows, and the per-row conditions gathered while filters are placed.
  TExpTokenPtr ScanCondition;
  bool HasScanCondition = false;
  TExpTokenPtr RowConditions;
  bool HasRowConditions = false;
  // How many parts (operands of their chains of ANDs) the WHERE and ON
  // conditions had when the join tree was begun: every step that moves them
  // keeps them all, each in one place (CheckJoinTree counts them).
  std::size_t ConditionParts = 0;
  // The filter an IN sub-query keeps on its own result cursor (owned by
  // that cursor), nil until first used.
  TFilter* SubQueryFilter = nullptr;
  // A filter's cost is known, and the bytes the installed filters cost.
  bool CostKnown = false;
  std::int64_t AccumulatedCost = 0;

  // ---- Table options ----------------------------------------------------------------------------
  // An empty password leaves Encrypted false.
  bool Encrypted = false;
  std::string Password;
  TLocaleId LocaleId = 0;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::string Description;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoInc = -1;
  bool NoBackup = false;
  // Which options were written: ALTER TABLE keeps the table's own value of
  // every other.
  bool EncryptedGiven = false;
  bool LocaleGiven = false;
  bool IndexPageSizeGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorVersionGiven = false;
  bool UserMinorVersionGiven = false;
  // COMMIT clause of a data-change statement and the COMMIT statement.
  std::int32_t CommitInterval = 0;
  bool CommitIntervalGiven = false;
  bool CommitFlush = false;
  // -1 when TOP was not given.
  std::int32_t TopCount = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  bool SpaceCharsGiven = false;
  TCharSet IncludeChars;
  bool IncludeCharsGiven = false;
  // The tables of START TRANSACTION WITH.
  std::vector<std::string> TransactionTables;
  // The text index of a new or altered table, built by preparation.
  std::optional<TIndexDescriptor> NewTextIndexDef;
  // This block's text as written (for a nested block, its part alone).
  std::string StatementText;
  // SELECT @@IDENTITY.
  bool SelectIdentity = false;
  // LAST AUTOINC, or an ALTER TABLE with anything to change.
  bool TableChanged = false;

  // ---- Evaluation services -----------------------------------------------------------------
  // What the evaluator asks of this block (sub-queries, text searches over
  // its columns, LASTAUTOINC, custom functions) whenever it evaluates the
  // block's expressions; every filter and computed field the block
  // installs on a cursor is given these. Made on first use; they live as
  // long as the block.
  IExprEvaluationServices& GetEvaluationServices();
  // The IN sub-query filter: called on an IN sub-query block whenever the
  // outer block evaluates its IN or NOT IN condition; afterwards the
  // block's result cursor shows only the rows that match the outer value.
  void ApplySubQueryFilter(TExpToken& condition);

  // ---- Execution -------------------------------------------------------------------------------
  // Runs this block and the blocks nested in it (TQueryExecution): the
  // result cursor of a SELECT, nil for every other kind.
  TDataCursor* Execute();

  // ---- WHERE application, join ordering and row stepping --------------------------------------
  // (TWhereApplication, TJoinOrdering, JoinStepping.cpp.) A run applies the
  // WHERE in two passes around join ordering, then steps the rows:
  //   WriteWhereHeading(); ApplyWhereConditions(1); OptimizeJoinOrder();
  //   ApplyWhereConditions(0); ReportRowExecution();
  //   for (bool row = FirstRow(); row; row = NextRow()) ...
  // "WHERE Clause Execution" and its notes on TEXTSEARCH and NOT (plan wanted only).
  void WriteWhereHeading();
  // Pass 1 applies the single-table conditions an index serves, pass 0 the
  // others (as filters before any join, or as per-row conditions). Parts
  // that read no column are decided once, in pass 1.
  void ApplyWhereConditions(std::uint8_t pass);
  void ApplyTableCondition(std::uint8_t pass, const TExpToken& condition, TSourceTable& table);
  // On the current rows of the source tables; null is false. True without
  // such a condition.
  bool MatchesScanCondition();
  bool MatchesRowConditions();
  // Makes a smaller inner-joined table the driver where that keeps the
  // joins served as well, and writes "Join Ordering" to the plan. The
  // order kept stays for later runs.
  void OptimizeJoinOrder();
  // The plan lines of the scan condition and of the join execution.
  void ReportRowExecution();
  // The scan condition's part of those alone (plan wanted only): a data
  // change has no join execution to report.
  void ReportScanExecution();
  // The nested loops over the source tables, driven by the first: each
  // answers whether a combination of rows stands in the row buffers.
  bool FirstRow();
  bool NextRow();
  bool LastRow();
  bool PriorRow();
  // After the current record of the driver was deleted: reads on from
  // where its cursor stands.
  bool NextRowAfterDelete();
  // Before the first row of a run: a scan condition that reads no column is
  // decided once; false when the run has no rows (every row buffer then
  // reads null).
  bool SettleConstantConditions();
  // A part of the WHERE condition that reads no column was false or null
  // in this run: the run has no rows.
  bool WhereNeverHolds = false;
  // The scan condition reads no column and held when the run's first row
  // was sought: it is not tested again on each row.
  bool ScanConditionSettled = false;

  // ---- Grouping ---------------------------------------------------------------------------------
  // The rows of a canned block with aggregates (TGroupedRows): one per
  // group with GROUP BY, else the one row of the whole block.
  void GenerateGroupedRows();
  void GenerateSingleGroupedRow();

  // ---- A canned result table just created ---------------------------------------------------------
  // Set when the temporary result table has been created and nothing has
  // written to it yet, so the first run need not empty it; the first run
  // clears it.
  bool CannedResultUnwritten = false;
  // The read locks of the source tables, held while a SELECT executes
  // (TQueryExecution); null otherwise.
  TSourceReadHold* ReadHold = nullptr;

  // ---- INSERT, UPDATE and DELETE ----------------------------------------------------------------
  // (TDataChangeExecution, TOwnTransaction.) The SELECT that feeds an
  // INSERT, or nil.
  TDataQuery* GetInsertSource() const;

 private:
  TQueryStatement* FStatement;
  std::vector<TFieldDescriptor> FNewFieldDefs;
  std::vector<TIndexDescriptor> FNewIndexDefs;
  // The result: a canned cursor is owned here, a live one is a source
  // table's and only referred to.
  TOpenDirectory FResultDirectory;
  std::unique_ptr<TDataCursor> FOwnedResultCursor;
  TDataCursor* FResultCursor = nullptr;
  std::optional<TVisibleCursorCount> FVisibleResult;

  // ---- Evaluation services -----------------------------------------------------------------
  std::unique_ptr<IExprEvaluationServices> FEvaluationServices;
};

}  // namespace tarn
