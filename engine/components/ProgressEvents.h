// The progress, log and data-lost events of a table or query, and the
// connection of those events to the cursor or SQL statement that runs a
// long operation.
//
// A connection sets the engine routines of one operation for its own life
// and clears them again when it goes, also when the operation fails, so
// that no routine outlives the dataset it calls. A routine is set only for
// an event that is assigned when the connection is made (the engine works
// differently for some operations when nobody listens); it calls its event
// with the dataset as Sender and the engine's values unchanged.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/components/ComponentTypes.h"

namespace dataset {
class TComponent;
}

namespace tarn {

class TDataCursor;
class TQueryStatement;

// The long operations that report to the events.
enum class TProgressOperation : std::uint8_t {
  Import,
  Export,
  LoadFromStream,
  SaveToStream,
  Verify,
  Repair,
  Upgrade,
  Index,
  Optimize,
  Alter,
};

class TProgressEvents {
 public:
  const TProgressEvent& GetOnImportProgress() const { return FOnImportProgress; }
  void SetOnImportProgress(TProgressEvent handler) { FOnImportProgress = std::move(handler); }
  const TProgressEvent& GetOnExportProgress() const { return FOnExportProgress; }
  void SetOnExportProgress(TProgressEvent handler) { FOnExportProgress = std::move(handler); }
  const TProgressEvent& GetOnLoadFromStreamProgress() const { return FOnLoadFromStreamProgress; }
  void SetOnLoadFromStreamProgress(TProgressEvent handler) { FOnLoadFromStreamProgress = std::move(handler); }
  const TProgressEvent& GetOnSaveToStreamProgress() const { return FOnSaveToStreamProgress; }
  void SetOnSaveToStreamProgress(TProgressEvent handler) { FOnSaveToStreamProgress = std::move(handler); }
  const TSteppedProgressEvent& GetOnVerifyProgress() const { return FOnVerifyProgress; }
  void SetOnVerifyProgress(TSteppedProgressEvent handler) { FOnVerifyProgress = std::move(handler); }
  const TLogEvent& GetOnVerifyLog() const { return FOnVerifyLog; }
  void SetOnVerifyLog(TLogEvent handler) { FOnVerifyLog = std::move(handler); }
  const TSteppedProgressEvent& GetOnRepairProgress() const { return FOnRepairProgress; }
  void SetOnRepairProgress(TSteppedProgressEvent handler) { FOnRepairProgress = std::move(handler); }
  const TLogEvent& GetOnRepairLog() const { return FOnRepairLog; }
  void SetOnRepairLog(TLogEvent handler) { FOnRepairLog = std::move(handler); }
  const TSteppedProgressEvent& GetOnUpgradeProgress() const { return FOnUpgradeProgress; }
  void SetOnUpgradeProgress(TSteppedProgressEvent handler) { FOnUpgradeProgress = std::move(handler); }
  const TLogEvent& GetOnUpgradeLog() const { return FOnUpgradeLog; }
  void SetOnUpgradeLog(TLogEvent handler) { FOnUpgradeLog = std::move(handler); }
  const TProgressEvent& GetOnIndexProgress() const { return FOnIndexProgress; }
  void SetOnIndexProgress(TProgressEvent handler) { FOnIndexProgress = std::move(handler); }
  const TProgressEvent& GetOnOptimizeProgress() const { return FOnOptimizeProgress; }
  void SetOnOptimizeProgress(TProgressEvent handler) { FOnOptimizeProgress = std::move(handler); }
  const TProgressEvent& GetOnAlterProgress() const { return FOnAlterProgress; }
  void SetOnAlterProgress(TProgressEvent handler) { FOnAlterProgress = std::move(handler); }
  const TDataLostEvent& GetOnDataLost() const { return FOnDataLost; }
  void SetOnDataLost(TDataLostEvent handler) { FOnDataLost = std::move(handler); }

  // The event that takes the percentages of an operation (none for the
  // stepped ones, whose steps go to GetSteppedProgress).
  const TProgressEvent* GetProgress(TProgressOperation operation) const;
  // The stepped-progress and log events of verify, repair and upgrade;
  // nullptr for the others.
  const TSteppedProgressEvent* GetSteppedProgress(TProgressOperation operation) const;
  const TLogEvent* GetLog(TProgressOperation operation) const;
  // The data-lost question of an alteration; nullptr for the others.
  const TDataLostEvent* GetDataLost(TProgressOperation operation) const;

 private:
  TProgressEvent FOnImportProgress;
  TProgressEvent FOnExportProgress;
  TProgressEvent FOnLoadFromStreamProgress;
  TProgressEvent FOnSaveToStreamProgress;
  TSteppedProgressEvent FOnVerifyProgress;
  TLogEvent FOnVerifyLog;
  TSteppedProgressEvent FOnRepairProgress;
  TLogEvent FOnRepairLog;
  TSteppedProgressEvent FOnUpgradeProgress;
  TLogEvent FOnUpgradeLog;
  TProgressEvent FOnIndexProgress;
  TProgressEvent FOnOptimizeProgress;
  TProgressEvent FOnAlterProgress;
  TDataLostEvent FOnDataLost;
};

// Holds the routines of one operation on a cursor or statement; clears them
// when it goes. Move-only.
class TEventConnection {
 public:
  TEventConnection() = default;
  explicit TEventConnection(std::function<void()> disconnect) : FDisconnect(std::move(disconnect)) {}
  ~TEventConnection() { Disconnect(); }
  TEventConnection(TEventConnection&& other) noexcept : FDisconnect(std::move(other.FDisconnect)) {
    other.FDisconnect = nullptr;
  }
  TEventConnection& operator=(TEventConnection&& other) noexcept;
  TEventConnection(const TEventConnection&) = delete;
  TEventConnection& operator=(const TEventConnection&) = delete;

  // Clears the routines now; the connection then holds nothing.
  void Disconnect();

 private:
  std::function<void()> FDisconnect;
};

// Connects the events of Operation to the cursor's progress, stepped
// progress, log and data-lost routines. Events and Sender must outlive the
// connection.
[[nodiscard]] TEventConnection ConnectCursor(TDataCursor& cursor, const TProgressEvents& events,
                                             dataset::TComponent& sender, TProgressOperation operation);

// The operation whose events a statement of this kind (sk::) reports to;
// false for the kinds that report none of them (the rows of SELECT, INSERT,
// UPDATE and DELETE go to the query's own progress event).
bool StatementProgressOperation(std::uint8_t statementKind, TProgressOperation& operation);

// Connects the events of the statement kind's operation to the statement's
// routines; a kind without one connects nothing.
[[nodiscard]] TEventConnection ConnectStatement(TQueryStatement& statement, const TProgressEvents& events,
                                                dataset::TComponent& sender, std::uint8_t statementKind);

}  // namespace tarn
