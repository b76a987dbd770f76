// The engine component's trigger and record-error hooks and the wrappers
// their events receive.
#include "engine/components/TriggerHooks.h"

#include <memory>
#include <optional>
#include <span>

#include "engine/base/EngineError.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnRecord.h"
#include "engine/components/TarnSession.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

namespace {

// Gives back, when it goes, the snapshot opens OpenAllBlobs put into a
// record buffer for a trigger (one open of each value): a value the write
// itself holds open (an edit's typed memo) keeps its own open.
class TTriggerSnapshots {
 public:
  TTriggerSnapshots(TDataCursor& cursor, std::uint8_t* record) : FCursor(&cursor), FRecord(record) {}
  ~TTriggerSnapshots() {
    if (FCursor == nullptr) return;
    try {
      FCursor->CloseRecordBlobs({FRecord, FCursor->GetRecordSize()}, true);
    } catch (...) {
      // What cannot be given back goes when the cursor closes.
    }
  }
  // The snapshots stay for a later trigger, which gives them back.
  void Keep() { FCursor = nullptr; }
  TTriggerSnapshots(const TTriggerSnapshots&) = delete;
  TTriggerSnapshots& operator=(const TTriggerSnapshots&) = delete;

 private:
  TDataCursor* FCursor;
  std::uint8_t* FRecord;
};

// A component hung on the engine object it faces.
template <typename T>
class TComponentWrapper : public THookWrapper {
 public:
  explicit TComponentWrapper(std::unique_ptr<T> object) : FObject(std::move(object)) {}
  T& Get() { return *FObject; }

 private:
  std::unique_ptr<T> FObject;
};

// The wrapper in Slot, made by Make when there is none yet.
template <typename T, typename TMake>
T& WrapperIn(std::unique_ptr<THookWrapper>& slot, TMake make) {
  if (auto* wrapper = dynamic_cast<TComponentWrapper<T>*>(slot.get())) return wrapper->Get();
  auto wrapper = std::make_unique<TComponentWrapper<T>>(make());
  T& object = wrapper->Get();
  slot = std::move(wrapper);
  return object;
}

bool IsBefore(TTriggerKind kind) {
  return kind == TTriggerKind::BeforeInsert || kind == TTriggerKind::BeforeUpdate ||
         kind == TTriggerKind::BeforeDelete;
}

}  // namespace

TTriggerWrappers GetTriggerWrappers(TDataSession& session, TDataDirectory& directory, TDataCursor& cursor) {
  TTarnSession& sessionWrapper = WrapperIn<TTarnSession>(session.ComponentWrapper, [&] {
    auto wrapper = std::make_unique<TTarnSession>(nullptr);
    wrapper->AttachEngineSession(session);
    return wrapper;
  });
  // Made in the session's wrapper: the folder goes before its session, and
  // takes its wrapper out of the session's list on the way.
  TTarnDatabase& databaseWrapper = WrapperIn<TTarnDatabase>(directory.ComponentWrapper, [&] {
    auto wrapper = std::make_unique<TTarnDatabase>(&sessionWrapper);
    wrapper->AttachDirectory(directory);
    return wrapper;
  });
  TTarnRecord& record = WrapperIn<TTarnRecord>(cursor.TriggerRecord, [] { return std::make_unique<TTarnRecord>(); });
  return {sessionWrapper, databaseWrapper, record};
}

// ---- The engine component's hooks ------------------------------------------------------

void TTarnEngine::InstallTriggerHooks() {
  GetDataEngine().SetOnTrigger([this](TTriggerKind kind, THookSession* session, std::uint8_t* firstBuffer,
                                      std::uint8_t* secondBuffer, std::int32_t recordNumber, TDataCursor* cursor,
                                      TDataDirectory* directory) {
    DoTrigger(kind, session, firstBuffer, secondBuffer, recordNumber, cursor, directory);
  });
  GetDataEngine().SetOnRecordError(
      [this](TRecordErrorOperation operation, THookSession* session, TRecordErrorAnswer& answer,
             const std::exception& error, std::uint8_t* recordBuffer, std::int32_t recordNumber, TDataCursor* cursor,
             TDataDirectory* directory) {
        DoRecordError(operation, session, answer, error, recordBuffer, recordNumber, cursor, directory);
      });
}

void TTarnEngine::RemoveTriggerHooks() {
  GetDataEngine().SetOnTrigger({});
  GetDataEngine().SetOnRecordError({});
}

void TTarnEngine::ClearTriggerEvents() {
  for (TTriggerEvent* event : {&FBeforeInsertTrigger, &FAfterInsertTrigger, &FBeforeUpdateTrigger,
                               &FAfterUpdateTrigger, &FBeforeDeleteTrigger, &FAfterDeleteTrigger})
    *event = nullptr;
  for (TErrorEvent* event : {&FOnInsertError, &FOnUpdateError, &FOnDeleteError}) *event = nullptr;
}

// The first buffer holds the record before the change, the second the
// record being written: the handler sees the second as the record and the
// first as its old values.
void TTarnEngine::DoTrigger(TTriggerKind kind, THookSession* session, std::uint8_t* firstBuffer,
                            std::uint8_t* secondBuffer, std::int32_t recordNumber, TDataCursor* cursor,
                            TDataDirectory* directory) {
  const TTriggerEvent* events[] = {&FBeforeInsertTrigger, &FAfterInsertTrigger, &FBeforeUpdateTrigger,
                                   &FAfterUpdateTrigger,  &FBeforeDeleteTrigger, &FAfterDeleteTrigger};
  bool any = false;
  for (const TTriggerEvent* event : events) any = any || static_cast<bool>(*event);
  if (!any) return;
  const TTriggerEvent& event = *events[static_cast<int>(kind)];
  try {
    TTriggerWrappers wrappers = GetTriggerWrappers(static_cast<TDataSession&>(*session), *directory, *cursor);
    const std::string tableName = cursor->GetTableName();
    if (IsBefore(kind)) {
      // An update or delete handler may read the BLOB values of the record:
      // they are opened as snapshots, never written back. An update's go
      // back after its before trigger; a delete's stay for the after
      // trigger (the chains are freed by then) once the before trigger
      // let the delete go on.
      const bool pairAssigned = static_cast<bool>(event) || static_cast<bool>(*events[static_cast<int>(kind) + 1]);
      std::optional<TTriggerSnapshots> snapshots;
      if (kind != TTriggerKind::BeforeInsert && pairAssigned && cursor->GetBlobFieldCount() > 0) {
        cursor->OpenAllBlobs({secondBuffer, cursor->GetRecordSize()}, true);
        snapshots.emplace(*cursor, secondBuffer);
      }
      if (!event) {
        if (kind == TTriggerKind::BeforeDelete && snapshots) snapshots->Keep();
        return;
      }
      TTarnRecord& record = wrappers.Record;
      if (!record.IsEditing()) {
        record.Bind(*cursor, recordNumber, true, secondBuffer, firstBuffer);
        record.Edit();
      }
      try {
        event(*this, wrappers.Session, wrappers.Database, tableName, record);
      } catch (...) {
        record.EndEdit();
        throw;
      }
      if (kind == TTriggerKind::BeforeDelete && snapshots) snapshots->Keep();
      return;
    }
    if (wrappers.Record.IsEditing()) wrappers.Record.EndEdit();
    // The deleted record's snapshots, kept by the before trigger.
    std::optional<TTriggerSnapshots> snapshots;
    const bool deletePair = static_cast<bool>(FBeforeDeleteTrigger) || static_cast<bool>(FAfterDeleteTrigger);
    if (kind == TTriggerKind::AfterDelete && deletePair && cursor->GetBlobFieldCount() > 0)
      snapshots.emplace(*cursor, firstBuffer);
    if (!event) return;
    wrappers.Record.Bind(*cursor, recordNumber, true, secondBuffer, firstBuffer);
    event(*this, wrappers.Session, wrappers.Database, tableName, wrappers.Record);
  } catch (const ETarnEngineError&) {
    throw;
  } catch (const EAbort&) {
    // The silent abort stays silent.
    throw;
  } catch (const std::exception& e) {
    GetDataEngine().RaiseError(err::TriggerError, {.Table = cursor->GetDisplayName(), .Message = e.what()});
  }
}

void TTarnEngine::DoRecordError(TRecordErrorOperation operation, THookSession* session, TRecordErrorAnswer& answer,
                                const std::exception& error, std::uint8_t* recordBuffer, std::int32_t recordNumber,
                                TDataCursor* cursor, TDataDirectory* directory) {
  if (!FOnInsertError && !FOnUpdateError && !FOnDeleteError) {
    // A record left in edit by the before-trigger of the failed write
    // points into that write's buffers: it must not meet the next write
    // still bound to them.
    if (auto* wrapper = dynamic_cast<TComponentWrapper<TTarnRecord>*>(cursor->TriggerRecord.get()))
      if (wrapper->Get().IsEditing()) wrapper->Get().EndEdit();
    return;
  }
  TTriggerWrappers wrappers = GetTriggerWrappers(static_cast<TDataSession&>(*session), *directory, *cursor);
  const TErrorEvent& event = operation == TRecordErrorOperation::Insert   ? FOnInsertError
                             : operation == TRecordErrorOperation::Update ? FOnUpdateError
                                                                          : FOnDeleteError;
  dataset::TDataAction action = dataset::TDataAction::Fail;
  if (event) {
    if (!wrappers.Record.IsEditing()) {
      wrappers.Record.Bind(*cursor, recordNumber, true, recordBuffer, recordBuffer);
      wrappers.Record.Edit();
    }
    try {
      event(*this, wrappers.Session, wrappers.Database, cursor->GetTableName(), wrappers.Record, error, action);
    } catch (...) {
      wrappers.Record.EndEdit();
      throw;
    }
  }
  switch (action) {
    case dataset::TDataAction::Abort: answer = TRecordErrorAnswer::Abort; break;
    case dataset::TDataAction::Retry: answer = TRecordErrorAnswer::Retry; break;
    default: answer = TRecordErrorAnswer::Raise; break;
  }
  if (answer != TRecordErrorAnswer::Retry && wrappers.Record.IsEditing()) wrappers.Record.EndEdit();
}

}  // namespace tarn
