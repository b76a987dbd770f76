// The fault-injecting file system on its own, driven through the engine's
// file calls (OSFiles.h) with the wrapper in front of the real file system.
#include "support/FaultFileSystem.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::FileBytes;
using belvane::testing::TempDir;

constexpr std::int64_t kSector = TFaultFileSystem::kSectorSize;

void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sector-sized runs of one letter each, so that a sector shows where it
// came from.
std::string Sectors(const std::string& letters) {
  std::string bytes;
  for (char c : letters) bytes.append(static_cast<std::size_t>(kSector), c);
  return bytes;
}

std::int64_t Write(TOSHandle handle, std::int64_t offset, const std::string& bytes) {
  return WriteOSFileAt(handle, offset, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

class FaultFileSystemTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return Dir.File(name); }

  // An existing file opened through the wrapper.
  TOSHandle OpenExisting(const std::string& name, const std::string& bytes) {
    PutFile(Path(name), bytes);
    const TOSHandle handle = OpenOSFile(Path(name), false, false, false, false);
    EXPECT_GE(handle, 0);
    return handle;
  }

  TempDir Dir;
  TFaultFileSystem Files;
  TFileSystemGuard Guard{Files};
};

TEST_F(FaultFileSystemTest, TheGuardPutsTheWrapperInFrontAndTakesItAway) {
  EXPECT_EQ(&CurrentFileSystem(), &Files);
  {
    TFaultFileSystem inner;
    TFileSystemGuard nested(inner);
    EXPECT_EQ(&CurrentFileSystem(), &inner);
  }
  EXPECT_EQ(&CurrentFileSystem(), &Files);
}

// The armed call fails with its error, the calls around it go through, and
// a sticky plan keeps failing.
TEST_F(FaultFileSystemTest, TheNthWriteFailsAsPlanned) {
  struct TCase {
    int Error;
    bool ShortWrite;
    bool Sticky;
    std::string OnDisk;  // after writes of "aaaa", "bbbb" (failing), "cccc"
  };
  const TCase cases[] = {
      {EIO, false, false, "aaaa....cccc"},
      {ENOSPC, false, false, "aaaa....cccc"},
      {ENOSPC, true, false, "aaaabb..cccc"},
      {ENOSPC, false, true, "aaaa........"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.OnDisk));
    const TOSHandle handle = OpenExisting("w.dat", "............");
    Files.Arm({.Call = TFileCall::Write, .Nth = 2, .Error = c.Error, .ShortWrite = c.ShortWrite, .Sticky = c.Sticky});
    EXPECT_EQ(Write(handle, 0, "aaaa"), 4);
    errno = 0;
    EXPECT_EQ(Write(handle, 4, "bbbb"), -1);
    EXPECT_EQ(errno, c.Error);
    EXPECT_EQ(Write(handle, 8, "cccc"), c.Sticky ? -1 : 4);
    EXPECT_EQ(Files.Failures(), c.Sticky ? 2 : 1);
    EXPECT_TRUE(CloseOSFile(handle));
    EXPECT_EQ(FileBytes(Path("w.dat")), c.OnDisk);
  }
}

TEST_F(FaultFileSystemTest, SyncsTruncatesLocksAndFolderSyncsFailWithTheirError) {
  struct TCase {
    TFileCall Call;
    int Error;
  };
  const TCase cases[] = {{TFileCall::Sync, EIO},    {TFileCall::Sync, ENOSPC},  {TFileCall::Truncate, EIO},
                         {TFileCall::Lock, EAGAIN}, {TFileCall::Lock, ENOLCK},  {TFileCall::FolderSync, EIO}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Call) * 1000 + c.Error);
    const TOSHandle handle = OpenExisting("c.dat", "0123456789");
    Files.Arm({.Call = c.Call, .Nth = 1, .Error = c.Error});
    errno = 0;
    bool done = true;
    switch (c.Call) {
      case TFileCall::Sync: done = FlushOSFile(handle); break;
      case TFileCall::Truncate: done = TruncateOSFileAt(handle, 4); break;
      case TFileCall::Lock: done = LockFileRange(handle, 100, 10); break;
      case TFileCall::FolderSync: done = SyncFolder(Dir.Path().string()); break;
      case TFileCall::Write:
      case TFileCall::Create:
      case TFileCall::Rename:
      case TFileCall::Remove:
      case TFileCall::Any: break;
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(errno, c.Error);
    EXPECT_EQ(Files.Failures(), 1);
    // The refused truncate and lock left nothing behind: the file keeps its
    // length and another open may lock the range.
    EXPECT_EQ(GetOSFileSize(handle), 10);
    const TOSHandle other = OpenOSFile(Path("c.dat"), false, false, false, false);
    EXPECT_TRUE(LockFileRange(other, 100, 10));
    EXPECT_TRUE(CloseOSFile(other));
    EXPECT_TRUE(CloseOSFile(handle));
  }
}

// A create, rename or remove that fails leaves the folder as it was; one
// that ends the process ends it before the call reaches the disk.
TEST_F(FaultFileSystemTest, CreatesRenamesAndRemovesFailOrEndTheProcessBeforeTheyHappen) {
  PutFile(Path("a.dat"), "kept");
  Files.Arm({.Call = TFileCall::Create, .Nth = 2, .Error = EACCES});
  const TOSHandle first = CreateNewOSFile(Path("n1.dat"), false, false);
  EXPECT_GE(first, 0);
  EXPECT_TRUE(CloseOSFile(first));
  errno = 0;
  EXPECT_EQ(CreateOSFile(Path("n2.dat"), false, false), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(fs::exists(Path("n2.dat")));
  Files.Arm({.Call = TFileCall::Rename, .Nth = 1, .Error = EIO});
  EXPECT_FALSE(RenameOSFile(Path("a.dat"), Path("b.dat")));
  EXPECT_EQ(errno, EIO);
  Files.Arm({.Call = TFileCall::Remove, .Nth = 1, .Error = EIO});
  EXPECT_FALSE(RemoveFile(Path("a.dat")));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FileBytes(Path("a.dat")), "kept");
  EXPECT_FALSE(fs::exists(Path("b.dat")));
  EXPECT_EQ(Files.Calls(TFileCall::Create), 2);
  EXPECT_EQ(Files.Calls(TFileCall::Rename), 1);
  EXPECT_EQ(Files.Calls(TFileCall::Remove), 1);

  for (const TFileCall call : {TFileCall::Create, TFileCall::Rename, TFileCall::Remove}) {
    SCOPED_TRACE(static_cast<int>(call));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Files.Arm({.Call = call, .Nth = 1, .Exit = true});
      if (call == TFileCall::Create) CreateNewOSFile(Path("n3.dat"), false, false);
      if (call == TFileCall::Rename) RenameOSFile(Path("a.dat"), Path("b.dat"));
      if (call == TFileCall::Remove) RemoveFile(Path("a.dat"));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == TFaultFileSystem::kExitCode);
    EXPECT_EQ(FileBytes(Path("a.dat")), "kept");
    EXPECT_FALSE(fs::exists(Path("b.dat")));
    EXPECT_FALSE(fs::exists(Path("n3.dat")));
  }
}

// Linux may drop the pages a failed fsync could not write: the file is back
// to its synced bytes at once, and a retried sync succeeds without them.
TEST_F(FaultFileSystemTest, AFailedSyncThrowsAwayTheFilesUnsyncedWrites) {
  const std::string synced = Sectors("ab") + "tail";
  const TOSHandle handle = OpenExisting("s.dat", synced);
  ASSERT_EQ(Write(handle, kSector - 2, "XXXX"), 4);  // across the sector boundary
  ASSERT_EQ(Write(handle, static_cast<std::int64_t>(synced.size()), "appended"), 8);
  Files.Arm({.Call = TFileCall::Sync, .Nth = 1, .Error = EIO});
  EXPECT_FALSE(FlushOSFile(handle));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FileBytes(Path("s.dat")), synced);
  EXPECT_TRUE(FlushOSFile(handle));
  EXPECT_EQ(FileBytes(Path("s.dat")), synced);
  EXPECT_FALSE(Files.HasUnsyncedChanges());
  EXPECT_TRUE(CloseOSFile(handle));
}

// A power cut keeps exactly what syncs covered: file bytes and lengths as
// their last sync left them, and only the folder changes a folder sync
// covered.
TEST_F(FaultFileSystemTest, APowerCutKeepsOnlyWhatWasSynced) {
  const std::string synced = Sectors("abc");
  const TOSHandle changed = OpenExisting("changed.dat", Sectors("zz"));
  ASSERT_EQ(Write(changed, 0, synced), static_cast<std::int64_t>(synced.size()));
  ASSERT_TRUE(FlushOSFile(changed));
  ASSERT_EQ(Write(changed, 10, "overwritten"), 11);
  ASSERT_TRUE(TruncateOSFileAt(changed, kSector + 5));
  ASSERT_EQ(Write(changed, 4 * kSector, "grown"), 5);

  PutFile(Path("emptied.dat"), "old contents");
  const TOSHandle emptied = CreateOSFile(Path("emptied.dat"), false, false);
  ASSERT_EQ(Write(emptied, 0, "new"), 3);

  PutFile(Path("removed.dat"), "kept on disk");
  ASSERT_TRUE(RemoveFile(Path("removed.dat")));
  PutFile(Path("renamed.dat"), "moved");
  ASSERT_TRUE(RenameOSFile(Path("renamed.dat"), Path("target.dat")));
  const TOSHandle unsynced = CreateNewOSFile(Path("unsynced.dat"), false, false);
  ASSERT_EQ(Write(unsynced, 0, "never synced"), 12);
  ASSERT_TRUE(FlushOSFile(unsynced));  // the file's bytes, not its name

  // A folder sync makes the changes before it durable.
  fs::create_directory(Dir.Path() / "other");
  const std::string otherFolder = (Dir.Path() / "other").string();
  const TOSHandle durable = CreateNewOSFile(otherFolder + "/durable.dat", false, false);
  ASSERT_EQ(Write(durable, 0, "durable"), 7);
  ASSERT_TRUE(FlushOSFile(durable));
  ASSERT_TRUE(SyncFolder(otherFolder));
  const TOSHandle late = CreateNewOSFile(otherFolder + "/late.dat", false, false);
  EXPECT_TRUE(Files.HasUnsyncedChanges());

  Files.DropUnsyncedWrites();
  EXPECT_EQ(FileBytes(Path("changed.dat")), synced);
  EXPECT_EQ(FileBytes(Path("emptied.dat")), "old contents");
  EXPECT_EQ(FileBytes(Path("removed.dat")), "kept on disk");
  EXPECT_TRUE(fs::exists(Path("renamed.dat")));
  EXPECT_FALSE(fs::exists(Path("target.dat")));
  EXPECT_FALSE(fs::exists(Path("unsynced.dat")));
  EXPECT_EQ(FileBytes(otherFolder + "/durable.dat"), "durable");
  EXPECT_FALSE(fs::exists(otherFolder + "/late.dat"));
  EXPECT_FALSE(Files.HasUnsyncedChanges());
  for (TOSHandle handle : {changed, emptied, unsynced, durable, late}) CloseOSFile(handle);
}

// A partial power cut leaves each changed sector with its old or its new
// bytes, whole, and the file at its old or its new length; over a few seeds
// both kinds of sector and both lengths are seen.
TEST_F(FaultFileSystemTest, APartialPowerCutKeepsWholeSectorsOldOrNew) {
  const std::string synced = Sectors("abcdef");
  const std::string changes = Sectors("ABCDEFGH");
  std::set<std::string> outcomes;
  bool sawOld = false;
  bool sawNew = false;
  std::set<std::int64_t> lengths;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const TOSHandle handle = OpenExisting("p.dat", synced);
    ASSERT_EQ(Write(handle, 0, changes), static_cast<std::int64_t>(changes.size()));
    Files.DropSomeUnsyncedWrites(seed);
    ASSERT_TRUE(CloseOSFile(handle));
    const std::string after = FileBytes(Path("p.dat"));
    lengths.insert(static_cast<std::int64_t>(after.size()));
    ASSERT_TRUE(after.size() == synced.size() || after.size() == changes.size()) << after.size();
    for (std::size_t sector = 0; sector * kSector < after.size(); ++sector) {
      const std::string bytes = after.substr(sector * kSector, kSector);
      const std::string old = sector * kSector < synced.size() ? synced.substr(sector * kSector, kSector)
                                                                : std::string(kSector, '\0');
      const std::string now = changes.substr(sector * kSector, kSector);
      EXPECT_TRUE(bytes == old || bytes == now) << "seed " << seed << " sector " << sector;
      sawOld = sawOld || (bytes == old);
      sawNew = sawNew || (bytes == now);
    }
    outcomes.insert(after);
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
  EXPECT_EQ(lengths.size(), 2u);
  EXPECT_GT(outcomes.size(), 2u);
}

// A partial cut undoes the newest folder changes only: a change survives
// only when every one before it does.
TEST_F(FaultFileSystemTest, APartialPowerCutUndoesTheNewestFolderChanges) {
  std::set<int> survivors;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    for (int n = 0; n < 4; ++n) fs::remove(Path("f" + std::to_string(n)));
    for (int n = 0; n < 4; ++n) CloseOSFile(CreateNewOSFile(Path("f" + std::to_string(n)), false, false));
    Files.DropSomeUnsyncedWrites(seed);
    int kept = 0;
    while (kept < 4 && fs::exists(Path("f" + std::to_string(kept)))) ++kept;
    for (int n = kept; n < 4; ++n) EXPECT_FALSE(fs::exists(Path("f" + std::to_string(n)))) << "seed " << seed;
    survivors.insert(kept);
  }
  EXPECT_GT(survivors.size(), 1u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
