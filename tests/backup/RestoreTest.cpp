// Restoring: targets, restore modes, dates, events, and what a failed
// restore leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ArchiveTestSupport.h"
#include "backup/BackupFile.h"
#include "engine/base/DosDateTime.h"
#include "engine/base/FileSystem.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Exists;
using testing::FolderContents;
using testing::Int32Bytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

using TContents = std::vector<std::pair<std::string, std::string>>;

// An archive of the given entries (stored name, data), each block stored.
std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Three 32-bit numbers open the archive, and the third is the number of entries.
  std::string bytes = Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(static_cast<std::int32_t>(entries.size()));
  for (const auto& [name, data] : entries) {
    // The name has its length in front and no closing zero byte.
    bytes += Int32Bytes(static_cast<std::int32_t>(name.size())) + name;
    bytes += Int32Bytes(static_cast<std::int32_t>(tarn::UnixToDosDateTime(std::time(nullptr))));
    // The length is given because the text ends in a zero byte. Built from the literal alone, the
    // string would stop before it, and everything behind would be read one byte too early.
    bytes += std::string("EC2\0", 4);
    for (std::size_t at = 0; at < data.size(); at += 16384) {
      const std::string block = data.substr(at, 16384);
      // A negative length marks a block that is stored as it is: "first" becomes -5 followed by
      // its five bytes. Longer data is cut every 16384 bytes.
      bytes += Int32Bytes(-static_cast<std::int32_t>(block.size())) + block;
    }
    // A zero length closes the entry. An entry without data consists of its header and this zero.
    bytes += Int32Bytes(0);
  }
  // One more zero after the last entry marks the end of the archive.
  return bytes + Int32Bytes(0);
}

TEST(RestoreTest, MissingArchiveReturnsFalseWithoutAnyMessage) {
  TempDir dir;
  testing::TRecordingDialogs dialogs;
  TBackupFile restore(&dialogs);
  bool reported = false;
  restore.OnError = [&](TBackupFile&, int, const std::string&) { reported = true; };
  EXPECT_FALSE(restore.Restore(dir.File("nothing.001"), dir.File("out")));
  EXPECT_FALSE(reported);
  // Without a handler, errors go to the error box, so the second call shows that this way stays
  // silent too.
  restore.OnError = nullptr;
  EXPECT_FALSE(restore.Restore(dir.File("nothing.001"), dir.File("out")));
  EXPECT_TRUE(dialogs.Errors.empty());
  EXPECT_EQ(restore.ErrorCode(), 0);
  // The archive is looked for before the destination folder is created.
  EXPECT_FALSE(Exists(dir.File("out")));
}

TEST(RestoreTest, RoundTripIsByteIdenticalAndRestoresDates) {
  TempDir dir;
  const std::string src = dir.File("src");
  // Sizes chosen for the block edges: data that ends inside a block, none at all, and exactly one
  // full block. The names are in the order in which FolderContents lists them.
  const TContents files = {{"a.dat", testing::TableBytes(100000, 1)},
                           {"b.idx", testing::RandomBytes(40000, 2)},
                           {"c.blb", ""},
                           {"d.dat", std::string(16384, 'x')}};
  std::vector<std::time_t> times;
  int day = 1;
  for (const auto& [name, data] : files) {
    WriteBytes(src + "/" + name, data);
    // Each file gets its own day, so mixed-up dates would show. The seconds are even because a DOS
    // time counts in steps of two and would lose an odd one.
    times.push_back(testing::SetLocalTime(src + "/" + name, 2019, 7, day++, 13, 45, 30));
  }
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({src + "/*.dat", src + "/*.idx", src + "/*.blb"}, archive));

  TBackupFile restore;
  ASSERT_TRUE(restore.Restore(archive, dir.File("out")));
  EXPECT_EQ(FolderContents(dir.File("out")), files);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(testing::ModificationTime(dir.File("out/" + files[i].first)), times[i]) << files[i].first;
  EXPECT_EQ(restore.FilesProcessed(), 4);
  EXPECT_EQ(restore.FilesInArchive(), 4);
}

TEST(RestoreTest, FullPathRestoresUnderTheStoredPathBelowTheDestination) {
  TempDir dir;
  WriteBytes(dir.File("src/deep/er/a.dat"), "alpha");
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat /s")}, archive));

  TBackupFile restore;
  restore.SetRestoreFullPath(true);
  ASSERT_TRUE(restore.Restore(archive, dir.File("out")));
  // The stored path without its leading "/".
  EXPECT_EQ(ReadBytes(dir.File("out") + dir.File("src/deep/er/a.dat")), "alpha");

  restore.SetRestoreFullPath(false);
  // A destination that already ends in a slash is accepted as well. Without the full path the
  // folders "deep/er" disappear and only the bare name is left.
  ASSERT_TRUE(restore.Restore(archive, dir.File("flat") + "/"));
  EXPECT_EQ(FolderContents(dir.File("flat")), (TContents{{"a.dat", "alpha"}}));
}

TEST(RestoreTest, RestoreModesDecideByExistenceAndDate) {
  TempDir dir;
  const std::string src = dir.File("src");
  // Each name says how the file in the destination stands against the archived one, which is dated
  // 12:00:00.
  for (const char* name : {"missing", "older", "same", "newer"}) {
    WriteBytes(src + "/" + name + ".dat", std::string("archived ") + name);
    testing::SetLocalTime(src + "/" + name + ".dat", 2022, 6, 15, 12, 0, 0);
  }
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({src + "/*.dat"}, archive));

  struct TCase {
    TRestoreMode Mode;
    std::vector<std::string> Restored;
  };
  // The two "newer" modes differ only in what they do with a file that is missing from the
  // destination. An equal date does not count as newer, so "same" is left alone by both.
  const TCase cases[] = {
      {rmAll, {"missing", "newer", "older", "same"}},
      {rmNoOverwrite, {"missing"}},
      {rmNewer, {"missing", "older"}},
      {rmExisting, {"newer", "older", "same"}},
      {rmExistingNewer, {"older"}},
  };
  int run = 0;
  for (const TCase& c : cases) {
    // Every mode starts from a new folder, since files restored under one mode would change what
    // the next one finds.
    const std::string out = dir.File("out" + std::to_string(run++));
    WriteBytes(out + "/older.dat", "present");
    // Two seconds is the smallest difference a DOS time can hold; with one second both files could
    // end up with the same stamp.
    testing::SetLocalTime(out + "/older.dat", 2022, 6, 15, 11, 59, 58);
    WriteBytes(out + "/same.dat", "present");
    testing::SetLocalTime(out + "/same.dat", 2022, 6, 15, 12, 0, 0);
    WriteBytes(out + "/newer.dat", "present");
    testing::SetLocalTime(out + "/newer.dat", 2022, 6, 15, 12, 0, 2);

    TBackupFile restore;
    restore.SetRestoreMode(c.Mode);
    // Skipping files because of the mode is not a failure, so each mode returns true.
    ASSERT_TRUE(restore.Restore(archive, out)) << c.Mode;
    std::vector<std::string> restored;
    // The content tells whether a file was replaced: the archived texts begin with "archived ",
    // those put there beforehand read "present". Cutting four characters removes ".dat".
    for (const auto& [name, data] : FolderContents(out))
      if (data.rfind("archived ", 0) == 0) restored.push_back(name.substr(0, name.size() - 4));
    EXPECT_EQ(restored, c.Restored) << "mode " << c.Mode;
    // Files that the mode skipped are not counted as processed.
    EXPECT_EQ(restore.FilesProcessed(), static_cast<std::int32_t>(c.Restored.size()));
    if (c.Mode == rmNoOverwrite) {
      EXPECT_EQ(ReadBytes(out + "/older.dat"), "present");
    }
  }
}

TEST(RestoreTest, DatesPastTheSignedRangeStillCompareAsNewer) {
  // From 2044 on a stamp's top bit is set; as a signed number it would
  // sort before every earlier date.
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "from 2050");
  // A stamp holds the year counted from 1980 in its top seven bits. 2050 gives 70, which sets the
  // highest bit (worth 64), while 2030 gives 50 and leaves it clear.
  testing::SetLocalTime(dir.File("src/a.dat"), 2050, 1, 1, 10, 0, 0);
  ASSERT_TRUE(TBackupFile().Backup({dir.File("src/*.dat")}, dir.File("x.001")));
  WriteBytes(dir.File("out/a.dat"), "from 2030");
  testing::SetLocalTime(dir.File("out/a.dat"), 2030, 1, 1, 10, 0, 0);
  TBackupFile restore;
  restore.SetRestoreMode(rmExistingNewer);
  ASSERT_TRUE(restore.Restore(dir.File("x.001"), dir.File("out")));
  EXPECT_EQ(ReadBytes(dir.File("out/a.dat")), "from 2050");
  // And the other way round nothing is restored.
  WriteBytes(dir.File("src/a.dat"), "from 2030");
  testing::SetLocalTime(dir.File("src/a.dat"), 2030, 1, 1, 10, 0, 0);
  ASSERT_TRUE(TBackupFile().Backup({dir.File("src/*.dat")}, dir.File("y.001")));
  // This mode would also create a missing file, so only the date comparison can hold it back. It
  // relies on the first restore having given out/a.dat its date in 2050.
  restore.SetRestoreMode(rmNewer);
  // Unlike a backup that finds nothing to take, a restore that leaves every file alone succeeds.
  ASSERT_TRUE(restore.Restore(dir.File("y.001"), dir.File("out")));
  EXPECT_EQ(ReadBytes(dir.File("out/a.dat")), "from 2050");
}

TEST(RestoreTest, ReplacedFileKeepsItsPermissions) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "new");
  ASSERT_TRUE(TBackupFile().Backup({dir.File("src/*.dat")}, dir.File("x.001")));
  WriteBytes(dir.File("out/a.dat"), "old");
  // The mode is set on the old file, and the restored one has to take it over although its content
  // is new.
  ASSERT_EQ(chmod(dir.File("out/a.dat").c_str(), 0640), 0);
  ASSERT_TRUE(TBackupFile().Restore(dir.File("x.001"), dir.File("out")));
  struct stat info {};
  ASSERT_EQ(stat(dir.File("out/a.dat").c_str(), &info), 0);
  // The mask drops the file type bits, which st_mode holds together with the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(dir.File("out/a.dat")), "new");
}

TEST(RestoreTest, RestoreFileEventSeesTargetAndDateAndMayVeto) {
  TempDir dir;
  WriteBytes(dir.File("src/keep.dat"), "keep");
  WriteBytes(dir.File("src/skip.dat"), "skip");
  const std::time_t when = testing::SetLocalTime(dir.File("src/keep.dat"), 2018, 2, 3, 4, 5, 6);
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, archive));

  TBackupFile restore;
  std::vector<std::pair<std::string, std::int32_t>> seen;
  // The event gets the full target path, not the stored name, and the archived date as a DOS stamp
  // in a signed number. doRestore arrives as true, and setting it to false skips the file.
  restore.OnRestoreFile = [&](TBackupFile&, const std::string& name, std::int32_t fa, bool& doRestore) {
    seen.emplace_back(name, fa);
    EXPECT_TRUE(doRestore);
    if (name.find("skip") != std::string::npos) doRestore = false;
  };
  std::vector<std::string> restoredEvents;
  restore.OnFileRestored = [&](TBackupFile&, const std::string& name, TFileStream& stream) {
    restoredEvents.push_back(name);
    // The event comes while the restored file is still open, with its four bytes already in it.
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Size(), 4);
  };
  // A veto leaves a file out without making the restore fail.
  ASSERT_TRUE(restore.Restore(archive, dir.File("out")));
  ASSERT_EQ(seen.size(), 2u);
  // The cast keeps the bits of the stamp and only makes its type match the event's signed
  // parameter.
  EXPECT_EQ(seen[0], std::make_pair(dir.File("out/keep.dat"),
                                    static_cast<std::int32_t>(tarn::UnixToDosDateTime(when))));
  EXPECT_EQ(restoredEvents, (std::vector<std::string>{dir.File("out/keep.dat")}));
  EXPECT_EQ(FolderContents(dir.File("out")), (TContents{{"keep.dat", "keep"}}));
}

TEST(RestoreTest, NamesThatWouldLeaveTheDestinationAreRefused) {
  TempDir dir;
  WriteBytes(dir.File("victim.dat"), "untouched");
  const std::string archive = dir.File("evil.001");
  // Without the full path only the part after the last slash counts, so both victim names become
  // "victim.dat" below the destination, and "sub/.." comes down to "..".
  WriteBytes(archive, MakeArchive({{"../victim.dat", "bad"},
                                   {"/x/../../../victim.dat", "bad"},
                                   {dir.File("good.dat"), "good"},
                                   {"sub/..", "bad"}}));
  struct TCase {
    bool FullPath;
    TContents Expected;
  };
  const TCase cases[] = {
      // The bare names: "victim.dat" twice lands inside, "..": refused.
      {false, {{"good.dat", "good"}, {"victim.dat", "bad"}}},
      // Full paths with ".." parts are refused as a whole.
      {true, {{dir.File("good.dat").substr(1), "good"}}},
  };
  int run = 0;
  for (const TCase& c : cases) {
    const std::string out = dir.File("out" + std::to_string(run++));
    std::vector<int> errors;
    TBackupFile restore;
    restore.SetRestoreFullPath(c.FullPath);
    restore.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
    // A refused name makes the result false, but the other entries are still restored.
    EXPECT_FALSE(restore.Restore(archive, out));
    // One report is made for the whole run, although three names are refused when full paths are
    // used.
    EXPECT_EQ(errors, std::vector<int>{1});
    EXPECT_EQ(FolderContents(out), c.Expected) << c.FullPath;
  }
  EXPECT_EQ(ReadBytes(dir.File("victim.dat")), "untouched");
}

// A link planted below the destination must not carry a restored file out
// of it: an entry whose folders cross the link is refused, and a link in the
// target's own place is replaced, never written through.
TEST(RestoreTest, LinksBelowTheDestinationAreNeverFollowed) {
  TempDir dir;
  const std::string out = dir.File("out");
  WriteBytes(dir.File("outside/victim"), "untouched");
  std::filesystem::create_directories(out);
  // A relative link is resolved from the folder that holds it, so "../outside" leads from "out" to
  // its neighbour.
  ASSERT_EQ(symlink("../outside", (out + "/link").c_str()), 0);
  ASSERT_EQ(symlink("../outside/victim", (out + "/a.dat").c_str()), 0);
  // The link is met in three ways: for a new file, for a new folder and for a file that already
  // exists behind it. The last two entries show that the restore goes on after the refusals.
  WriteBytes(dir.File("evil.001"), MakeArchive({{"link/x", "bad"},
                                                {"link/deeper/y", "bad"},
                                                {"link/victim", "bad"},
                                                {"a.dat", "restored"},
                                                {"sub/b.dat", "good"}}));
  // The second round finds a.dat and sub/b.dat in place from the first, which rmExisting needs in
  // order to restore them. Under that mode link/victim would also count as existing if the link
  // were followed.
  for (TRestoreMode mode : {rmAll, rmExisting}) {
    std::vector<int> errors;
    std::vector<std::string> asked;
    TBackupFile restore;
    restore.SetRestoreFullPath(true);
    restore.SetRestoreMode(mode);
    restore.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
    // Refused entries must not reach this event, so the list holds just the names that passed the
    // check. The destination and its slash are cut off for the comparison.
    restore.OnRestoreFile = [&](TBackupFile&, const std::string& name, std::int32_t, bool&) {
      asked.push_back(name.substr(out.size() + 1));
    };
    EXPECT_FALSE(restore.Restore(dir.File("evil.001"), out)) << mode;
    EXPECT_EQ(errors, std::vector<int>{1}) << mode;
    EXPECT_EQ(asked, (std::vector<std::string>{"a.dat", "sub/b.dat"})) << mode;
  }
  EXPECT_EQ(FolderContents(dir.File("outside")), (TContents{{"victim", "untouched"}}));
  // The link is gone and an ordinary file has taken its name, while the file it pointed to keeps
  // its text.
  EXPECT_FALSE(std::filesystem::is_symlink(out + "/a.dat"));
  EXPECT_EQ(FolderContents(out), (TContents{{"a.dat", "restored"}, {"sub/b.dat", "good"}}));
}

TEST(RestoreTest, AbsoluteNamesWithoutDestinationAreRefused) {
  TempDir dir;
  const std::string target = dir.File("abs.dat");
  // The stored name is the complete path of a file in the test's own folder, so a write to it
  // would be noticed.
  WriteBytes(dir.File("evil.001"), MakeArchive({{target, "written"}}));
  TBackupFile restore;
  EXPECT_FALSE(restore.Restore(dir.File("evil.001"), ""));
  EXPECT_EQ(restore.ErrorCode(), 1);
  EXPECT_FALSE(Exists(target));
}

TEST(RestoreTest, FailedRestoreNeverLeavesAPartFileInPlace) {
  TempDir dir;
  // Three full blocks of random bytes, so that a piece of the second block can be found again in
  // the archive.
  const std::string data = testing::RandomBytes(3 * 16384, 9);
  std::string bytes = MakeArchive({{"/d/first.dat", "first"}, {"/d/big.dat", data}});
  // Damage the second block's length of big.dat so the read fails midway.
  const std::size_t second = bytes.find(data.substr(16384, 64)) - 4;
  // The true length is -16384. With -20000 the block claims more than the block size, and the
  // first block has been read by the time this is noticed.
  bytes.replace(second, 4, Int32Bytes(-20000));
  WriteBytes(dir.File("x.001"), bytes);

  const std::string out = dir.File("out");
  WriteBytes(out + "/big.dat", "the engine's table");
  TBackupFile restore;
  EXPECT_FALSE(restore.Restore(dir.File("x.001"), out));
  EXPECT_EQ(restore.ErrorCode(), 5);
  // The entry finished before the damage stays, the old big.dat is unchanged, and no temporary
  // file is left beside them.
  EXPECT_EQ(FolderContents(out), (TContents{{"big.dat", "the engine's table"}, {"first.dat", "first"}}));
}

// A restored file replaces its target only once its bytes are on disk: a
// power cut after the restore finds the new file whole; a flush that fails
// fails the restore and leaves the target as it was.
TEST(RestoreTest, ARestoredFileIsOnDiskBeforeItReplacesItsTarget) {
  using tarn::testing::TFileCall;
  TempDir dir;
  const std::string data = testing::RandomBytes(3 * 16384, 4);
  WriteBytes(dir.File("x.001"), MakeArchive({{"/d/big.dat", data}}));
  const std::string out = dir.File("out");
  for (const bool syncFails : {false, true}) {
    SCOPED_TRACE(syncFails ? "the flush fails" : "the power goes after the restore");
    // The old table is written before the guard is set up, so it goes past the fault file system
    // and is not among the writes that get dropped.
    WriteBytes(out + "/big.dat", "the engine's table");
    tarn::testing::TFaultFileSystem files;
    files.SetRealSync(false);
    {
      tarn::TFileSystemGuard guard(files);
      // Makes the first flush of file data fail with an input/output error.
      if (syncFails) files.Arm({.Call = TFileCall::Sync, .Nth = 1, .Error = EIO});
      TBackupFile restore;
      EXPECT_EQ(restore.Restore(dir.File("x.001"), out), !syncFails);
      // Plays the power cut: whatever the restore wrote without flushing is lost here. In the
      // round without a fault the new content must survive it.
      files.DropUnsyncedWrites();
    }
    EXPECT_EQ(FolderContents(out), (TContents{{"big.dat", syncFails ? "the engine's table" : data}}));
  }
}

// The new name is flushed to the folder too: a folder flush that fails
// fails the restore, though the file already has its name.
TEST(RestoreTest, ARestoreFailsWhenTheFolderCannotBeFlushed) {
  using tarn::testing::TFileCall;
  TempDir dir;
  WriteBytes(dir.File("x.001"), MakeArchive({{"/d/a.dat", "restored"}}));
  const std::string out = dir.File("out");
  WriteBytes(out + "/a.dat", "the engine's table");
  tarn::testing::TFaultFileSystem files;
  files.SetRealSync(false);
  tarn::TFileSystemGuard guard(files);
  // The restored file's new name lasts only once its folder is flushed.
  files.Arm({.Call = TFileCall::FolderSync, .Nth = 1, .Error = EIO});
  TBackupFile restore;
  EXPECT_FALSE(restore.Restore(dir.File("x.001"), out));
  EXPECT_EQ(restore.ErrorCode(), backup_error::CannotReadFile);
}

TEST(RestoreTest, StopFromTheProgressEventKeepsFinishedFilesOnly) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "small");
  WriteBytes(dir.File("src/b.dat"), testing::TableBytes(5 * 16384, 3));
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, dir.File("x.001")));

  TBackupFile restore;
  int blocks = 0;
  restore.OnProgress = [&](TBackupFile&, const std::string& name, TPercentage, bool& go) {
    // Counts only the reports for b.dat, so a.dat is complete when the stop comes. Its second
    // report falls within the five blocks of the file.
    if (name.find("b.dat") != std::string::npos && ++blocks == 2) go = false;
  };
  EXPECT_FALSE(restore.Restore(dir.File("x.001"), dir.File("out")));
  // As with a backup, a stop gives false but leaves no error code.
  EXPECT_EQ(restore.ErrorCode(), 0);
  // The part of b.dat that had been read must not appear under its name or any other.
  EXPECT_EQ(FolderContents(dir.File("out")), (TContents{{"a.dat", "small"}}));
}

TEST(RestoreTest, ArchiveHeldInStreams) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), testing::TableBytes(50000, 8));
  std::stringstream archive;
  TBackupFile backup;
  backup.SetBackupStream(&archive);
  backup.SetMaxSize(20000);  // a stream is one medium: never split
  // The name ":STREAM" stands in for a path and selects the stream that was set before.
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, ":STREAM"));
  EXPECT_EQ(testing::EntryNames(archive.str()), (std::vector<std::string>{dir.File("src/a.dat")}));

  // A stream of its own, so that reading starts at the first byte.
  std::istringstream input(archive.str());
  TBackupFile restore;
  restore.SetRestoreStream(&input);
  ASSERT_TRUE(restore.Restore(":STREAM", dir.File("out")));
  EXPECT_EQ(FolderContents(dir.File("out")), FolderContents(dir.File("src")));
}

TEST(RestoreTest, ErrorsGoToTheEventOrElseTheErrorBox) {
  const std::pair<int, const char*> texts[] = {
      {1, "Cannot read file"},      {2, "Overwriting file failed"}, {3, "Cannot read archive"},
      {4, "Cannot write to archive"}, {5, "Invalid archive type"},  {6, "Compression error"},
      {7, "Cannot create temporary file to save the file IDs"}};
  testing::TRecordingDialogs dialogs;
  TBackupFile component(&dialogs);
  std::vector<std::string> viaEvent;
  for (const auto& [code, text] : texts) {
    // The handler takes its own copy of code, because C++17 does not let a lambda capture a
    // structured binding directly.
    component.OnError = [&, code = code](TBackupFile& sender, int error, const std::string& message) {
      EXPECT_EQ(&sender, &component);
      EXPECT_EQ(error, code);
      viaEvent.push_back(message);
    };
    component.ReportBackupError(code);
    // With the handler removed, the same error has to take the other way, to the error box.
    component.OnError = nullptr;
    component.ReportBackupError(code);
    EXPECT_EQ(viaEvent.back(), text);
    EXPECT_EQ(dialogs.Errors.back(), text);
  }
  // Each code was reported twice but reached the event once, so nothing goes both ways.
  EXPECT_EQ(viaEvent.size(), 7u);
}

TEST(RestoreTest, DamagedArchiveIsReportedOnceThroughTheErrorBox) {
  TempDir dir;
  WriteBytes(dir.File("x.001"), "this is not an archive at all");
  testing::TRecordingDialogs dialogs;
  TBackupFile restore(&dialogs);
  EXPECT_FALSE(restore.Restore(dir.File("x.001"), dir.File("out")));
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{"Invalid archive type"});
  // A failed restore must clear the busy state, or the component would refuse its next operation.
  EXPECT_FALSE(restore.Busy());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
