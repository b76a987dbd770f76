/*
 * Checks the file layer against a real file system: opening, creating, positioned reads and
 * writes, share modes, byte range locks, renaming, removal and directory listing. Most tests work
 * in a TempDir of their own. Handles are plain numbers with -1 for failure, and
 * LastOSErrorToEngineCode translates the errno left by the last call, so tests set errno to 0
 * before a call whose error they examine. Conflicts between processes are tried with child
 * processes: THoldingChild keeps a file open while the parent tries, and RunInChild returns the
 * result of a piece of work.
 */
#include "engine/base/OSFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/ChildProcess.h"
#include "engine/base/EngineError.h"
#include "engine/base/OSErrorMap.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using belvane::testing::THoldingChild;

// Writes through the standard library and not through the layer under test, so a fault there
// cannot hide itself. The stream closes on return, which puts the bytes in the file before the
// caller goes on.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes local time, as the DOS time test expects. The C library counts years from 1900 and months
// from 0, and tm_isdst = -1 lets mktime work out whether daylight saving applies on that day.
void SetModified(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const time_t t = std::mktime(&local);
  timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(OSFiles, ReadOnlyStateOfMissingWritableAndReadOnlyFiles) {
  TempDir dir;
  // Cleared so that the code read afterwards must come from this lookup and not from an earlier
  // failure.
  errno = 0;
  EXPECT_EQ(GetFileReadOnlyState(dir.File("missing.dat")), kFileMissing);
  EXPECT_EQ(LastOSErrorToEngineCode(), err::FileNotFound);

  WriteText(dir.File("a.dat"), "x");
  EXPECT_EQ(GetFileReadOnlyState(dir.File("a.dat")), kFileWritable);
  ASSERT_EQ(::chmod(dir.File("a.dat").c_str(), 0444), 0);
  EXPECT_EQ(GetFileReadOnlyState(dir.File("a.dat")), kFileReadOnly);
}

TEST(OSFiles, ExistenceAndDosTime) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "x");
  SetModified(file, 2020, 5, 17, 10, 20, 30);
  // A DOS date packs the years since 1980, the month and the day into 7, 4 and 5 bits: 40, 5 and
  // 17 give 0x50B1. The time packs hours, minutes and two-second steps: 10, 20 and 15 give 0x528F.
  // The date takes the upper half of the result, so later times compare greater.
  const std::uint32_t expectedDate = ((2020 - 1980) << 9) | (5 << 5) | 17;
  const std::uint32_t expectedTime = (10 << 11) | (20 << 5) | (30 / 2);
  EXPECT_EQ(static_cast<std::uint32_t>(GetFileDosTime(file)), (expectedDate << 16) | expectedTime);
  EXPECT_TRUE(FileExistsOnDisk(file));

  // A file dated before 1980 has no DOS time but exists all the same.
  SetModified(file, 1975, 1, 1, 12, 0, 0);
  // The year field counts from 1980 and cannot hold 1975. A result of -1 therefore does not prove
  // that the file is missing, which is why existence is asked separately.
  EXPECT_EQ(GetFileDosTime(file), -1);
  EXPECT_TRUE(FileExistsOnDisk(file));

  // A folder is not a file.
  ASSERT_EQ(::mkdir(dir.File("sub.dat").c_str(), 0755), 0);
  EXPECT_FALSE(FileExistsOnDisk(dir.File("sub.dat")));
  EXPECT_EQ(GetFileDosTime(dir.File("sub.dat")), -1);
  EXPECT_FALSE(FileExistsOnDisk(dir.File("none.dat")));
}

TEST(OSFiles, BackslashesAreTakenAsSlashes) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteText(dir.File("sub/a.dat"), "abc");
  // Only the last two separators are backslashes, so the path mixes both styles, as a caller
  // joining a native folder with a stored name would produce.
  const std::string windowsStyle = dir.Path().string() + "\\sub\\a.dat";
  EXPECT_TRUE(FileExistsOnDisk(windowsStyle));
  const TOSHandle h = OpenOSFile(windowsStyle, true, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(CloseOSFile(h));
  EXPECT_EQ(NormalizePath("a\\b/c"), "a/b/c");
}

TEST(OSFiles, PositionedReadWriteSeekAndTruncate) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  const TOSHandle h = CreateOSFile(file, false, false);
  ASSERT_GE(h, 0);
  EXPECT_EQ(WriteOSFile(h, "hello world", 11), 11);
  // A move of 0 from the current position changes nothing and reports where the handle stands: the
  // write has advanced it to 11.
  EXPECT_EQ(SeekOSFile(h, kSeekCurrent, 0), 11);
  EXPECT_EQ(SeekOSFile(h, kSeekStart, 6), 6);
  char buffer[16] = {};
  EXPECT_EQ(ReadOSFile(h, buffer, 16), 5);  // short only at the end of the file
  EXPECT_STREQ(buffer, "world");
  // At the end of the file a read gives 0, which keeps it apart from a failure, reported as -1.
  EXPECT_EQ(ReadOSFile(h, buffer, 16), 0);
  // The offset is given with the call, so the byte lands at 0 although the handle stands at the
  // end.
  EXPECT_EQ(WriteOSFileAt(h, 0, "J", 1), 1);
  EXPECT_EQ(ReadOSFileAt(h, 0, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "Jello");
  EXPECT_EQ(SeekOSFile(h, kSeekEnd, 0), 11);
  // Truncation takes no length but cuts at the current position, so this seek decides that five
  // bytes remain.
  EXPECT_EQ(SeekOSFile(h, kSeekStart, 5), 5);
  EXPECT_TRUE(TruncateOSFile(h));
  EXPECT_EQ(GetOSFileSize(h), 5);
  EXPECT_TRUE(FlushOSFile(h));
  EXPECT_TRUE(CloseOSFile(h));
  EXPECT_EQ(ReadText(file), "Jello");
}

TEST(OSFiles, FailedSeekIsReported) {
  TempDir dir;
  const TOSHandle h = CreateOSFile(dir.File("a.dat"), false, false);
  ASSERT_GE(h, 0);
  // The file is still empty; moving past its end is allowed and gives the new position.
  EXPECT_EQ(SeekOSFile(h, kSeekStart, 10), 10);
  // 10 - 20 would be a position before the start of the file.
  EXPECT_EQ(SeekOSFile(h, kSeekCurrent, -20), -1);
  EXPECT_EQ(SeekOSFile(h, kSeekCurrent, 0), 10);  // the position is unchanged
  // 7 is none of the three seek origins and must be refused, not taken for one of them.
  EXPECT_EQ(SeekOSFile(h, 7, 0), -1);
  CloseOSFile(h);
  errno = 0;
  // The handle is closed by now, so the failure has to be reported as an invalid handle. Nothing
  // may open a file between the close and this line, since the system could give out the same
  // number again.
  EXPECT_EQ(SeekOSFile(h, kSeekStart, 0), -1);
  EXPECT_EQ(LastOSErrorToEngineCode(), err::InvalidHandle);
}

TEST(OSFiles, RangesBeyondTheLargestPositionAreRefused) {
  TempDir dir;
  const TOSHandle h = CreateOSFile(dir.File("a.dat"), false, false);
  ASSERT_GE(h, 0);
  ASSERT_EQ(WriteOSFile(h, "abc", 3), 3);
  char buffer[16] = {};
  struct Case {
    std::int64_t offset;
    std::int64_t count;
  };
  // In the first three cases offset + count passes INT64_MAX: for example INT64_MAX - 4 + 10 is 6
  // too many. The last two have a negative offset or count. The counts are also far larger than
  // the buffer in one case, so the refusal has to come before any bytes are moved.
  const Case cases[] = {{INT64_MAX - 4, 10}, {INT64_MAX, 1}, {1, INT64_MAX}, {-1, 1}, {0, -1}};
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(ReadOSFileAt(h, c.offset, buffer, c.count), -1) << c.offset << " " << c.count;
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(WriteOSFileAt(h, c.offset, buffer, c.count), -1) << c.offset << " " << c.count;
    EXPECT_EQ(errno, EINVAL);
  }
  // A range that ends exactly at the largest position is an ordinary read
  // past the end of the file.
  EXPECT_EQ(ReadOSFileAt(h, INT64_MAX - 10, buffer, 10), 0);
  // Still the three bytes written at the start, so none of the refused writes changed the length.
  EXPECT_EQ(GetOSFileSize(h), 3);
  CloseOSFile(h);
}

TEST(OSFiles, CreateReplacesAnExistingFile) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "old contents");
  const TOSHandle h = CreateOSFile(file, false, false);
  ASSERT_GE(h, 0);
  // The old contents are gone as soon as the create returns, before anything is written.
  EXPECT_EQ(GetOSFileSize(h), 0);
  CloseOSFile(h);
  // A create that must make a new file refuses an existing one.
  errno = 0;
  EXPECT_EQ(CreateNewOSFile(file, false, false), -1);
  EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied);
  const TOSHandle fresh = CreateNewOSFile(dir.File("b.dat"), false, false);
  EXPECT_GE(fresh, 0);
  CloseOSFile(fresh);
}

// A link planted under a table's name must not let a create write through
// it: neither to an existing file nor by making a new one at its target.
TEST(OSFiles, CreateNeverFollowsAPlantedLink) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  WriteText(victim, "not a table");
  // The first link leads to a file that exists, the second to a name that does not. They stand for
  // two different dangers: overwriting the target, and bringing a new file into being there.
  ASSERT_EQ(::symlink(victim.c_str(), dir.File("customer.idx").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("made").c_str(), dir.File("customer.dat").c_str()), 0);
  const std::function<TOSHandle(const std::string&)> creates[] = {
      [](const std::string& name) { return CreateOSFile(name, false, false); },
      [](const std::string& name) { return CreateNewOSFile(name, false, false); },
  };
  // Both ways of creating meet both links, because a plain create replaces existing files and
  // might follow a link where the strict one would not.
  for (const auto& create : creates) {
    for (const char* name : {"customer.idx", "customer.dat"}) {
      errno = 0;
      EXPECT_EQ(create(dir.File(name)), -1) << name;
      EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied) << name;
    }
  }
  EXPECT_EQ(ReadText(victim), "not a table");
  // A create that went through the dangling link would have left a file under this name.
  EXPECT_FALSE(std::filesystem::exists(dir.File("made")));
}

TEST(OSFiles, OpenNeverFollowsALinkPlantedInPlaceOfAFile) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  WriteText(victim, "not a table");
  ASSERT_EQ(::symlink(victim.c_str(), dir.File("customer.dat").c_str()), 0);
  struct Case {
    bool readOnly;
    bool exclusive;
  };
  // Reading and exclusive access are varied independently, so that no combination takes a path
  // that follows the link.
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    errno = 0;
    EXPECT_EQ(OpenOSFile(dir.File("customer.dat"), c.readOnly, c.exclusive, false, false), -1)
        << c.readOnly << c.exclusive;
    EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied) << c.readOnly << c.exclusive;
  }
  EXPECT_EQ(ReadText(victim), "not a table");
}

TEST(OSFiles, FoldersBelowABaseAreOpenedWithoutFollowingLinks) {
  TempDir dir;
  // Opened directly with the system call, since the function under test needs a folder handle to
  // start from.
  const TOSHandle base = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(base, 0);
  // Missing parts are made; empty and "." parts are skipped.
  const TOSHandle made = OpenFolderBelow(base, "a//./b", true);
  ASSERT_GE(made, 0);
  // The file is named relative to the folder handle, not by a full path, so swapping a parent
  // folder for a link after the open cannot redirect it.
  const TOSHandle file = CreateNewOSFileIn(made, "x.dat", false, false);
  ASSERT_GE(file, 0);
  CloseOSFile(file);
  EXPECT_TRUE(std::filesystem::exists(dir.File("a/b/x.dat")));
  errno = 0;
  EXPECT_EQ(CreateNewOSFileIn(made, "x.dat", false, false), -1);
  EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied);
  CloseOSFile(made);

  std::filesystem::create_directory(dir.File("outside"));
  // A relative link is resolved from the folder it lies in, so from a/ this one leads to the
  // folder made just above.
  ASSERT_EQ(::symlink("../outside", dir.File("a/link").c_str()), 0);
  WriteText(dir.File("a/plain"), "");
  struct Case {
    const char* Path;
    bool Create;
    int Error;
  } cases[] = {
      {"a/link", false, ELOOP},      {"a/link/c", true, ELOOP}, {"a/plain/c", true, ENOTDIR},
      {"a/missing", false, ENOENT}, {"a/../outside", true, EACCES},
  };
  // A link is refused as the last part and also in the middle, even when folders may be made. A
  // plain file cannot serve as a parent, and a missing folder is an error unless creating was
  // asked for. The last path would stay below the base, but a ".." part is refused all the same.
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(OpenFolderBelow(base, c.Path, c.Create), -1) << c.Path;
    EXPECT_EQ(errno, c.Error) << c.Path;
  }
  // Had the link been followed with creation allowed, the folder "c" would now lie in here.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outside")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a/missing")));
  // A path without parts opens the base folder itself.
  const TOSHandle itself = OpenFolderBelow(base, "", false);
  EXPECT_GE(itself, 0);
  CloseOSFile(itself);
  CloseOSFile(base);
}

// Share modes between processes: a child holds the file, the parent tries.
struct ShareCase {
  bool childExclusive;
  bool parentExclusive;
  bool parentSucceeds;
};

// Two opens get along only if neither asks for exclusive access. All four combinations are tried,
// with the child always the first to open.
TEST(OSFiles, ShareModesBetweenProcesses) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "x");
  const ShareCase cases[] = {
      {false, false, true},
      {false, true, false},
      {true, false, false},
      {true, true, false},
  };
  for (const ShareCase& c : cases) {
    // The work returns 0 once its open has succeeded and deliberately leaves the handle open,
    // because the hold on the file lasts only as long as that handle. The parent checks the result
    // before trying, otherwise a failed setup would look like a file that nobody holds.
    THoldingChild child([&] { return OpenOSFile(file, false, c.childExclusive, false, false) >= 0 ? 0 : 1; });
    ASSERT_EQ(child.SetupResult(), 0);
    errno = 0;
    const TOSHandle h = OpenOSFile(file, false, c.parentExclusive, false, false);
    EXPECT_EQ(h >= 0, c.parentSucceeds) << c.childExclusive << c.parentExclusive;
    if (h >= 0) {
      CloseOSFile(h);
    } else {
      EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied);
    }
    // A truncating create is refused by any open.
    EXPECT_EQ(CreateOSFile(file, false, false), -1);
    child.Release();
    // An exclusive open succeeds only when no hold is left. It shows that the child's hold ended
    // with its release, and that the parent's own refused attempts left nothing behind.
    const TOSHandle after = OpenOSFile(file, false, true, false, false);
    EXPECT_GE(after, 0);
    CloseOSFile(after);
  }
}

TEST(OSFiles, ShareModesInsideOneProcess) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "x");
  // Classic POSIX record locks belong to the process and never conflict within it, so share modes
  // must be kept in a way that tells two handles of one process apart. This handle only reads, yet
  // it has to keep both exclusive opens below out.
  const TOSHandle shared = OpenOSFile(file, true, false, false, false);
  ASSERT_GE(shared, 0);
  EXPECT_EQ(OpenOSFile(file, false, true, false, false), -1);
  EXPECT_EQ(OpenOSFile(file, true, true, false, false), -1);
  const TOSHandle second = OpenOSFile(file, false, false, false, false);
  EXPECT_GE(second, 0);
  CloseOSFile(second);
  CloseOSFile(shared);
  // Possible again only because both shared handles were closed first; one left open would make
  // this fail.
  const TOSHandle exclusive = OpenOSFile(file, true, true, false, false);
  ASSERT_GE(exclusive, 0);
  EXPECT_EQ(OpenOSFile(file, true, false, false, false), -1);
  CloseOSFile(exclusive);
}

// A handle opened without a share mode stands in no open's way, nor in the
// way of a removal, and no open stands in its: it is there for a lock of its
// own (the claim byte), which meets the same lock of every other handle, in
// this process and in others.
TEST(OSFiles, AnUnsharedOpenMeetsOnlyTheLocksOfOthers) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "x");
  THoldingChild child([&] {
    // The child takes the claim byte on its handle and keeps both until it is released.
    const TOSHandle unshared = OpenOSFileUnshared(file);
    return unshared >= 0 && LockFileRange(unshared, kClaimByte, 1) ? 0 : 1;
  });
  ASSERT_EQ(child.SetupResult(), 0);
  const TOSHandle exclusive = OpenOSFile(file, false, true, false, false);
  EXPECT_GE(exclusive, 0);
  const TOSHandle unshared = OpenOSFileUnshared(file);
  ASSERT_GE(unshared, 0);
  // Refused because of the child's lock, although the parent's exclusive open succeeded a moment
  // ago: the claim byte and the share modes are independent of each other.
  EXPECT_FALSE(LockFileRange(unshared, kClaimByte, 1));
  CloseOSFile(exclusive);
  // A truncating create is normally refused by any open, but the two handles without a share mode
  // do not count.
  const TOSHandle created = CreateOSFile(file, false, false);
  EXPECT_GE(created, 0);
  CloseOSFile(created);
  EXPECT_TRUE(RemoveFile(file));
  child.Release();
  // The name is gone, yet the file lives on while a handle refers to it. The lock can therefore
  // still be taken, and it is free now that the child has let go.
  EXPECT_TRUE(LockFileRange(unshared, kClaimByte, 1));
  // The file was removed and this kind of open does not create one. The last line of the test
  // shows that a folder is refused too.
  const TOSHandle again = OpenOSFileUnshared(file);
  EXPECT_EQ(again, -1);
  CloseOSFile(unshared);
  EXPECT_EQ(OpenOSFileUnshared(dir.Path().string()), -1);
}

// Whether a name still stands for the file a handle holds: not once the
// file was renamed, nor when another file took the name, nor through a link.
TEST(OSFiles, AHandleTellsWhetherANameStandsForItsFile) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  const std::string moved = dir.File("b.dat");
  const std::string link = dir.File("c.dat");
  WriteText(file, "x");
  const TOSHandle handle = OpenOSFileUnshared(file);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(OSFileHasName(handle, file));
  EXPECT_FALSE(OSFileHasName(handle, moved));
  // The handle has no share mode, so it does not block this rename as an ordinary open would.
  ASSERT_TRUE(RenameOSFile(file, moved));
  EXPECT_FALSE(OSFileHasName(handle, file));
  EXPECT_TRUE(OSFileHasName(handle, moved));
  // The old name exists again but belongs to a different file, so comparing names or testing for
  // existence would give the wrong answer.
  WriteText(file, "y");
  EXPECT_FALSE(OSFileHasName(handle, file));
  ASSERT_EQ(::symlink(moved.c_str(), link.c_str()), 0);
  // The link leads to the very file the handle holds, but the name itself stands for the link.
  EXPECT_FALSE(OSFileHasName(handle, link));
  CloseOSFile(handle);
}

// /dev/shm is a file system of its own on the machines the tests run on;
// elsewhere the test has nothing to cross.
TEST(OSFiles, ARenameToAnotherFileSystemMovesTheWholeFile) {
  TempDir dir;
  struct stat here {};
  struct stat shm {};
  // The device number tells file systems apart. The system's own rename does not work across them,
  // so the contents have to be copied, which is the path this test is after.
  if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  // mkdtemp overwrites the X characters with the name it picked, so this must be a writable array
  // and not a pointer to a literal.
  char pattern[] = "/dev/shm/belvane-rename-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string other = pattern;
  const std::string file = dir.File("a.dat");
  std::string bytes(200000, '\0');
  // The pattern repeats every 251 bytes, a prime that divides no usual buffer size, so a block
  // that was lost, doubled or put in the wrong place shows up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  WriteText(file, bytes);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  // An existing target is refused there too, and both files stay.
  WriteText(other + "/taken.dat", "taken");
  EXPECT_FALSE(RenameOSFile(file, other + "/taken.dat"));
  EXPECT_EQ(ReadText(other + "/taken.dat"), "taken");

  ASSERT_TRUE(RenameOSFile(file, other + "/b.dat"));
  EXPECT_FALSE(FileExistsOnDisk(file));
  EXPECT_EQ(ReadText(other + "/b.dat"), bytes);
  struct stat moved {};
  ASSERT_EQ(::stat((other + "/b.dat").c_str(), &moved), 0);
  // A copy made with default permissions would differ from the 0640 set above, so the mode has to
  // be carried over.
  EXPECT_EQ(moved.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(other)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.dat", "taken.dat"})) << "no copy is left behind";
  EXPECT_TRUE(SyncFolder(other));
  // This folder lies outside the TempDir and has to be removed by hand.
  std::filesystem::remove_all(other);
}

TEST(OSFiles, DeleteAndRenameAreRefusedWhileOpen) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "abc");
  {
    // The child is held by a block of its own: leaving the block ends the hold, and the same
    // rename that was refused inside succeeds right after it.
    THoldingChild child([&] { return OpenOSFile(file, true, false, false, false) >= 0 ? 0 : 1; });
    ASSERT_EQ(child.SetupResult(), 0);
    errno = 0;
    // POSIX itself lets an open file be removed or renamed, so the refusal has to come from the
    // share modes. Even a shared, read-only open is enough to cause it.
    EXPECT_FALSE(RemoveFile(file));
    EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied);
    EXPECT_FALSE(RenameOSFile(file, dir.File("b.dat")));
    EXPECT_TRUE(FileExistsOnDisk(file));
    EXPECT_FALSE(FileExistsOnDisk(dir.File("b.dat")));
  }
  EXPECT_TRUE(RenameOSFile(file, dir.File("b.dat")));
  EXPECT_EQ(ReadText(dir.File("b.dat")), "abc");
  // Moving onto an existing name is refused and keeps both files.
  WriteText(dir.File("c.dat"), "other");
  errno = 0;
  // The system's plain rename would silently replace the target, so the function has to rule that
  // out itself.
  EXPECT_FALSE(RenameOSFile(dir.File("b.dat"), dir.File("c.dat")));
  EXPECT_EQ(LastOSErrorToEngineCode(), err::AccessDenied);
  EXPECT_EQ(ReadText(dir.File("c.dat")), "other");
  EXPECT_TRUE(RemoveFile(dir.File("b.dat")));
  EXPECT_FALSE(FileExistsOnDisk(dir.File("b.dat")));
  errno = 0;
  // The second removal finds nothing and must say so, not report access denied.
  EXPECT_FALSE(RemoveFile(dir.File("b.dat")));
  EXPECT_EQ(LastOSErrorToEngineCode(), err::FileNotFound);
}

TEST(OSFiles, ReadOnlyFileOpenElsewhereIsNotRemovedRenamedOrHeldAlone) {
  // A user who may not write the file can only take a reader's hold on it;
  // that must still see another process's open and refuse.
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "abc");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // Removing and renaming need write permission on the folder, not on the file. Opening the folder
  // to everyone leaves the hold on the file as the only thing that can refuse.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  // Runs the work in a child process, because giving up the superuser's identity cannot be taken
  // back and would spoil the tests that follow. The group is changed first: after setuid the
  // process may no longer do so. A result of 10 means that the change of user failed; the smaller
  // numbers belong to the work itself.
  auto asOrdinaryUser = [](const std::function<int()>& work) {
    return RunInChild([&] {
      // Permissions do not bind the superuser.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
      return work();
    });
  };
  {
    THoldingChild holder([&] { return OpenOSFile(file, true, false, false, false) >= 0 ? 0 : 1; });
    ASSERT_EQ(holder.SetupResult(), 0);
    // Each step returns a number of its own, so the value in a failure message names the step that
    // went wrong.
    EXPECT_EQ(asOrdinaryUser([&] {
                errno = 0;
                if (RemoveFile(file)) return 1;
                if (LastOSErrorToEngineCode() != err::AccessDenied) return 2;
                errno = 0;
                if (RenameOSFile(file, dir.File("b.dat"))) return 3;
                if (LastOSErrorToEngineCode() != err::AccessDenied) return 4;
                // Nor is it opened exclusively.
                errno = 0;
                if (OpenOSFile(file, true, true, false, false) >= 0) return 5;
                if (LastOSErrorToEngineCode() != err::AccessDenied) return 6;
                return 0;
              }),
              0);
    EXPECT_TRUE(FileExistsOnDisk(file));
    EXPECT_FALSE(FileExistsOnDisk(dir.File("b.dat")));
  }
  // Once nobody holds it, the same user opens it exclusively, renames and
  // removes it.
  EXPECT_EQ(asOrdinaryUser([&] {
              // This open has to be closed again before the rename, which would otherwise be
              // refused because of it.
              const TOSHandle alone = OpenOSFile(file, true, true, false, false);
              if (alone < 0) return 3;
              CloseOSFile(alone);
              if (!RenameOSFile(file, dir.File("b.dat"))) return 1;
              return RemoveFile(dir.File("b.dat")) ? 0 : 2;
            }),
            0);
  EXPECT_FALSE(FileExistsOnDisk(file));
  EXPECT_FALSE(FileExistsOnDisk(dir.File("b.dat")));
}

// POSIX record locks grant a write lock only on a descriptor open for writing, so exclusion
// between two read-only handles does not come by itself. Both handles live in one process, which
// must not matter either.
TEST(OSFiles, RangeLocksOfHandlesThatMayNotWriteStillExcludeEachOther) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "abc");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  EXPECT_EQ(RunInChild([&] {
              // Permissions do not bind the superuser.
              if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
              const TOSHandle a = OpenOSFile(file, true, false, false, false);
              const TOSHandle b = OpenOSFile(file, true, false, false, false);
              if (a < 0 || b < 0) return 1;
              // Holds bytes 100 to 109. Byte 105, asked for next through the other handle, lies
              // inside.
              if (!LockFileRange(a, 100, 10)) return 2;
              errno = 0;
              if (LockFileRange(b, 105, 1)) return 3;
              if (LastOSErrorToEngineCode() != err::AccessDenied) return 4;
              if (!LockFileRange(b, 110, 5)) return 5;  // next to it, not over it
              if (!UnlockFileRange(a, 100, 10)) return 6;
              if (!LockFileRange(b, 105, 1)) return 7;
              // Now the roles are reversed: byte 105 belongs to the other handle, and that single
              // byte is enough to refuse the whole range.
              if (LockFileRange(a, 100, 10)) return 8;
              return 0;
            }),
            0);
}

TEST(OSFiles, RangeLocksNeverWaitAndConflictAcrossHandlesAndProcesses) {
  TempDir dir;
  const std::string file = dir.File("a.dat");
  WriteText(file, "x");
  const std::int64_t top = INT64_MAX - 1;  // just below the sharing byte
  const TOSHandle a = OpenOSFile(file, false, false, false, false);
  const TOSHandle b = OpenOSFile(file, false, false, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Covers top - 99 up to and including top, the highest bytes open to range locks here, where
  // computing an end of range is closest to overflowing.
  ASSERT_TRUE(LockFileRange(a, top - 99, 100));
  // Another handle of this process: refused at once, overlapping or not exact.
  EXPECT_FALSE(LockFileRange(b, top - 50, 1));
  // These 60 bytes reach up to top - 91 and so overlap the held range by nine. With 50 bytes the
  // range ends at top - 101, short of it, and is granted.
  EXPECT_FALSE(LockFileRange(b, top - 150, 60));
  EXPECT_TRUE(LockFileRange(b, top - 150, 50));
  // Another process: refused at once.
  EXPECT_EQ(RunInChild([&] {
              // The child opens the file for itself. It must be refused the byte held by the
              // parent's first handle, yet get ten bytes further down that nobody holds.
              const TOSHandle h = OpenOSFile(file, false, false, false, false);
              return (h >= 0 && !LockFileRange(h, top, 1) && LockFileRange(h, top - 200, 10)) ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(UnlockFileRange(a, top - 99, 100));
  // The byte refused earlier is free after the unlock, so a refusal is final only for that one
  // attempt.
  EXPECT_TRUE(LockFileRange(b, top - 50, 1));
  // A handle open for reading only still keeps other writers' locks out.
  const TOSHandle reader = OpenOSFile(file, true, false, false, false);
  ASSERT_GE(reader, 0);
  // The lock excludes others just as a writer's would, although the handle could not write the
  // bytes itself.
  EXPECT_TRUE(LockFileRange(reader, 1000, 10));
  EXPECT_FALSE(LockFileRange(a, 1005, 1));
  CloseOSFile(reader);
  CloseOSFile(a);
  CloseOSFile(b);
}

TEST(OSFiles, ListDirectoryFilesByMask) {
  TempDir dir;
  WriteText(dir.File("customer.dat"), "");
  WriteText(dir.File("ORDERS.DAT"), "");
  WriteText(dir.File("customer.idx"), "");
  WriteText(dir.File("notes"), "");
  ASSERT_EQ(::mkdir(dir.File("folder.dat").c_str(), 0755), 0);
  // The list starts with an entry that must vanish: every call replaces the contents instead of
  // adding to them.
  std::vector<std::string> list = {"stale"};
  ListDirectoryFiles(list, dir.Path().string() + "/*.dat", false);
  // A directory is read in no particular order, so the names are sorted before comparing. Capitals
  // come before small letters in byte order.
  std::sort(list.begin(), list.end());
  // With false the extensions are cut off. The mask ignores case and so finds ORDERS.DAT, while
  // folder.dat matches by name but is left out because it is a folder.
  EXPECT_EQ(list, (std::vector<std::string>{"ORDERS", "customer"}));
  ListDirectoryFiles(list, dir.Path().string() + "\\customer.*", true);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"customer.dat", "customer.idx"}));
  ListDirectoryFiles(list, dir.Path().string() + "/*.*", true);
  // The mask *.* also takes "notes", which has no dot, as on Windows. That makes four files, again
  // without the folder.
  EXPECT_EQ(list.size(), 4u);
  // A missing folder gives an empty list, and the names from the previous call must not survive.
  ListDirectoryFiles(list, dir.File("missing") + "/*.*", true);
  EXPECT_TRUE(list.empty());
}

TEST(OSFiles, MaskMatching) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // Case does not matter, ? stands for exactly one character and * for any number, including none:
  // the last * in a*b*c* matches the empty rest of "abc". In a.b.c the first * has to run past a
  // dot to reach the final .c.
  const Case cases[] = {
      {"customer.dat", "*.DAT", true}, {"customer.dat", "cust*", true}, {"customer.dat", "c?stomer.dat", true},
      {"customer.dat", "*.idx", false}, {"a", "?", true},             {"ab", "?", false},
      {"noext", "*.*", true},          {"a.b.c", "*.c", true},        {"abc", "a*b*c*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST(OSFiles, FoldersAndDelimiters) {
  const std::string temp = GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  // The trailing slash lets callers append a file name directly.
  EXPECT_EQ(temp.back(), '/');
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(GetCurrentDirectoryText(), cwd);
  EXPECT_EQ(GetPathDelimiter(), "/");
  // The backslash is offered as the second delimiter, in keeping with paths that accept both.
  EXPECT_EQ(GetAltPathDelimiter(), "\\");
  EXPECT_EQ(GetDriveDelimiter(), ":");
  EXPECT_EQ(GetExtensionSeparator(), ".");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
