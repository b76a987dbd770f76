// The claim of a temporary table's name: another process that holds the
// claim byte of the file a maker is making, for a while, never costs the
// maker its name, and nothing of the file it lost stays behind.
#include "engine/storage/TempTableClaim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "engine/base/OSTime.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/StaleTempTables.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using belvane::testing::THoldingChild;
using namespace tarn::testing;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr auto kHold = std::chrono::milliseconds(50);

std::set<std::string> ClaimFolderFiles(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
  return names;
}

// The real file system, which has another process take the claim byte of
// the first file made new in Folder the moment it is made, as a start does
// that takes it for a dead run's. That process holds it for kHold at least,
// and on until Holder is released.
class THeldClaimFiles : public belvane::testing::TForwardingFileSystem {
 public:
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    const TOSHandle handle = Real.Create(folder, path, mustBeNew);
    if (handle < 0 || !mustBeNew || Holder.has_value() || !path.starts_with(Folder)) return handle;
    TFileSystem& real = Real;
    Holder.emplace(
        [&real, path, handle, this] {
          // The maker's handle is no part of this process: a start never
          // shares the maker's open.
          ::close(handle);
          const TOSHandle held = real.OpenUnshared(path);
          if (held < 0 || !real.Lock(held, kClaimByte, 1)) return 1;
          HeldSince = TClock::now();
          return 0;
        },
        [this] {
          std::this_thread::sleep_until(HeldSince + kHold);
          return 0;
        });
    HeldSince = TClock::now();
    return handle;
  }

  std::string Folder;
  std::optional<THoldingChild> Holder;
  // When the holder took the byte (in the holder's process), or when the
  // maker went on (in the maker's).
  TClock::time_point HeldSince;
};

TEST(TempTableClaim, AClaimByteHeldAWhileByAnotherProcessNeverCostsTheMakerItsName) {
  TempDir dir;
  const std::string path = dir.Path().string();
  TShop shop(path);
  const std::set<std::string> before = ClaimFolderFiles(dir);
  // The first name the hunt tries.
  const std::string first = std::to_string(GetThreadId()).substr(0, 5) + "0.dat";

  THeldClaimFiles files;
  files.Folder = shop.folder->Path;
  std::string name;
  {
    const TFileSystemGuard guard(files);
    name = shop.folder->GetTempTableName();
  }
  const auto made = TClock::now() - files.HeldSince;
  ASSERT_TRUE(files.Holder.has_value());
  ASSERT_EQ(files.Holder->SetupResult(), 0);
  // The maker got the first name while the other process still held the
  // byte (it lets go only when released, below), without waiting for it.
  EXPECT_EQ(name, first);
  std::set<std::string> claimed = before;
  claimed.insert(first);
  EXPECT_EQ(ClaimFolderFiles(dir), claimed);
  RecordProperty("MadeWhileHeldMicroseconds",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(made).count()));
  EXPECT_EQ(files.Holder->Release(), 0);
  EXPECT_EQ(ClaimFolderFiles(dir), claimed);

  // The name is the maker's: a start leaves it, and its table goes with its
  // last close, leaving nothing.
  ASSERT_EQ(RunInChild([&path] {
              RemoveStaleTempTables(path, TEngineSettings());
              return 0;
            }),
            0);
  EXPECT_EQ(ClaimFolderFiles(dir), claimed);
  shop.Close(shop.folder->CreateTable(name, TestWriter(2, true), false, true));
  TDataTable& table = shop.folder->OpenTable(name, "", true, false, false, true, true, true);
  EXPECT_EQ(ClaimFolderFiles(dir).size(), before.size() + 3);  // data, index and BLOB file
  shop.folder->CloseTable(table, true, false, false, true);
  EXPECT_EQ(ClaimFolderFiles(dir), before);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
