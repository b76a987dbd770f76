// An engine dataset for tests, and the fixture that runs it. The dataset's
// cursor is opened on a folder of a session of the process's engine made
// here (no session or database component needed); the fixture starts that
// engine after the test has made its tables, and frees the sessions and
// stops the engine in TearDown.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/TarnDataSet.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn::testing {

class TTestDataSet : public TTarnDataSet {
 public:
  TTestDataSet(TDataDirectory& directory, std::string tableName, std::string indexName = {})
      : FDirectory(directory), FTableName(std::move(tableName)), FIndexName(std::move(indexName)) {}
  ~TTestDataSet() override {
    Destroying();
    Close();
  }

  // The transfers belong to the table and query components.
  void ImportTable(const std::string&, const TTextTransferOptions&, const std::vector<std::string>*) override {}
  void ExportTable(const std::string&, const TTextTransferOptions&, const std::vector<std::string>*) override {}
  void LoadFromStream(dataset::TStream&) override {}
  void SaveToStream(dataset::TStream&) override {}

  // How many cursors this dataset made; a test may make the next one fail.
  int CursorsMade = 0;
  bool FailCursor = false;

 protected:
  TCursorPtr CreateCursor() override {
    if (FailCursor) return TCursorPtr(nullptr, {true});
    auto cursor = std::make_unique<TDataCursor>(FDirectory);
    cursor->SetTableName(FTableName);
    cursor->Open();
    if (!FIndexName.empty()) cursor->SetIndexName(FIndexName);
    ++CursorsMade;
    return OwnCursor(std::move(cursor));
  }

 private:
  TDataDirectory& FDirectory;
  std::string FTableName;
  std::string FIndexName;
};

class EngineDataSetFixture : public ComponentFixture {
 protected:
  void TearDown() override {
    DataSets.clear();
    TDataEngine& engine = GetDataEngine();
    for (TDataSession* session : Sessions) engine.FreeSession(session);
    Sessions.clear();
    if (engine.Active()) engine.Stop();
    if (FSmallDataCache) {
      const TEngineSettings defaults;
      engine.SetMaxTableDataBufferSize(defaults.MaxTableDataBufferSize);
      engine.SetMaxTableDataBufferCount(defaults.MaxTableDataBufferCount);
      FSmallDataCache = false;
    }
    ComponentFixture::TearDown();
  }

  // One data buffer in the process's engine (before it starts), so that
  // nearly every record read goes to the file; TearDown puts the sizes back.
  void UseSmallDataCache() {
    GetDataEngine().SetMaxTableDataBufferSize(1);
    GetDataEngine().SetMaxTableDataBufferCount(1);
    FSmallDataCache = true;
  }

  // Starts the process's engine; make the tables first.
  void StartEngine() { GetDataEngine().Start("tarn.lck"); }

  // A session of its own on the scratch folder. Lock waits are short, so
  // that a record another session holds is given up on quickly.
  TDataDirectory& OpenFolder() {
    TDataSession& session = GetDataEngine().CreateSession();
    session.SetLockRetryCount(2);
    session.SetLockWaitTime(5);
    Sessions.push_back(&session);
    return session.OpenDataDirectory("DB" + std::to_string(Sessions.size()), FolderPath(), false, false);
  }

  TTestDataSet& NewDataSet(TDataDirectory& folder, const std::string& table, const std::string& index = {}) {
    DataSets.push_back(std::make_unique<TTestDataSet>(folder, table, index));
    return *DataSets.back();
  }

  std::vector<TDataSession*> Sessions;
  std::vector<std::unique_ptr<TTestDataSet>> DataSets;

 private:
  bool FSmallDataCache = false;
};

}  // namespace tarn::testing
