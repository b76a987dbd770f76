// The shared table over the engine's own data, index and BLOB files.
#include "engine/storage/DataTableFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/base/ChildProcess.h"
#include "engine/storage/DataTypes.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableTestFiles.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using tarn::testing::ErrorCodeOf;
using tarn::testing::FileBytes;
using tarn::testing::MakeField;
namespace fs = std::filesystem;

// Name String(10) at 25, Code Integer at 37, Notes memo BLOB at 42.
TTableDefinition Customer(bool encrypted = false) {
  // Each field takes a flag byte and then its value, which gives the offsets: Name at 25 needs 1 +
  // 11 bytes (10 characters and a zero) and ends at 37; Code needs 1 + 4 and ends at 42. Changing
  // a size means moving the fields after it, and the offsets used by Code and SetCode.
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 10, 25), MakeField(2, "Code", dt::Integer, 0, 37),
                       MakeField(3, "Notes", dt::Blob, 0, 42, st::Memo)};
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyLength = 16;
  byName.KeyFieldCount = 1;
  // Key fields are given by field number, counted from 1, so this is Name.
  byName.KeyFields[0] = 1;
  definition.Indexes = {MakeRecordIDPrimaryIndex(), byName};
  definition.Description = "Customers";
  definition.IndexPageSize = 1024;
  definition.BlobBlockSize = 512;
  definition.Encrypted = encrypted;
  definition.Password = encrypted ? "rosehip" : "";
  return definition;
}

// An engine with one session and one open folder, as a separate program would have them. The two
// pointers refer to objects reached through the engine, so they and the tables opened through them
// must not be used once the shop is gone.
struct TShop {
  explicit TShop(const std::string& path) {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  TDataTable& Open(const std::string& name, bool exclusive = false) {
    return folder->OpenTable(name, "", true, false, false, false, false, exclusive);
  }
  void Close(TDataTable& table) { folder->CloseTable(table, false, false, false, false); }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// The cast is unchecked. It holds for tables whose file set is the standard one and must not be
// used on a table running on the test files.
TStandardTableFiles& Files(TDataTable& table) { return static_cast<TStandardTableFiles&>(table.FileSet()); }

// Record N's Code as the table's cache has it, or writes it (appending a
// record when N is one past the last).
std::int32_t Code(TDataTable& table, std::uint32_t n) {
  // Answers -1 when the record cannot be had, so tests should not store -1 as a value. Reading
  // starts at 38, one past the flag byte at 37, and the buffer is handed back before returning.
  TBuffer* record = nullptr;
  if (!table.File(TTableFileKind::Data).GetBuffer(nullptr, 0, n, false, 0, record)) return -1;
  const std::int32_t value = ReadI32LE(record->Bytes() + 38);
  table.File(TTableFileKind::Data).ReleaseBuffer(record);
  return value;
}

void SetCode(TDataTable& table, std::uint32_t n, std::int32_t value) {
  TBuffer* record = nullptr;
  ASSERT_TRUE(table.File(TTableFileKind::Data).GetBuffer(nullptr, 0, n, false, 0, record));
  // The flag byte is set along with the value to mark the field as filled. Dirty must be set
  // before the release, since it is what tells the cache that the buffer has changed.
  record->Bytes()[37] = 1;
  WriteI32LE(record->Bytes() + 38, value);
  record->Dirty = true;
  table.File(TTableFileKind::Data).ReleaseBuffer(record);
}

// Leaves a closed Customer table with a single record, Code 100, in the scratch folder. The shop
// that made it ends with SetUp, so each test opens the table with an engine that has nothing
// cached.
class DataTableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TShop shop(dir.Path().string());
    TDataTable& table = shop.folder->CreateTable("Customer", MakeTableWriter(Customer()), false);
    SetCode(table, 1, 100);
    shop.Close(table);
  }
  std::string Path() const { return dir.Path().string(); }

  TempDir dir;
};

TEST_F(DataTableFilesTest, ACreatedTableOpensWithItsThreeFilesAndVerifiedHeaders) {
  EXPECT_TRUE(fs::exists(dir.Path() / "customer.dat"));
  EXPECT_TRUE(fs::exists(dir.Path() / "customer.idx"));
  EXPECT_TRUE(fs::exists(dir.Path() / "customer.blb"));
  TShop shop(Path());
  // Table names ignore case, while the files on disk have lower-case names, whatever spelling the
  // table was created with.
  TDataTable& table = shop.Open("CUSTOMER");
  EXPECT_TRUE(table.HasBlobFields());
  EXPECT_TRUE(Files(table).Blob.IsOpen);
  EXPECT_EQ(Files(table).Data.GetDescription(), "Customers");
  EXPECT_EQ(Files(table).Data.GetBufferCount(), 1u);
  EXPECT_TRUE(Files(table).Index.IndexExists("ByName"));
  EXPECT_EQ(Code(table, 1), 100);
  EXPECT_FALSE(table.IndexRecreated);

  // The header values and buffers as cursors reach them.
  EXPECT_EQ(table.GetDescription(), "Customers");
  EXPECT_EQ(table.GetFieldCount(), 3);
  EXPECT_EQ(table.GetBlobFieldCount(), 1);
  EXPECT_EQ(table.GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(table.GetIndexPageSize(), 1024);
  // The primary index on the record id is not counted, which leaves ByName.
  EXPECT_EQ(table.GetSecondaryIndexCount(), 1);
  EXPECT_TRUE(table.IndexExists("BYNAME"));
  EXPECT_TRUE(table.HasRecordIDPrimaryIndex());
  // Field indexes start at 1, so Code, the second field, is 2.
  EXPECT_EQ(table.GetFieldIndex("Code"), 2);
  EXPECT_EQ(table.GetFieldDefByName("Notes")->DataType, dt::Blob);
  EXPECT_GT(table.GetBlobFileSize(), 0);
  EXPECT_EQ(table.GetDataChangeCount(), table.GetDataHeader().ChangeCount);
  TRecord* record = nullptr;
  ASSERT_TRUE(table.GetRecordBuffer(nullptr, 1, false, 0, record));
  EXPECT_EQ(ReadI32LE(record->Bytes() + 38), 100);
  table.ReleaseRecordBuffer(record);
  auto loose = table.CreateRecordBuffer();
  EXPECT_EQ(loose->Size, table.GetRecordSize());
  // The one cached buffer is record 1, read above. A loose buffer belongs to the caller, is not
  // counted by the cache, and has to go back through FreeRecordBuffer, which also clears the
  // pointer.
  EXPECT_EQ(table.File(TTableFileKind::Data).CachedCount(), 1u);  // outside the cache
  table.FreeRecordBuffer(loose);
  EXPECT_EQ(loose, nullptr);
}

TEST_F(DataTableFilesTest, AnotherProcessSeesAFlushedChange) {
  TShop shop(Path());
  TDataTable& table = shop.Open("customer");
  EXPECT_EQ(Code(table, 1), 100);
  const std::string path = Path();
  // A separate process is needed so that the two sides share nothing but the files and their
  // locks. The child changes record 1, appends record 2 and flushes before it gives up the write
  // lock; exit code 0 says that it got that far.
  ASSERT_EQ(RunInChild([path] {
              TShop other(path);
              TDataTable& theirs = other.Open("customer");
              // The answer tells whether the table had been changed by someone else, not whether
              // the lock was obtained. The child has just opened the table, so true would be wrong
              // here and ends it with code 1.
              if (theirs.AcquireWriteLock()) return 1;
              SetCode(theirs, 1, 205);
              SetCode(theirs, 2, 206);
              theirs.FlushBuffers(false, false, false, false, false);
              theirs.ReleaseWriteLock();
              return 0;
            }),
            0);
  // Reading without a lock still gives the cached 100. Taking the read lock is what notices the
  // other process's change, answers true and makes the next reads fetch 205 and 206.
  EXPECT_EQ(Code(table, 1), 100);
  EXPECT_TRUE(table.AcquireReadLock());
  EXPECT_EQ(Code(table, 1), 205);
  EXPECT_EQ(Code(table, 2), 206);
  table.ReleaseReadLock();
}

TEST_F(DataTableFilesTest, ATransactionLeavesTheFilesAsTheyWereUntilCommit) {
  TShop shop(Path());
  TDataTable& table = shop.Open("customer");
  const auto data = FileBytes(dir.File("customer.dat"));
  shop.folder->StartTransaction({"customer"});
  SetCode(table, 1, 300);
  // Even an explicit flush must not reach the data file during a transaction. The bytes are
  // compared with those taken before it began.
  table.FlushBuffers(false, true, true, true, false);
  EXPECT_EQ(FileBytes(dir.File("customer.dat")), data);
  shop.folder->RollbackTransaction();
  // Rolling back also drops the changed record from memory; otherwise 300 would be read here
  // although the file never had it.
  EXPECT_EQ(Code(table, 1), 100);
  EXPECT_EQ(FileBytes(dir.File("customer.dat")), data);

  // No tables are named this time, and the transaction covers the customer table all the same.
  shop.folder->StartTransaction();
  SetCode(table, 1, 301);
  table.FlushBuffers(false, true, false, false, false);
  EXPECT_EQ(FileBytes(dir.File("customer.dat")), data);
  shop.folder->CommitTransaction(true);
  EXPECT_NE(FileBytes(dir.File("customer.dat")), data);
  shop.Close(table);
  // Closed and opened again, so that 301 is read from the file and not from what the cache still
  // held.
  TDataTable& again = shop.Open("customer");
  EXPECT_EQ(Code(again, 1), 301);
}

TEST_F(DataTableFilesTest, AMissingIndexFileIsRecreatedAsAnIndexFile) {
  // SetUp has closed the table, so nothing holds the file and the next open finds it missing.
  fs::remove(dir.Path() / "customer.idx");
  TShop shop(Path());
  TDataTable& table = shop.Open("customer");
  EXPECT_TRUE(table.IndexRecreated);
  // The new index file does not get ByName back; the records themselves are untouched.
  // IndexRecreated describes the current open, so it is false again once the new file is in place.
  EXPECT_FALSE(Files(table).Index.IndexExists("ByName"));
  EXPECT_EQ(Code(table, 1), 100);
  shop.Close(table);
  TDataTable& again = shop.Open("customer");
  EXPECT_FALSE(again.IndexRecreated);
}

// A table deleted when it closes (a canned result) keeps everything it is
// given in memory, and a table that writes through its journal keeps a
// change there until its flush writes it whole; any other table (a
// temporary one, a swap's copy) writes out what its buffer settings cannot
// hold.
TEST_F(DataTableFilesTest, OnlyTablesWrittenStraightToTheirFilesWriteOutWhatTheirBufferSettingsCannotHold) {
  const struct {
    const char* name;
    bool temporary;
    bool discardOnClose;
    bool journal;
    bool spills;
  } cases[] = {{"kept", false, false, true, false},
               {"copy", false, false, false, true},
               {"temporary", true, false, false, true},
               {"canned", true, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TShop shop(Path());
    shop.Close(shop.folder->CreateTable(c.name, MakeTableWriter(Customer()), false));
    // Every case is exclusive, and the table was created and closed beforehand so that the flags
    // act on an existing file. The same temporary and discard flags have to be passed again when
    // it is closed below.
    TDataTable& table =
        shop.folder->OpenTable(c.name, "", true, false, !c.temporary, c.temporary, c.discardOnClose, true);
    // The copy is opened with the same flags as the kept table; this call is the sole difference
    // and is enough to make it write straight to its file.
    if (std::string(c.name) == "copy") table.WriteWithoutJournal();
    EXPECT_EQ(table.WritesThroughJournal(), c.journal);
    const fs::path data = dir.Path() / (std::string(c.name) + ".dat");
    // The size before the writes. A file that has grown while the table is still open shows that
    // buffers were written out early.
    const auto before = fs::file_size(data);
    // Far more than the default 32 KB of data buffers hold.
    constexpr std::uint32_t kRecords = 2000;
    // Each number is one past the last record, so each call appends. A record ends at about byte
    // 51 (Notes starts at 42 and takes 1 + 8), so 2000 of them need some 102,000 bytes against
    // 32,768 of buffer space.
    for (std::uint32_t n = 1; n <= kRecords; ++n) SetCode(table, n, static_cast<std::int32_t>(n));
    EXPECT_EQ(fs::file_size(data) > before, c.spills);
    // The reverse of the size check: a table that does not write out must still hold all 2000
    // records, and one that does must have let some go.
    EXPECT_EQ(table.File(TTableFileKind::Data).CachedCount() >= kRecords, !c.spills);
    // The first record is the likeliest to have left the cache, so this also checks that it can be
    // read back in.
    EXPECT_EQ(Code(table, 1), 1);
    EXPECT_EQ(Code(table, kRecords), static_cast<std::int32_t>(kRecords));
    shop.folder->CloseTable(table, c.discardOnClose, false, !c.temporary, c.temporary);
  }
}

TEST(DataTableEncryptionTest, AnEncryptedTableNeedsItsPassword) {
  TempDir dir;
  {
    TShop shop(dir.Path().string());
    TDataTable& table = shop.folder->CreateTable("vault", MakeTableWriter(Customer(true)), false);
    EXPECT_TRUE(shop.session->PasswordExists("rosehip"));
    SetCode(table, 1, 4242);
    shop.Close(table);
    // Creating the table has put its password into the session, so opening it again here asks
    // nobody.
    TDataTable& open = shop.Open("vault");
    EXPECT_EQ(open.GetPassword(), "rosehip");
    EXPECT_EQ(Code(open, 1), 4242);
  }
  // A new engine and session that know no password. Without a handler the open fails with
  // PasswordRequired and must leave no half-opened table in the folder.
  TShop shop(dir.Path().string());
  EXPECT_EQ(ErrorCodeOf([&] { shop.Open("vault"); }), err::PasswordRequired);
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
  int asked = 0;
  // The handler is asked again as long as the passwords added do not fit the table: "wrong" on the
  // first call, "rosehip" on the second, hence two calls.
  shop.session->SetOnPassword([&](TDataSession& session) {
    ++asked;
    session.AddPassword(asked == 1 ? "wrong" : "rosehip");
    return true;
  });
  TDataTable& table = shop.Open("vault");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Code(table, 1), 4242);
  // The record is stored enciphered: its plain bytes appear nowhere.
  const auto raw = FileBytes(dir.File("vault.dat"));
  // Code as it would stand in an unenciphered record: the flag byte 1, then 4242, which is 0x1092,
  // with its low byte first.
  const std::uint8_t plain[] = {1, 0x92, 0x10, 0, 0};
  EXPECT_EQ(std::search(raw.begin(), raw.end(), std::begin(plain), std::end(plain)), raw.end());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
