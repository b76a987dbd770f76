// The fixture of the engine components' tests: a scratch folder, tables made
// in it before the components start, and the process-wide state put back
// after every test.
//
// Tables are made through an engine of the test's own, started and stopped
// around each creation, so that the process's engine (the one the
// components front) starts only when a test's components start it. Rows
// can be added the same way (WithDirectory).
//
// TearDown releases the engine components, puts the default exception
// handler back, and the default physical-file factory when the test set
// one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset/ExceptionHook.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnEngine.h"
#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TableValidation.h"
#include "tests/engine/cursor/NumberedTableStructure.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/IndexDescriptor.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::testing {

class ComponentFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    // Stops the process's engine first: the file factory below may only be
    // changed while it is inactive.
    FreeEngineComponents();
    dataset::SetExceptionHandler({});
    if (FFactorySet) {
      GetDataEngine().SetPhysicalFileFactory({});
      FFactorySet = false;
    }
  }

  // The scratch folder, as the components name folders.
  std::string FolderPath() const { return Folder.Path().string(); }

  // Runs Work on a folder of the scratch folder's database, through an
  // engine that is stopped again before this returns.
  void WithDirectory(const std::function<void(TDataDirectory& directory)>& work) {
    TDataEngine engine;
    engine.Start("tarn.lck");
    TDataSession& session = engine.CreateSession();
    work(session.OpenDataDirectory("Scratch", FolderPath(), false, false));
    engine.Stop();
  }

  // A table of the given fields and secondary indexes, laid out as
  // NumberedTableStructure says.
  void CreateTable(const std::string& name, std::vector<TFieldDescriptor> fields,
                   std::vector<TIndexDescriptor> indexes = {}) {
    TTableStructure structure = NumberedTableStructure(std::move(fields), std::move(indexes));
    WithDirectory([&](TDataDirectory& directory) {
      CreateTableFiles(directory, name, {.IndexPageSize = 1024}, structure, {}, {});
    });
  }

  // Sets the process engine's physical-file factory (engine inactive);
  // TearDown puts the default back.
  void SetPhysicalFileFactory(TDataEngine::TPhysicalFileFactory factory) {
    GetDataEngine().SetPhysicalFileFactory(std::move(factory));
    FFactorySet = true;
  }

  // A folder none of whose files can be made or opened: opening it as a
  // database fails with the engine's access error.
  std::string BlockedFolder() {
    const std::string folder = FolderPath() + "/blocked";
    std::filesystem::create_directories(folder);
    SetPhysicalFileFactory([folder](TDataEngine& engine, const std::string& name) -> std::unique_ptr<TBaseFile> {
      if (name.rfind(folder + "/", 0) == 0) RaiseError(err::AccessDenied, {.Table = name});
      return std::make_unique<TPhysicalFile>(engine, name);
    });
    return folder;
  }

  // Sends what reaches the application's exception handler to
  // HandledMessages (the message of each exception, in order).
  void RecordHandledExceptions() {
    dataset::SetExceptionHandler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        HandledMessages.push_back(e.what());
      } catch (...) {
        HandledMessages.push_back("(not an exception)");
      }
    });
  }

  belvane::testing::TempDir Folder;
  std::vector<std::string> HandledMessages;

 private:
  bool FFactorySet = false;
};

}  // namespace tarn::testing
