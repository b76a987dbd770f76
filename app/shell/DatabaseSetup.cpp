#include "app/shell/DatabaseSetup.h"

#include "app/shell/DatabaseRestore.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnSession.h"
#include "engine/storage/StaleTempTables.h"

namespace belvane {

void OpenBelvaneDatabase(tarn::TTarnDatabase& database, const std::string& dataDir, const std::string& privateDir) {
  tarn::TTarnEngine& engine = tarn::GetEngineComponent();
  engine.SetActive(false);
  database.Close();

  tarn::TTarnSession& session = tarn::GetDefaultSession();
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  session.SetPrivateDir(privateDir);

  database.SetDatabaseName(kDatabaseName);
  database.SetSessionName(kSessionName);
  database.SetKeepTablesOpen(false);
  database.SetDirectory(dataDir);

  engine.SetLargeFileSupport(true);
  // A restore killed while it put the tables in place is rolled back or
  // finished before any table opens, so that the database is never seen
  // with some tables restored and others not; its staging folder goes.
  TDatabaseRestore::FinishInterrupted(dataDir);
  // Result tables of a run that was killed stay on disk for good unless
  // they are removed here, before this run makes its own.
  tarn::TEngineSettings names;
  names.TableDataTempExtension = engine.GetTableDataTempExtension();
  names.TableIndexTempExtension = engine.GetTableIndexTempExtension();
  names.TableBlobTempExtension = engine.GetTableBlobTempExtension();
  tarn::RemoveStaleTempTables(privateDir, names);
  database.Open();
  engine.SetActive(true);
}

}  // namespace belvane
