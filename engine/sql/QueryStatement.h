// TQueryStatement: one SQL statement on one open database. It owns the
// parser and type checker that every block of the statement shares, the
// root block, the list of parameter markers, the callbacks through which a
// running statement reports, and the figures of its last execution.
//
// Created, it is registered with its directory; destroyed, it is removed
// from the directory's list before anything else goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/SafeObject.h"
#include "engine/expr/ExprServices.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/EngineFunctionCatalog.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/QueryCallbacks.h"
#include "engine/sql/StatementCache.h"
#include "engine/storage/DataDirectory.h"

namespace tarn {

class TDataSession;

class TQueryStatement : public TSafeObject, public TDirectoryMember, public IExprStatement {
 public:
  explicit TQueryStatement(TDataDirectory& directory);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // ---- IExprStatement -----------------------------------------------------------------------
  // A new empty block of this statement.
  std::unique_ptr<IExprQuery> CreateQuery() override;
  // Every "?" marker the parser meets, in text order; the expression trees
  // own the tokens.
  void AddParameterToken(TExpToken* token) override;

  // A new empty block of this statement, typed.
  std::unique_ptr<TDataQuery> CreateDataQuery();
  void ClearParams();

  // ---- Preparation -------------------------------------------------------------------
  // Parses the text, counting lines and columns from the given start, and
  // prepares the whole statement; ParamCount then counts its "?" markers.
  // The first Prepare of a statement takes the parse and checks from the
  // session's cache when its key is there and its tables have not changed
  // (TStatementCache), and a statement whose form the cache keeps gives it
  // back when it is destroyed.
  // On failure no marker is kept, ParamCount is 0 and the statement refuses
  // to bind values; the error passes on.
  void Prepare(const std::string& text, std::int32_t line, std::int32_t column);

  // ---- Execution ------------------------------------------------------------------
  struct TExecutionOutcome {
    // The result of a SELECT; nil for every other statement.
    TDataCursor* ResultCursor = nullptr;
    // The plan text when one was asked for, else empty.
    std::string PlanText;
  };
  // Binds the values to the markers (refused for a statement whose Prepare
  // failed),
  // runs the root block, and takes its rows affected and seconds. The plan
  // is written afresh by every execution. An error passes on and leaves
  // RowsAffected and ExecutionTime as the last execution left them.
  TExecutionOutcome Execute(const TParamValues& values, bool generatePlan);

  // ---- Settings ---------------------------------------------------------------------------------
  std::int32_t GetMaxRowCount() const { return FMaxRowCount; }
  // A negative value is no limit, 0 no rows. A new value reaches the root
  // block at once.
  void SetMaxRowCount(std::int32_t value);

  // ---- Callbacks (an empty routine clears the slot) ----------------------------------------
  void SetQueryProgressCallback(void* owner, TAbortProgressCallback routine);
  void SetProgressCallback(void* owner, TProgressCallback routine);
  void SetStepProgressCallback(void* owner, TStepProgressCallback routine);
  void SetDataLostCallback(void* owner, TDataLostCallback routine);
  void SetLogCallback(void* owner, TLogCallback routine);
  const TStatementCallbacks& GetCallbacks() const { return FCallbacks; }
  // Each calls its routine when one is set and does nothing otherwise.
  void DoQueryProgress(std::uint16_t percentDone, bool& abort) const;
  void DoProgress(std::uint16_t percentDone) const;
  void DoStepProgress(const std::string& step, std::uint16_t percentDone) const;
  void DoDataLost(TDataLossCause cause, const std::string& context, bool& stopAsking, bool& continueOperation) const;
  void DoLog(const std::string& text) const;

  // ---- Services ------------------------------------------------------------------------------
  TDataDirectory& GetDirectory() const { return FDirectory; }
  TDataSession& GetSession() const;
  // The database as messages name it.
  std::string GetDatabaseName() const;
  // The session's progress step in percent.
  std::int32_t GetProgressStep() const;
  // Engine error 11950, "SQL execution error - " + message, naming the
  // statement's database.
  [[noreturn]] void RaiseExecutionError(const std::string& message) const;

  // ---- Model -----------------------------------------------------------------------------------
  std::unique_ptr<TExpressionParser> Parser;
  std::unique_ptr<TExpressionVerifier> Verifier;
  std::unique_ptr<TDataQuery> RootQuery;
  // Markers found by the last Prepare.
  std::int32_t ParamCount = 0;
  // The "?" tokens in text order (not owned).
  std::vector<TExpToken*> Params;
  // sk::Select .. sk::Commit, copied from the root block after parsing.
  std::uint8_t StatementKind = 0;
  // Seconds taken by the last execution.
  double ExecutionTime = 0;
  bool RequestLive = false;
  std::int32_t RowsAffected = 0;
  bool GeneratePlan = false;
  std::vector<std::string> PlanText;

  // ---- Outcome of Prepare, for parameter binding ----------------------------------------------
  // Set when Prepare failed: the trees that held the "?" tokens may be gone,
  // so the parameter list is empty and no value may be bound any more.
  bool PrepareFailed = false;

  // ---- Plan text and timing -------------------------------------------------------------
  // The millisecond tick counter (cut to 32 bits) that execution is timed
  // with: the system's unless a test installs its own; an empty function
  // puts the system's back.
  using TTickSource = std::function<std::uint32_t()>;
  void SetTickSource(TTickSource source);
  std::uint32_t ReadTicks() const;
  // The plan of the last execution: the items of PlanText joined by CR LF.
  std::string GetPlanText() const;

 private:
  TStatementKey MakeCacheKey(const std::string& text, std::int32_t line, std::int32_t column) const;
  // Takes the cached form of the key when there is one and its tables
  // opened as they were checked; false, with nothing changed, otherwise.
  bool TakeCachedForm(const TStatementKey& key);
  // Swaps the parse and checks of the statement with those of the form,
  // and makes the blocks serve this statement.
  void SwapForm(TPreparedForm& form);
  // After a fresh Prepare: what the cache needs to keep the form later.
  void NoteCachedForm(TStatementKey key);
  // Closes the tables and hands the parse and checks to the cache.
  void GiveBackCachedForm() noexcept;

  TDataDirectory& FDirectory;
  TEngineFunctionCatalog FCustomFunctions;
  TStatementCallbacks FCallbacks;
  // No rows until the holder sets a limit.
  std::int32_t FMaxRowCount = 0;

  // ---- Plan text and timing -------------------------------------------------------------
  TTickSource FTickSource;

  // ---- The session's cache of prepared statements -------------------------------------------
  bool FPrepareBegun = false;
  // Set while the statement holds a form the cache keeps: its key, shapes
  // and markers (the parse and checks are the statement's own members).
  std::unique_ptr<TPreparedForm> FCachedForm;
};

}  // namespace tarn
