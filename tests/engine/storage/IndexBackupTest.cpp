/*
 * Checks that an index file can be copied aside and put back byte for byte, first on bare engine
 * files, on disk and in memory, then through a table. The bare tests write a known pattern, save
 * it, overwrite the index and compare what the restore leaves. The table tests call
 * BackupIndexFile before a change and FinishIndexBackup after it, then look at the files on disk
 * and at what the open table still holds.
 */
#include "engine/storage/IndexBackup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/BaseFile.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using namespace tarn::testing;
namespace fs = std::filesystem;

// Mixes the offset with the seed. The term i >> 8 keeps neighbouring 256-byte blocks apart: with
// seed 7, byte 0 is 7 and byte 256 is 7 ^ 1 = 6, where without it both would be 7.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
  return bytes;
}

// Writes Bytes into a new engine file (on disk or in memory), left open.
void Fill(TEngineFile& file, const std::string& name, bool inMemory, const std::vector<std::uint8_t>& bytes) {
  file.FileName = name;
  file.InMemory = inMemory;
  file.CreateNew();
  TFileSectionGuard guard(file);
  file.Seek(kSeekStart, 0);
  file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

std::vector<std::uint8_t> Contents(TEngineFile& file) {
  TFileSectionGuard guard(file);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetSize()));
  file.Seek(kSeekStart, 0);
  // An empty vector may give a null data pointer, so a file of size 0 is not read at all.
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> Contents(TDataEngine& engine, const std::string& name, bool inMemory) {
  TEngineFile file(engine);
  file.FileName = name;
  file.InMemory = inMemory;
  file.Open();
  return Contents(file);
}

class IndexBackupTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { engine.Start("tarn.lck"); }
  bool InMemory() const { return GetParam(); }
  std::string Name(const std::string& file) const { return InMemory() ? "mem/" + file : dir.File(file); }

  TDataEngine engine;
  TempDir dir;
};

TEST_P(IndexBackupTest, CopiesAreByteExactAtEveryChunkBoundary) {
  const std::int64_t chunk = FileCopyChunkSize;
  // The sizes sit on and beside the chunk limits: nothing to copy, less than one chunk, exactly
  // one and two, and a remainder of 1 or 5 bytes after whole chunks.
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk,
                                  3 * chunk + 5}) {
    SCOPED_TRACE(size);
    const auto original = Pattern(static_cast<std::size_t>(size), 7);
    TEngineFile index(engine);
    Fill(index, Name("customer.idx"), InMemory(), original);
    SaveFileCopy(index, Name("customer.ibk"));
    EXPECT_EQ(Contents(engine, Name("customer.ibk"), InMemory()), original);

    // The file changes and grows; the restore brings back exactly the copy.
    const auto changed = Pattern(static_cast<std::size_t>(size + chunk / 2), 99);
    {
      TFileSectionGuard guard(index);
      index.Seek(kSeekStart, 0);
      index.Write(changed.data(), static_cast<std::int64_t>(changed.size()));
    }
    // The index is now half a chunk longer than its copy, so the restore must also shorten it;
    // from size 0 it has to get back to an empty file.
    LoadFileCopy(index, Name("customer.ibk"));
    EXPECT_EQ(Contents(index), original);
    index.Close();
    ASSERT_EQ(engine.DeleteFile(Name("customer.ibk"), InMemory()), 0);
    ASSERT_EQ(engine.DeleteFile(Name("customer.idx"), InMemory()), 0);
  }
}

// The older copy is 30,000 bytes longer than the new one, so a save that only wrote over its start
// would leave a tail and fail the comparison. The listing then shows that no helper file stays
// beside the two.
TEST_P(IndexBackupTest, ASaveReplacesAnOlderCopyAndLeavesNothingElse) {
  TEngineFile older(engine);
  Fill(older, Name("customer.ibk"), InMemory(), Pattern(100000, 1));
  older.Close();
  const auto original = Pattern(70000, 2);
  TEngineFile index(engine);
  Fill(index, Name("customer.idx"), InMemory(), original);
  SaveFileCopy(index, Name("customer.ibk"));
  EXPECT_EQ(Contents(engine, Name("customer.ibk"), InMemory()), original);
  std::vector<std::string> names;
  engine.ListFiles(InMemory(), Name("*.*"), names, true);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"customer.ibk", "customer.idx"}));
}

// The index must still hold its 300 bytes after the error, so the missing copy has to be noticed
// before the index is emptied or written.
TEST_P(IndexBackupTest, RestoringFromAMissingCopyRaises) {
  TEngineFile index(engine);
  const auto original = Pattern(300, 3);
  Fill(index, Name("customer.idx"), InMemory(), original);
  EXPECT_EQ(ErrorCodeOf([&] { LoadFileCopy(index, Name("nothing.ibk")); }), err::FileNotFound);
  EXPECT_EQ(Contents(index), original);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, IndexBackupTest, ::testing::Values(false, true));

class TableIndexBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", dir.Path().string(), false, false);
    folder->TableFiles = MakeTestTableFiles;
    folder->CloseTable(folder->CreateTable("customer", TestWriter(2), false), false, false, false, false);
  }

  TDataEngine engine;
  TempDir dir;
  TempDir work;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// Fills page n through the buffers and only marks it dirty; nothing here writes it to disk. A
// failed ASSERT_TRUE leaves this helper alone, not the test that called it.
void ChangeIndexPage(TDataTable& table, std::uint32_t n, std::uint8_t value) {
  TBufferedFile& file = table.File(TTableFileKind::Index);
  TBuffer* page = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, page));
  std::memset(page->Bytes(), value, kTestUnitSize);
  page->Dirty = true;
  file.ReleaseBuffer(page);
}

TEST_F(TableIndexBackupTest, ACancelledChangeRestoresTheIndexFileExactly) {
  TDataTable& table = folder->OpenTable("customer", "", true, false, false, false, false, true);
  ChangeIndexPage(table, 1, 0x11);  // not yet written: the backup flushes first
  table.BackupIndexFile(dir.Path().string());
  const auto saved = FileBytes(dir.File("customer.idx"));
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(kTestHeaderSize + kTestUnitSize));
  EXPECT_EQ(FileBytes(dir.File("customer.ibk")), saved);

  // The change writes some pages and leaves others dirty, then fails.
  ChangeIndexPage(table, 2, 0x22);
  table.FlushBuffers(false, false, false, false, false);
  ChangeIndexPage(table, 1, 0x33);
  ChangeIndexPage(table, 3, 0x44);
  const std::int32_t dataCounter = TestFiles(table).Data.ChangeCount;
  // Page 2 is already in the file, while the new contents of pages 1 and 3 are only in buffers.
  // The restore must undo the first and drop the others, or a later flush would write them over
  // the restored file.
  table.FinishIndexBackup(dir.Path().string(), false, true);

  EXPECT_EQ(FileBytes(dir.File("customer.idx")), saved);
  EXPECT_FALSE(fs::exists(dir.File("customer.ibk")));
  EXPECT_EQ(TestFiles(table).Index.Count, 1u);
  EXPECT_EQ(TestFiles(table).DescriptorReads, 1);
  EXPECT_GT(TestFiles(table).Data.ChangeCount, dataCounter);
  TBuffer* page = nullptr;
  ASSERT_TRUE(table.File(TTableFileKind::Index).GetBuffer(nullptr, 0, 1, false, 0, page));
  // 0x11 is the value at the time of the backup; 0x33 would mean that the dirty buffer had
  // survived the restore.
  EXPECT_EQ(page->Bytes()[0], 0x11);
  table.File(TTableFileKind::Index).ReleaseBuffer(page);
  folder->CloseTable(table, false, false, false, false);
  EXPECT_EQ(FileBytes(dir.File("customer.idx")).size(), saved.size());
}

TEST_F(TableIndexBackupTest, ABackupKeptInAnotherFolderMovesToTheTablesFolder) {
  TDataTable& table = folder->OpenTable("customer", "", true, false, false, false, false, true);
  table.BackupIndexFile(work.Path().string());
  const auto saved = FileBytes(work.File("customer.ibk"));
  ASSERT_FALSE(saved.empty());
  ChangeIndexPage(table, 1, 0x55);
  table.FlushBuffers(false, false, false, false, false);
  // With true, false the change is kept and the copy goes on in the table's own folder; the false,
  // true of the test above put the index back and removed the copy.
  table.FinishIndexBackup(work.Path().string(), true, false);
  EXPECT_FALSE(fs::exists(work.File("customer.ibk")));
  EXPECT_EQ(FileBytes(dir.File("customer.ibk")), saved);
  EXPECT_NE(FileBytes(dir.File("customer.idx")), saved);  // the change stays
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
