// The query component: runs the engine's SQL through the dataset
// framework. Its SQL text may hold several statements separated by ';';
// opening the query runs them one after another (QueryRun.h) and shows the
// result of the last one; ExecuteSQL runs them without asking for a result.
//
// Each statement is prepared on the folder of the query's database with the
// line and column it starts at in the script, so the SQL engine's error
// positions count from the start of the whole text. Parameter references (a
// colon and a name) become the statement's markers; their values come from
// Params, from OnGetParams, or, for the parameters the program has not
// bound, from the fields of the same names of the master dataset
// (DataSource). Master values never count as bound: otherwise the query
// would stop following its master after the first refresh.
//
// Unprepared -> prepared (statement held, use reason Prepared) -> open
// (result cursor held, use reason OpenCursor) -> closed. The result cursor belongs
// to the statement: closing only forgets it. Changing the SQL text, the
// database or the session disconnects and unprepares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/ComponentTypes.h"
#include "engine/components/QueryRun.h"
#include "engine/components/TarnDBDataSet.h"
#include "engine/components/TarnParams.h"
#include "engine/components/TarnQueryDataLink.h"

namespace dataset {
class TDataSource;
}

namespace tarn {

class TQueryStatement;

class TTarnQuery : public TTarnDBDataSet {
 public:
  explicit TTarnQuery(dataset::TComponent* owner = nullptr);
  ~TTarnQuery() override;

  // ---- SQL text and parameters ----
  const std::string& GetSQL() const { return FSQL; }
  // A different text disconnects (closes and unprepares), goes back to the
  // first statement and reads its parameters; the same text changes nothing.
  void SetSQL(const std::string& text);
  TTarnParams& GetParams() { return FParams; }
  const TTarnParams& GetParams() const { return FParams; }
  // Copies the values of the parameters of Value's names.
  void SetParams(const TTarnParams& value) { FParams.AssignValues(value); }
  TTarnParam& ParamByName(const std::string& name) const { return FParams.ParamByName(name); }
  // Whether each statement's parameters are made anew from its references.
  bool GetParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }

  // ---- Settings ----
  bool GetRequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  // Most rows a SELECT returns; -1 no limit. Reaches a prepared statement at once.
  std::int32_t GetMaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(std::int32_t value);
  // Set by a run whose result can only be read.
  bool GetReadOnly() const { return FReadOnly; }
  // Only while closed.
  void SetReadOnly(bool value);
  bool GetCanModify() override;
  std::string GetEngineVersion() const { return kEngineVersionText; }
  void SetEngineVersion(const std::string&) {}
  // Whether each execution writes its plan text to GetPlan.
  bool GetGeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool value) { FGeneratePlan = value; }

  // ---- Master ----
  dataset::TDataSource* GetDataSource() const override { return FDataLink.GetDataSource(); }
  // "Circular data links are not allowed" for a source that shows this
  // query or follows it.
  void SetDataSource(dataset::TDataSource* source);

  // ---- Running ----
  bool GetPrepared() const { return FStatement != nullptr; }
  // Runs the SQL on a closed query; a script whose last statement is a
  // SELECT leaves the query open over its result, any other closed.
  void ExecuteSQL();
  // Totals of the last run.
  std::int32_t GetRowsAffected() const { return FRowsAffected; }
  double GetExecutionTime() const { return FExecutionTime; }
  // The plan text of the statement executed last, as lines.
  const std::vector<std::string>& GetPlan() const { return FPlan; }

  // ---- Events ----
  void SetOnQueryProgress(TAbortProgressEvent handler) { FOnQueryProgress = std::move(handler); }
  void SetOnGetParams(TNotifyEvent handler) { FOnGetParams = std::move(handler); }
  void SetBeforeExecute(TNotifyEvent handler) { FBeforeExecute = std::move(handler); }
  void SetAfterExecute(TNotifyEvent handler) { FAfterExecute = std::move(handler); }
  void SetOnQueryError(TAbortErrorEvent handler) { FOnQueryError = std::move(handler); }

  // ---- Database binding ----
  // Closes and unprepares: the database closes.
  void Disconnect() override;
  // A different name: only while closed, and the statement prepared on
  // the old database goes first.
  void SetDatabaseName(const std::string& name) override;
  void SetSessionName(const std::string& name) override;

 protected:
  // Clearing the prepared use frees the statement first: it holds the
  // database's tables.
  bool SetDBFlag(TUseReason reason, bool on) override;
  // The cursor ExecuteSQL already holds, else the result of a run.
  TCursorPtr CreateCursor() override;
  bool IsLiveResult() const override;
  bool IsStatementCursor() const override { return true; }

 private:
  friend class TQueryRun;
  friend class TTarnQueryDataLink;

  // Cuts the next statement at the scan position; with ParamCheck the
  // parameters are made anew, keeping the values of same-named ones.
  void ScanStatement();
  // Goes back to the script's first statement.
  void RestartScan();
  // A statement for the current statement text, unless one is prepared
  // for it already; "No SQL statement available" without text.
  void Prepare();
  void Unprepare();
  // Closes and unprepares, giving the database back.
  void CloseAndUnprepare();
  // The parameters the program has not bound take the values and types of
  // the master's fields of their names.
  void SetParamsFromMaster();
  // The master changed: an open query runs again over its new values.
  void RefreshParams();
  // Transfers run on the open query's result.
  void RunTransfer(TProgressOperation operation, bool addsRecords,
                   const std::function<void(TDataCursor& cursor)>& work) override;

  std::string FSQL;
  TTarnParams FParams;
  bool FParamCheck = true;
  bool FRequestLive = false;
  std::int32_t FMaxRowCount = -1;
  bool FReadOnly = false;
  bool FGeneratePlan = false;

  std::unique_ptr<TQueryStatement> FStatement;
  // The statement was prepared from a statement text cut before the last
  // scan: the next Prepare must make it anew.
  bool FStatementStale = false;
  std::string FStatementText;
  TScanPosition FScan;
  std::vector<std::string> FPlan;
  std::int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  // The result ExecuteSQL opens the query over; nil otherwise.
  TDataCursor* FExecutedCursor = nullptr;

  TTarnQueryDataLink FDataLink{*this};

  TAbortProgressEvent FOnQueryProgress;
  TNotifyEvent FOnGetParams;
  TNotifyEvent FBeforeExecute;
  TNotifyEvent FAfterExecute;
  TAbortErrorEvent FOnQueryError;
};

}  // namespace tarn
