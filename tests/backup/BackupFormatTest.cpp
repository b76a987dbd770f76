// The bytes the backup writes: header, file entries, segments and blocks.
#include <gtest/gtest.h>

#include <zlib.h>

#include "ArchiveTestSupport.h"
#include "backup/BackupFile.h"
#include "engine/base/DosDateTime.h"
#include "engine/base/FileSystem.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ArchiveFields;
using testing::Int32At;
using testing::Int32Bytes;
using testing::ReadBytes;
using testing::TArchiveField;
using testing::TempDir;
using testing::WriteBytes;

// The blocks of the one file in an archive: (length field, data).
std::vector<std::pair<std::int32_t, std::string>> Blocks(const std::string& bytes) {
  std::vector<std::pair<std::int32_t, std::string>> blocks;
  const auto fields = ArchiveFields(bytes, true);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].Kind != TArchiveField::BlockLength) continue;
    // The layout puts BlockData straight after each BlockLength, so the next index is in range.
    blocks.emplace_back(Int32At(bytes, fields[i].Offset),
                        bytes.substr(fields[i + 1].Offset, fields[i + 1].Size));
  }
  return blocks;
}

std::string Inflate(const std::string& block) {
  // One full block is the most a stream may hold. If it held more, uncompress would return an
  // error instead of Z_OK, so the check below also tests that limit.
  std::string out(16384, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(block.data()), block.size()),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(BackupFormatTest, IncompressibleBlockIsStoredWithNegativeLength) {
  TempDir dir;
  // Two full blocks and a rest of 100 bytes, which gives the three blocks expected below.
  const std::string random = testing::RandomBytes(2 * 16384 + 100, 7);
  WriteBytes(dir.File("r.dat"), random);
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("r.dat")}, archive));
  const auto blocks = Blocks(ReadBytes(archive));
  ASSERT_EQ(blocks.size(), 3u);
  // Random bytes do not shrink, so the compressed form would not fit into 16384 bytes; the block
  // is stored raw and its length negated.
  EXPECT_EQ(blocks[0].first, -16384);
  EXPECT_EQ(blocks[0].second, random.substr(0, 16384));
  EXPECT_EQ(blocks[1].first, -16384);
  EXPECT_EQ(blocks[1].second, random.substr(16384, 16384));
  // A short block grows when compressed but still fits: it stays compressed.
  EXPECT_GT(blocks[2].first, 100);
  EXPECT_EQ(static_cast<std::size_t>(blocks[2].first), blocks[2].second.size());
  EXPECT_EQ(Inflate(blocks[2].second), random.substr(2 * 16384));
}

TEST(BackupFormatTest, EmptyFileGivesNameDateSignatureAndZeroLength) {
  TempDir dir;
  const std::string file = dir.File("data/empty.dat");
  WriteBytes(file, "");
  // The seconds are even because DOS time counts in steps of two: 8 is stored as 4.
  const std::time_t when = testing::SetLocalTime(file, 2021, 3, 4, 5, 6, 8);
  const std::string archive = dir.File("out.001");

  TBackupFile backup;
  backup.SetBackupTitle("Nightly");
  ASSERT_TRUE(backup.Backup({dir.File("data/*.dat")}, archive));

  const std::uint32_t stamp = tarn::UnixToDosDateTime(when);
  // The whole archive in order: title length and title, total of 0 bytes, count of 1, name length
  // and full path, stamp, signature, the zero that ends the segment and the zero that ends the
  // archive. The signature needs its explicit length of 4, or its NUL would be lost.
  const std::string expected = Int32Bytes(7) + "Nightly" + Int32Bytes(0) + Int32Bytes(1) +
                               Int32Bytes(static_cast<std::int32_t>(file.size())) + file +
                               Int32Bytes(static_cast<std::int32_t>(stamp)) +
                               std::string("EC2\0", 4) + Int32Bytes(0) + Int32Bytes(0);
  EXPECT_EQ(ReadBytes(archive), expected);
  // 2021-03-04 05:06:08 in DOS form.
  EXPECT_EQ(stamp, ((41u << 9 | 3u << 5 | 4u) << 16) | (5u << 11 | 6u << 5 | 4u));
}

TEST(BackupFormatTest, HeaderCountsFilesAndBytes) {
  TempDir dir;
  WriteBytes(dir.File("a.dat"), std::string(1000, 'a'));
  WriteBytes(dir.File("b.dat"), std::string(20000, 'b'));
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("*.dat")}, archive));
  const std::string bytes = ReadBytes(archive);
  EXPECT_EQ(Int32At(bytes, 0), 0);       // no title
  // 1000 from a.dat and 20000 from b.dat.
  EXPECT_EQ(Int32At(bytes, 4), 21000);   // total bytes
  EXPECT_EQ(Int32At(bytes, 8), 2);       // file count
  EXPECT_EQ(testing::EntryNames(bytes),
            (std::vector<std::string>{dir.File("a.dat"), dir.File("b.dat")}));
  EXPECT_EQ(backup.FilesProcessed(), 2);
  EXPECT_EQ(backup.ErrorCode(), 0);
}

TEST(BackupFormatTest, CompressibleBlocksAreCompleteZlibStreamsOfAtMost16384Bytes) {
  TempDir dir;
  // 40000 bytes split into 16384, 16384 and 7232.
  const std::string table = testing::TableBytes(40000, 3);
  WriteBytes(dir.File("t.dat"), table);
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("t.dat")}, archive));
  const auto blocks = Blocks(ReadBytes(archive));
  ASSERT_EQ(blocks.size(), 3u);
  std::string joined;
  for (const auto& [length, data] : blocks) {
    ASSERT_GT(length, 0);
    ASSERT_EQ(static_cast<std::size_t>(length), data.size());
    // Each block is inflated alone, which works only if it is a complete stream that needs nothing
    // from the block before it.
    joined += Inflate(data);
  }
  EXPECT_EQ(joined, table);
}

TEST(BackupFormatTest, CompressionLevelsMapToZlibLevels) {
  EXPECT_EQ(ZlibLevel(clFastest), 1);
  EXPECT_EQ(ZlibLevel(clNone), 0);
  // This is zlib's own constant, -1, which leaves the choice of level to the library.
  EXPECT_EQ(ZlibLevel(clDefault), Z_DEFAULT_COMPRESSION);
  EXPECT_EQ(ZlibLevel(clMax), 9);

  // Level 0 only stores, and a full stored block with its framing does not
  // fit into 16,384 bytes: the block goes in as it is.
  TempDir dir;
  const std::string table = testing::TableBytes(16384, 5);
  WriteBytes(dir.File("t.dat"), table);
  TBackupFile backup;
  backup.SetCompressionLevel(clNone);
  ASSERT_TRUE(backup.Backup({dir.File("t.dat")}, dir.File("x.001")));
  const auto blocks = Blocks(ReadBytes(dir.File("x.001")));
  ASSERT_EQ(blocks.size(), 1u);
  // The zlib wrapper takes 6 bytes and a stored deflate block at least 5 more, so level 0 would
  // need 16395 bytes or more for 16384 of data.
  EXPECT_EQ(blocks[0].first, -16384);

  // The maximum level writes the same bytes as zlib's compress2 at level 9.
  backup.SetCompressionLevel(clMax);
  ASSERT_TRUE(backup.Backup({dir.File("t.dat")}, dir.File("y.001")));
  // compressBound gives the worst case for this size, so compress2 cannot fail for lack of room.
  std::string expected(compressBound(table.size()), '\0');
  uLongf size = expected.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &size,
                      reinterpret_cast<const Bytef*>(table.data()), table.size(), 9),
            Z_OK);
  expected.resize(size);
  const auto maxBlocks = Blocks(ReadBytes(dir.File("y.001")));
  ASSERT_EQ(maxBlocks.size(), 1u);
  // Comparing bytes is sound because both streams come from the same zlib library within one run.
  EXPECT_EQ(maxBlocks[0].second, expected);
}

TEST(BackupFormatTest, FileIdListIsTheFirstEntryAndIsNotRestored) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "alpha");
  WriteBytes(dir.File("src/b.dat"), "bravo!");
  // Gives a.dat a known time; b.dat keeps the time it was written, which is read back further
  // down.
  const std::time_t when = testing::SetLocalTime(dir.File("src/a.dat"), 2020, 1, 2, 3, 4, 6);
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  backup.SetSaveFileID(true);
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, archive));

  const std::string bytes = ReadBytes(archive);
  const std::vector<std::string> names = testing::EntryNames(bytes);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "FILE:LIST");
  EXPECT_EQ(Int32At(bytes, 8), 2);  // the list is not counted
  // A line of the list is the path, a tab, the DOS stamp as a signed decimal, an equals sign, the
  // size in bytes and a newline. Here "alpha" gives 5.
  const std::string firstLine = dir.File("src/a.dat") + "\t" +
                                std::to_string(static_cast<std::int32_t>(tarn::UnixToDosDateTime(when))) +
                                "=5\n";
  const std::string list = firstLine + dir.File("src/b.dat") + "\t" +
                           std::to_string(static_cast<std::int32_t>(
                               tarn::UnixToDosDateTime(testing::ModificationTime(dir.File("src/b.dat"))))) +
                           "=6\n";
  // The list's own bytes do count towards the total, although it is left out of the file count: 5
  // + 6 = 11 for the files, plus the list.
  EXPECT_EQ(Int32At(bytes, 4), static_cast<std::int32_t>(11 + list.size()));

  // The list's data is the text above.
  const auto blocks = Blocks(bytes);
  ASSERT_FALSE(blocks.empty());
  // The list is the first entry, so the first block of the archive belongs to it.
  EXPECT_EQ(Inflate(blocks[0].second), list);

  TBackupFile restore;
  ASSERT_TRUE(restore.Restore(archive, dir.File("out")));
  // The comparison covers the whole folder, so a restored FILE:LIST would show up as an extra
  // file. The names come back without the folder they were saved from.
  EXPECT_EQ(testing::FolderContents(dir.File("out")),
            (std::vector<std::pair<std::string, std::string>>{{"a.dat", "alpha"},
                                                              {"b.dat", "bravo!"}}));
  EXPECT_EQ(restore.FilesProcessed(), 2);
}

TEST(BackupFormatTest, FailuresToWriteAreReportedWithTheirCodes) {
  TempDir dir;
  WriteBytes(dir.File("a.dat"), "a");
  // Shared by the three failing runs below, so its final contents show one code for each run, in
  // order.
  std::vector<int> errors;
  TBackupFile backup;
  backup.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
  EXPECT_FALSE(backup.Backup({dir.File("*.dat")}, dir.File("no/such/folder/x.001")));
  EXPECT_FALSE(backup.Backup({dir.File("*.dat")}, ":STREAM"));  // no stream assigned

  // The file-ID list needs a temporary folder.
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TMPDIR", dir.File("missing").c_str(), 1);
  backup.SetSaveFileID(true);
  EXPECT_FALSE(backup.Backup({dir.File("*.dat")}, dir.File("y.001")));
  // Put back before the remaining checks, so later tests in this process see the environment they
  // expect. A variable that was unset is removed again, not left empty.
  if (saved != nullptr) setenv("TMPDIR", previous.c_str(), 1); else unsetenv("TMPDIR");
  // The run that fails over the list must leave no archive behind.
  EXPECT_FALSE(testing::Exists(dir.File("y.001")));

  // 4 for the missing folder, 4 for the missing stream and 7 for the temporary folder.
  EXPECT_EQ(errors, (std::vector<int>{4, 4, 7}));
}

// The archive goes through the engine's file-system seam: a write the
// disk refuses, or a flush that fails, fails the backup.
TEST(BackupFormatTest, AFailedWriteOrSyncOfTheArchiveFailsTheBackup) {
  using tarn::testing::TFileCall;
  for (const TFileCall call : {TFileCall::Write, TFileCall::Sync}) {
    SCOPED_TRACE(call == TFileCall::Write ? "write" : "sync");
    TempDir dir;
    WriteBytes(dir.File("a.dat"), testing::RandomBytes(40000, 5));
    // Declared before the guard so that it outlives it: locals are destroyed in reverse order, and
    // the guard refers to this object.
    tarn::testing::TFaultFileSystem files;
    files.SetRealSync(false);
    tarn::TFileSystemGuard guard(files);
    // Limits the fault to the archive, so calls on a.dat do not use it up.
    const auto archive = [](const std::string& path) { return path.ends_with("x.001"); };
    // A full disk for the write and an I/O error for the sync.
    files.Arm({.Call = call, .Nth = 1, .Only = archive, .Error = call == TFileCall::Write ? ENOSPC : EIO});
    std::vector<int> errors;
    TBackupFile backup;
    backup.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
    EXPECT_FALSE(backup.Backup({dir.File("*.dat")}, dir.File("x.001")));
    // Proves that the fault was really hit; otherwise the backup could have failed for another
    // reason.
    EXPECT_EQ(files.Failures(), 1);
    // Both faults must end in the same code, reported once.
    EXPECT_EQ(errors, std::vector<int>{backup_error::CannotWriteArchive});
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
