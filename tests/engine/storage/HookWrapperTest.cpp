// The wrappers the components hang on engine sessions and folders: each
// is freed with what it faces, a folder's before its session's, so that a
// folder's wrapper may still reach its session's while it goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/EngineHooks.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;

// Notes its end in a shared log, with whether the session's wrapper was
// still there at that moment.
class TRecordingWrapper : public THookWrapper {
 public:
  TRecordingWrapper(std::string name, std::vector<std::string>& log, TDataSession* session = nullptr)
      : FName(std::move(name)), FLog(log), FSession(session) {}
  ~TRecordingWrapper() override {
    std::string entry = FName + " freed";
    if (FSession != nullptr) entry += FSession->ComponentWrapper ? ", session wrapper there" : ", session wrapper gone";
    FLog.push_back(entry);
  }

 private:
  std::string FName;
  std::vector<std::string>& FLog;
  TDataSession* FSession;
};

class HookWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine.Start("tarn.lck"); }

  TDataDirectory& OpenFolder(TDataSession& session, const std::string& name) {
    TDataDirectory& folder = session.OpenDataDirectory(name, Dir.Path().string(), true, false);
    folder.ComponentWrapper = std::make_unique<TRecordingWrapper>(name, Log, &session);
    return folder;
  }

  // The log outlives the engine, whose end frees what is left.
  std::vector<std::string> Log;
  TempDir Dir;
  TDataEngine Engine;
};

TEST_F(HookWrapperTest, AFreedSessionFreesItsFoldersWrappersBeforeItsOwn) {
  TDataSession& session = Engine.CreateSession();
  session.ComponentWrapper = std::make_unique<TRecordingWrapper>("session", Log);
  OpenFolder(session, "Shop");
  Engine.FreeSession(&session);
  EXPECT_EQ(Log, (std::vector<std::string>{"Shop freed, session wrapper there", "session freed"}));
}

TEST_F(HookWrapperTest, AFolderWrapperGoesWithItsLastCloseAndWithTheEngineStop) {
  TDataSession& session = Engine.CreateSession();
  session.ComponentWrapper = std::make_unique<TRecordingWrapper>("session", Log);
  TDataDirectory& shop = OpenFolder(session, "Shop");
  session.OpenDataDirectory("Shop", Dir.Path().string(), true, false);
  session.CloseDataDirectory(&shop);
  EXPECT_TRUE(Log.empty()) << "freed while the folder was still in use";
  session.CloseDataDirectory(&shop);
  EXPECT_EQ(Log, (std::vector<std::string>{"Shop freed, session wrapper there"}));

  OpenFolder(session, "Again");
  Engine.Stop();
  EXPECT_EQ(Log, (std::vector<std::string>{"Shop freed, session wrapper there", "Again freed, session wrapper there"}));
  // The session itself outlives the stop, and its wrapper with it.
  EXPECT_NE(session.ComponentWrapper, nullptr);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
