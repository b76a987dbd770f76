// The database component: names a database folder (or the in-memory
// database) for the table and query components and connects it, which opens
// the engine directory in its session component's engine session. It runs
// the folder's transactions and closes its datasets when it disconnects.
//
// Paths use '/' inside ('\' given is read as '/'). A database name is a
// plain name; only a temporary database (made by its session for a name
// nothing else has) may be named by a folder path.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "dataset/Component.h"
#include "engine/components/ComponentTypes.h"

namespace tarn {

class TDataDirectory;
class TTarnDBDataSet;
class TTarnParams;
class TTarnQuery;
class TTarnSession;

class TTarnDatabase : public dataset::TComponent {
 public:
  // Bound to the owner when that is a session, else to the default session.
  explicit TTarnDatabase(dataset::TComponent* owner);
  ~TTarnDatabase() override;

  void CheckOpen() const;
  void CheckClosed() const;

  // ---- Connection ----------------------------------------------------------------------
  bool GetConnected() const { return FDataDirectory != nullptr; }
  // True: BeforeConnect, connect, AfterConnect; false: BeforeDisconnect,
  // disconnect, AfterDisconnect. Nothing when the state is already so.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  // Closes every dataset of the database first, last registered first; one
  // that cannot close raises with the database still connected.
  void Close() { SetConnected(false); }
  // Closes whatever the datasets hold: each closes without asking its links,
  // a pending edit dropped. For a database, or a session, being freed.
  void CloseDiscarding();
  // Whether the datasets closing now are closed without being asked.
  bool IsDiscarding() const { return FDiscarding || IsDestroying(); }
  // Nil while disconnected.
  TDataDirectory* GetDataDirectory() const { return FDataDirectory; }

  // ---- Properties -------------------------------------------------------------------------
  std::string GetEngineVersion() const { return kEngineVersionText; }
  void SetEngineVersion(const std::string&) {}
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);
  // Stored trimmed, '/'-delimited, without trailing '/' (a lone "/" stays).
  const std::string& GetDirectory() const { return FDirectory; }
  void SetDirectory(const std::string& value);
  bool GetKeepConnection() const { return FKeepConnection; }
  // False while nobody uses the database closes it.
  void SetKeepConnection(bool value);
  bool GetKeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool value);
  const std::string& GetSessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  // Nil only while no session can be had (the engine component is gone).
  TTarnSession* GetSession() const { return FSession; }
  bool IsTemporary() const { return FTemporary; }
  std::int32_t GetUserCount() const { return FUserCount; }

  void SetBeforeConnect(TNotifyEvent handler) { FBeforeConnect = std::move(handler); }
  void SetAfterConnect(TNotifyEvent handler) { FAfterConnect = std::move(handler); }
  void SetBeforeDisconnect(TNotifyEvent handler) { FBeforeDisconnect = std::move(handler); }
  void SetAfterDisconnect(TNotifyEvent handler) { FAfterDisconnect = std::move(handler); }

  // ---- Transactions ---------------------------------------------------------------------------
  // Tables empty: every table of the database.
  virtual void StartTransaction(const std::vector<std::string>& tables = {});
  // ForceFlush asks the system to flush the table files written.
  virtual void Commit(bool forceFlush);
  virtual void Rollback();
  bool InTransaction() const;

  // ---- Statements ------------------------------------------------------------------------------
  // Connects and runs SQL through Query, else through a query of its own
  // freed afterwards (also when the run fails); Params, when given, are
  // copied into the query's. Answers the query's count of affected rows.
  std::int32_t Execute(const std::string& sql, const TTarnParams* params = nullptr, TTarnQuery* query = nullptr);

  // ---- Datasets ----------------------------------------------------------------------------------
  // The datasets using the database, closed last first when it disconnects
  // (closing one unregisters it).
  void RegisterDataSet(TTarnDBDataSet* dataSet);
  void UnregisterDataSet(TTarnDBDataSet* dataSet);
  std::size_t GetDataSetCount() const { return FDataSets.size(); }
  TTarnDBDataSet* GetDataSet(std::size_t index) const { return FDataSets.at(index); }

  // Makes the component the face of an engine directory opened elsewhere:
  // it takes the directory's name and folder; disconnecting only forgets it.
  void AttachDirectory(TDataDirectory& directory);

 private:
  friend class TTarnSession;

  void DoConnect();
  void DoDisconnect();
  // The datasets closed for a disconnect; discarding, the first failure
  // for the caller to raise.
  std::exception_ptr CloseDataSets();
  // Binds the session of SessionName (raising for an unknown name when it
  // must exist, and then activating it).
  void BindSession(bool mustExist);
  void ChangeSession(TTarnSession* session);
  // Refuses a name another database of the session has, freeing that one
  // instead when it is an unused temporary database.
  void CheckDatabaseName(const std::string& name);
  // The bound session is being freed: the database closes and falls back
  // to Fallback (none: it keeps its session name for a later binding).
  void SessionFreed(TTarnSession* session, TTarnSession* fallback);

  TDataDirectory* FDataDirectory = nullptr;
  TTarnSession* FSession = nullptr;
  std::int32_t FUserCount = 0;
  bool FTemporary = false;
  bool FAttached = false;
  bool FDiscarding = false;

  std::string FDatabaseName;
  std::string FDirectory;
  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  std::string FSessionName;

  TNotifyEvent FBeforeConnect;
  TNotifyEvent FAfterConnect;
  TNotifyEvent FBeforeDisconnect;
  TNotifyEvent FAfterDisconnect;

  std::vector<TTarnDBDataSet*> FDataSets;
};

}  // namespace tarn
