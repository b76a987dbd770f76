/*
 * Holds one SQL statement from its text to its result: Prepare parses and prepares a tree of query
 * blocks, and Execute binds values to the "?" markers and runs the root block. A statement's first
 * Prepare may instead take a ready model from the session's cache, and the destructor offers the
 * model back. Parser, verifier, root block and markers form one unit that moves in and out of the
 * cache together. Callbacks, plan text and tick source belong to the statement and stay with it.
 */
#include "engine/sql/QueryStatement.h"

#include "engine/base/EngineError.h"
#include "engine/base/OSTime.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/StatementParser.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

TQueryStatement::TQueryStatement(TDataDirectory& directory)
    : FDirectory(directory), FCustomFunctions(directory.Engine) {
  FDirectory.AddStatement(this);
  // Registered first: a failure below unregisters again before it passes on.
  try {
    RootQuery = CreateDataQuery();
    Parser = std::make_unique<TExpressionParser>(TParserOwner(static_cast<IExprStatement*>(this)));
    Parser->TableExtension = directory.Engine.Settings().TableDataExtension;
    Parser->CustomFunctions = &FCustomFunctions;
    Verifier = std::make_unique<TExpressionVerifier>(TParserOwner(static_cast<IExprStatement*>(this)));
    Verifier->CustomFunctions = &FCustomFunctions;
  } catch (...) {
    // A constructor that throws runs no destructor, so the directory would otherwise keep a
    // pointer to an object that no longer exists.
    FDirectory.RemoveStatement(this);
    throw;
  }
}

TQueryStatement::~TQueryStatement() {
  FDirectory.RemoveStatement(this);
  // Must come before the resets below, as it moves the parser, verifier, root block and markers
  // into the form. If it keeps nothing, the resets free them.
  GiveBackCachedForm();
  RootQuery.reset();
  Params.clear();
  Parser.reset();
  Verifier.reset();
  PlanText.clear();
}

std::unique_ptr<IExprQuery> TQueryStatement::CreateQuery() { return CreateDataQuery(); }

std::unique_ptr<TDataQuery> TQueryStatement::CreateDataQuery() { return std::make_unique<TDataQuery>(*this); }

// Params holds bare pointers to tokens that live in the parsed trees; clearing the list frees no
// token.
void TQueryStatement::AddParameterToken(TExpToken* token) { Params.push_back(token); }

void TQueryStatement::ClearParams() {
  Params.clear();
  ParamCount = 0;
}

void TQueryStatement::SetMaxRowCount(std::int32_t value) {
  if (value == FMaxRowCount) return;
  FMaxRowCount = value;
  // The root block already exists at this point and has its own copy of the limit, so a change has
  // to be passed on. Nested blocks are not touched.
  if (RootQuery != nullptr) RootQuery->MaxRowCount = value;
}

void TQueryStatement::SetQueryProgressCallback(void* owner, TAbortProgressCallback routine) {
  FCallbacks.QueryProgress.Set(owner, std::move(routine));
}

void TQueryStatement::SetProgressCallback(void* owner, TProgressCallback routine) {
  FCallbacks.Progress.Set(owner, std::move(routine));
}

void TQueryStatement::SetStepProgressCallback(void* owner, TStepProgressCallback routine) {
  FCallbacks.StepProgress.Set(owner, std::move(routine));
}

void TQueryStatement::SetDataLostCallback(void* owner, TDataLostCallback routine) {
  FCallbacks.DataLost.Set(owner, std::move(routine));
}

void TQueryStatement::SetLogCallback(void* owner, TLogCallback routine) { FCallbacks.Log.Set(owner, std::move(routine)); }

void TQueryStatement::DoQueryProgress(std::uint16_t percentDone, bool& abort) const {
  // With no routine set, abort keeps the value the caller gave it.
  if (FCallbacks.QueryProgress.IsSet()) FCallbacks.QueryProgress.Routine(FCallbacks.QueryProgress.Owner, percentDone, abort);
}

void TQueryStatement::DoProgress(std::uint16_t percentDone) const {
  if (FCallbacks.Progress.IsSet()) FCallbacks.Progress.Routine(FCallbacks.Progress.Owner, percentDone);
}

void TQueryStatement::DoStepProgress(const std::string& step, std::uint16_t percentDone) const {
  if (FCallbacks.StepProgress.IsSet()) FCallbacks.StepProgress.Routine(FCallbacks.StepProgress.Owner, step, percentDone);
}

void TQueryStatement::DoDataLost(TDataLossCause cause, const std::string& context, bool& stopAsking,
                                 bool& continueOperation) const {
  // With no routine set, both flags keep the caller's values, so the caller must set them to the
  // answer it wants by default.
  if (FCallbacks.DataLost.IsSet())
    FCallbacks.DataLost.Routine(FCallbacks.DataLost.Owner, cause, context, stopAsking, continueOperation);
}

void TQueryStatement::DoLog(const std::string& text) const {
  if (FCallbacks.Log.IsSet()) FCallbacks.Log.Routine(FCallbacks.Log.Owner, text);
}

TDataSession& TQueryStatement::GetSession() const { return FDirectory.Session; }

std::string TQueryStatement::GetDatabaseName() const { return FDirectory.GetDisplayName(); }

std::int32_t TQueryStatement::GetProgressStep() const { return FDirectory.Session.GetProgressStep(); }

void TQueryStatement::RaiseExecutionError(const std::string& message) const {
  RaiseError(err::SqlExecutionError, {.Database = GetDatabaseName(), .Message = message});
}

// ---- Preparation -------------------------------------------------------------------

namespace {

// A Prepare that does not reach its end may have freed the trees that held
// the "?" tokens: the markers are dropped and the statement marked failed,
// so nothing binds values into freed tokens later.
class TPrepareFailureGuard {
 public:
  explicit TPrepareFailureGuard(TQueryStatement& statement) : FStatement(statement) {}
  ~TPrepareFailureGuard() {
    // This can run while an exception is unwinding, so DiscardParams must not throw: an exception
    // leaving a destructor ends the program.
    if (!FSucceeded) TParamBinder::DiscardParams(FStatement);
  }
  // A copy would have its own FSucceeded and could discard the markers of a Prepare that went
  // well.
  TPrepareFailureGuard(const TPrepareFailureGuard&) = delete;
  TPrepareFailureGuard& operator=(const TPrepareFailureGuard&) = delete;
  void Succeeded() { FSucceeded = true; }

 private:
  TQueryStatement& FStatement;
  bool FSucceeded = false;
};

}  // namespace

void TQueryStatement::Prepare(const std::string& text, std::int32_t line, std::int32_t column) {
  TPrepareFailureGuard guard(*this);
  // Only a statement's first Prepare starts from an empty model.
  const bool first = !FPrepareBegun;
  // Set before anything can fail, so a Prepare after a failed one does not count as the first and
  // leaves the cache alone.
  FPrepareBegun = true;
  TStatementKey key;
  if (first) {
    key = MakeCacheKey(text, line, column);
    // On a hit there is nothing left to do: SwapForm has already set ParamCount from the markers
    // it took over.
    if (TakeCachedForm(key)) {
      guard.Succeeded();
      return;
    }
  }
  TStatementParser::ParseStatementText(*this, text, line, column);
  RootQuery->Prepare();
  ParamCount = static_cast<std::int32_t>(Params.size());
  if (first) NoteCachedForm(std::move(key));
  guard.Succeeded();
}

// ---- The session's cache of prepared statements -------------------------------------------

TStatementKey TQueryStatement::MakeCacheKey(const std::string& text, std::int32_t line, std::int32_t column) const {
  TStatementKey key{.Database = FDirectory.GetDisplayName(),
                    .InMemory = FDirectory.IsInMemory(),
                    .KeepTablesOpen = FDirectory.KeepTablesOpen,
                    .TableExtension = Parser->TableExtension,
                    .CustomFunctions = {},
                    .Text = text,
                    .Line = line,
                    .Column = column,
                    .RequestLive = RequestLive,
                    .MaxRowCount = FMaxRowCount};
  const TEngineHooks& hooks = FDirectory.Engine;
  for (std::uint16_t i = 0; i < hooks.GetCustomFunctionCount(); ++i) {
    const TCustomFunctionDecl& declaration = hooks.GetCustomFunction(i);
    // Declarations go in as raw bytes, so a changed declaration gives another key.
    // TCustomFunctionDecl must stay flat data for this: a pointer member would be compared by
    // address, not by content.
    key.CustomFunctions.append(reinterpret_cast<const char*>(&declaration), sizeof declaration);
  }
  return key;
}

// Exchanges the statement's model with the form's. A second call with the same form undoes the
// first, which TakeCachedForm uses when a cached model cannot be reopened.
void TQueryStatement::SwapForm(TPreparedForm& form) {
  std::swap(Parser, form.Parser);
  std::swap(Verifier, form.Verifier);
  std::swap(RootQuery, form.RootQuery);
  std::swap(Params, form.Params);
  std::swap(StatementKind, form.StatementKind);
  ParamCount = static_cast<std::int32_t>(Params.size());
  const TParserOwner owner(static_cast<IExprStatement*>(this));
  // The model taken over still points to the statement that prepared it, which may be gone, since
  // forms are given back from the destructor. Owner, custom functions and the blocks' statement
  // must all be turned to this one before the model is used.
  Parser->Owner = owner;
  Parser->CustomFunctions = &FCustomFunctions;
  Verifier->Owner = owner;
  Verifier->CustomFunctions = &FCustomFunctions;
  RootQuery->RebindStatement(*this);
}

bool TQueryStatement::TakeCachedForm(const TStatementKey& key) {
  // Take hands over ownership, so two statements with the same key never share one model; the
  // second misses and prepares its own.
  std::unique_ptr<TPreparedForm> form = TStatementCache::Of(GetSession()).Take(key);
  if (form == nullptr) return false;
  SwapForm(*form);
  bool reopened = false;
  try {
    reopened = TStatementCache::Reopen(*form, *RootQuery, Params);
  } catch (const std::exception&) {
    // A fresh Prepare meets the same failure and reports it.
  }
  if (reopened) {
    // The key records the limit at the time of Prepare, but SetMaxRowCount may have changed the
    // block later. A model prepared under 100 and then set to 5 comes back under the key for 100
    // with 5 in its root block.
    RootQuery->MaxRowCount = FMaxRowCount;
    // What the form holds now is this statement's unused empty model.
    form->RootQuery.reset();
    form->Params.clear();
    form->Parser.reset();
    form->Verifier.reset();
    form->StatementKind = 0;
    // The emptied form is kept for its key and notes, so that GiveBackCachedForm can fill it again
    // and return it under the same key.
    FCachedForm = std::move(form);
    return true;
  }
  // The statement gets its own empty model back; the form goes, closing
  // whatever it opened.
  SwapForm(*form);
  return false;
}

// Records only a description now; the model itself stays in use here and is moved into the form by
// GiveBackCachedForm.
void TQueryStatement::NoteCachedForm(TStatementKey key) {
  if (!TStatementCache::CanKeep(*RootQuery)) return;
  auto form = std::make_unique<TPreparedForm>();
  form->Key = std::move(key);
  for (const auto& table : RootQuery->SourceTables) form->Shapes.push_back(TTableShape::Of(*table->Cursor));
  // Noted before any value is bound, because binding can change a marker's type and a later user
  // needs the markers as they were prepared.
  for (const TExpToken* marker : Params) form->Markers.push_back(TMarkerState::Of(*marker));
  form->NoteLiveFields(*RootQuery);
  FCachedForm = std::move(form);
}

// Called from the destructor, so no exception may get out. Failing to keep the form costs only a
// fresh Prepare next time.
void TQueryStatement::GiveBackCachedForm() noexcept {
  if (FCachedForm == nullptr || PrepareFailed || RootQuery == nullptr) return;
  std::unique_ptr<TPreparedForm> form = std::move(FCachedForm);
  try {
    // Needs RootQuery, so it comes before the moves. It also means that a form waiting in the
    // cache holds no tables open.
    TStatementCache::CloseTables(*form, *RootQuery);
    form->Parser = std::move(Parser);
    form->Verifier = std::move(Verifier);
    form->RootQuery = std::move(RootQuery);
    form->Params = std::move(Params);
    form->StatementKind = StatementKind;
    // A vector that was moved from has no promised content, so it is cleared explicitly.
    Params.clear();
    ParamCount = 0;
    TStatementCache::Of(GetSession()).Keep(std::move(form));
  } catch (const std::exception&) {
    // Not kept: the statement's model goes with it as without a cache.
  }
}

// ---- Execution ------------------------------------------------------------------

TQueryStatement::TExecutionOutcome TQueryStatement::Execute(const TParamValues& values, bool generatePlan) {
  GeneratePlan = generatePlan;
  // Emptied before the run, as the blocks add their plan lines while they execute.
  PlanText.clear();
  // Every value given is bound, whatever its count: a count whose low 16
  // bits happen to be 0 must not leave the markers holding the values of
  // the last run. Called even without values, so that a statement whose
  // Prepare failed is refused.
  TParamBinder(*this).BindParams(values);
  TDataCursor* result = RootQuery->Execute();
  // Reached only when the run succeeds; after an error the statement keeps the time and row count
  // of the run before.
  ExecutionTime = RootQuery->ExecutionTime;
  RowsAffected = RootQuery->RowsAffected;
  return {.ResultCursor = result, .PlanText = GeneratePlan ? GetPlanText() : std::string()};
}

// ---- Plan text and timing ----------------------------------------------------------------

void TQueryStatement::SetTickSource(TTickSource source) { FTickSource = std::move(source); }

// Without a source of its own the statement uses the system's ticks. An execution time is the
// difference of two readings, so the source must not change during a run.
std::uint32_t TQueryStatement::ReadTicks() const { return FTickSource ? FTickSource() : GetCurrentTicks(); }

std::string TQueryStatement::GetPlanText() const {
  std::string text;
  for (std::size_t i = 0; i < PlanText.size(); ++i) {
    // The break goes between lines, not after the last: two lines "a" and "b" give "a\r\nb", and
    // no lines give an empty text.
    if (i > 0) text += "\r\n";
    text += PlanText[i];
  }
  return text;
}

}  // namespace tarn
