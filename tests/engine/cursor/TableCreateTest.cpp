// Creating a table's files from a checked definition: what the files hold,
// what is refused before any file is touched, and that a failure once the
// files exist leaves none behind.
#include "engine/cursor/TableCreate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "support/TempDir.h"
#include "tests/engine/storage/CutFiles.h"
#include "tests/engine/storage/FieldFixture.h"
#include "tests/engine/storage/TableFilesSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using tarn::testing::MakeField;
using tarn::testing::MakeIndex;
using tarn::testing::ReadWholeFile;
namespace fs = std::filesystem;

// Name String(20), Code Integer, Notes memo BLOB; index X on Name and Code;
// the text index on Name and Notes.
TTableStructure Customer() {
  TTableStructure structure;
  // Field numbers start at 1, and the key lists below name fields by these numbers, not by their
  // places in the vector.
  structure.Fields = {MakeField(1, "Name", dt::String, 20, 0), MakeField(2, "Code", dt::Integer, 0, 0),
                      MakeField(3, "Notes", dt::Blob, 0, 0, st::Memo)};
  // The first entry is the primary index. It is given no key fields, and the created table then
  // reports a primary index on the record ID. X follows as index 1.
  structure.Indexes = {MakeIndex("", {}), MakeIndex("X", {1, 2})};
  structure.TextIndex.KeyFields = {1, 3};
  return structure;
}

// The smallest definition used here: one Integer field that is also the primary key, with no BLOB
// and no text index.
TTableStructure Plain() {
  TTableStructure structure;
  structure.Fields = {MakeField(1, "Code", dt::Integer, 0, 0)};
  structure.Indexes = {MakeIndex("", {1})};
  return structure;
}

// The engine is not started in SetUp but by the first Create, so a test can still configure it
// beforehand and then call StartEngine itself. The temporary folder is the first member, hence
// destroyed last, after the engine that has files in it.
class TableCreateTest : public ::testing::Test {
 protected:
  void StartEngine() {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", dir.Path().string(), false, false);
  }
  void SetUp() override {}

  // The structure is taken by value, so whatever the creation does to it stays away from the
  // caller's copy, which a test may use again.
  void Create(const std::string& name, TTableStructure structure, TTableProperties properties = {},
              const TTextIndexSettings& text = {}, const TCreateTableOptions& options = {}) {
    // A null folder is the sign that the engine has not been started yet; starting it twice is
    // avoided this way.
    if (folder == nullptr) StartEngine();
    CreateTableFiles(*folder, name, properties, structure, text, options);
  }
  // The message of what Create raises; empty when it succeeds.
  std::string Refusal(const std::string& name, TTableStructure structure, TTableProperties properties = {},
                      const TCreateTableOptions& options = {}) {
    try {
      // Only engine errors are turned into a message. Another exception type passes through and
      // fails the test.
      Create(name, std::move(structure), properties, {}, options);
    } catch (const ETarnEngineError& e) {
      return e.what();
    }
    return "";
  }
  TDataTable& Open(const std::string& name) { return folder->OpenTable(name, "", true, false, false, false, false, false); }
  void Close(TDataTable& table) { folder->CloseTable(table, false, false, false, false); }
  // The cast is unchecked: it holds only while the file set of the table is a TStandardTableFiles,
  // which the tests here rely on for disk and in-memory tables alike.
  static TStandardTableFiles& Files(TDataTable& table) { return static_cast<TStandardTableFiles&>(table.FileSet()); }
  // Asks the file system rather than the engine, so in-memory files do not count. Pass names in
  // lower case: creating "T" is expected to give "t.dat", and some file systems tell the two
  // apart.
  bool Exists(const std::string& file) const { return fs::exists(dir.Path() / file); }

  TempDir dir;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

TEST_F(TableCreateTest, TheFilesHoldTheCompletedDefinition) {
  TTableProperties properties;
  properties.UserMajorVersion = 3;
  properties.UserMinorVersion = 7;
  // 103 characters, of which the first 100 are expected back: the tail "cut" must be gone.
  properties.Description = std::string(100, 'd') + "cut";
  // Neither size is kept as given: 1020 is expected to come back as 1024, and the BLOB block size
  // 500 as 504, the next multiple of 8.
  properties.IndexPageSize = 1020;
  properties.BlobBlockSize = 500;
  // A negative last value is expected to be stored as 0.
  properties.LastAutoIncValue = -1;
  TTextIndexSettings text;
  // Out of order and with two words that differ only in case, so that the list read back shows
  // both the sorting and the dropping of duplicates: "Alpha", "zeta".
  text.StopWords = std::vector<std::string>{"zeta", "Alpha", "alpha"};
  text.IncludeChars = StrToCharSet("#");
  Create("T", Customer(), properties, text);
  ASSERT_TRUE(Exists("t.dat"));
  ASSERT_TRUE(Exists("t.idx"));
  ASSERT_TRUE(Exists("t.blb"));

  TDataTable& table = Open("T");
  const TDataFile& data = Files(table).Data;
  EXPECT_EQ(data.GetHeader().Version, TableFormatVersion);
  EXPECT_EQ(data.GetLocaleID(), 0u);
  EXPECT_EQ(data.GetUserMajorVersion(), 3);
  EXPECT_EQ(data.GetUserMinorVersion(), 7);
  EXPECT_EQ(data.GetDescription(), std::string(100, 'd'));
  EXPECT_EQ(data.GetIndexPageSize(), 1024);
  EXPECT_EQ(data.GetBlobBlockSize(), 504);
  EXPECT_EQ(data.GetLastAutoIncValue(), 0);
  EXPECT_EQ(data.GetLastRecordID(), 0);
  EXPECT_EQ(data.GetRecordCount(), 0);
  EXPECT_FALSE(data.IsEncrypted());
  EXPECT_EQ(data.GetFieldCount(), 3);
  EXPECT_EQ(data.GetBlobFieldCount(), 1);
  // 25 + 22 + 5 + 9 in whole 8-byte blocks.
  EXPECT_EQ(data.GetRecordSize(), 64);
  // Each field takes one byte more than its physical size: 25 + 21 + 1 = 47, then 47 + 4 + 1 = 52,
  // and the last ends at 52 + 8 + 1 = 61, which the record size rounds up to 64.
  const std::vector<std::uint16_t> offsets = {25, 47, 52};
  const std::vector<std::uint16_t> sizes = {21, 4, 8};
  for (std::int32_t i = 1; i <= 3; ++i) {
    const TFieldDescriptor* field = Files(table).Data.GetFieldDef(i);
    EXPECT_EQ(field->FieldNumber, i);
    // Field numbers count from 1 and the vectors from 0, hence the i - 1.
    EXPECT_EQ(field->Offset, offsets[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(field->PhysicalSize, sizes[static_cast<std::size_t>(i - 1)]);
  }

  TIndexFile& index = Files(table).Index;
  // Only X is counted; neither the primary index nor the text index is a secondary index here.
  EXPECT_EQ(index.GetSecondaryIndexCount(), 1);
  EXPECT_TRUE(index.HasRecordIDPrimaryIndex());
  EXPECT_EQ(index.GetIndexDef(0).KeyLength, 5);
  EXPECT_EQ(index.GetIndexDef(1).Name, "X");
  // Each key field again adds one byte to its size: 21 + 1 for Name and 4 + 1 for Code make 27.
  EXPECT_EQ(index.GetIndexDef(1).KeyLength, 27);
  EXPECT_EQ(index.GetIndexDef(1).KeyFieldCount, 2);
  // No record has been added, so the index has no root page yet and reads 0.
  EXPECT_EQ(index.GetIndexRoot(1), 0);
  // The text index is reached through its own fixed number, not through the next one after X.
  const TIndexDescriptor& textIndex = index.GetIndexDef(TextIndexNumber);
  EXPECT_EQ(textIndex.Name, "Sys Text");
  EXPECT_EQ(textIndex.KeyLength, 68);
  EXPECT_EQ(textIndex.KeyFieldCount, 2);
  EXPECT_EQ(textIndex.KeyFields[0], 1);
  EXPECT_EQ(textIndex.KeyFields[1], 3);

  // The given stop words and include set; the engine's space set.
  TTextParamsFileStore store(index, nullptr);
  EXPECT_NE(store.GetFirstPage(), 0);
  TTextIndexParams params;
  params.Read(store, 0);
  // An assertion that ends the test, because the two lines after it read the list at places 0 and
  // 1.
  ASSERT_EQ(params.GetStopWords().Count(), 2);
  EXPECT_EQ(params.GetStopWords().Strings(0), "Alpha");
  EXPECT_EQ(params.GetStopWords().Strings(1), "zeta");
  EXPECT_EQ(params.GetIncludeChars(), StrToCharSet("#"));
  std::vector<std::string> words;
  TCharSet spaceChars;
  TCharSet includeChars;
  // All three defaults are fetched, but only the space set is compared: it is the one setting the
  // test left out, so it must come from the engine.
  TEngineHooks::GetDefaultTextIndexParams(words, spaceChars, includeChars);
  EXPECT_EQ(params.GetSpaceChars(), spaceChars);
  Close(table);
}

TEST_F(TableCreateTest, ATableWithoutBlobsOrTextIndexHasNeitherBlobFileNorParameters) {
  Create("Plain", Plain());
  EXPECT_TRUE(Exists("plain.dat"));
  EXPECT_TRUE(Exists("plain.idx"));
  EXPECT_FALSE(Exists("plain.blb"));
  TDataTable& table = Open("plain");
  EXPECT_FALSE(Files(table).Index.HasRecordIDPrimaryIndex());
  // The record ID key of the other definition is 5 long too, so the length alone does not tell
  // which primary index was made; the check before this one does.
  EXPECT_EQ(Files(table).Index.GetIndexDef(0).KeyLength, 5);
  EXPECT_EQ(Files(table).Index.GetIndexDef(TextIndexNumber).KeyFieldCount, 0);
  EXPECT_EQ(Files(table).Index.GetIndexParamsPage(TextIndexNumber), 0);
  // With no parameters to store and no records, no page has been taken, and the next page number
  // is 1. Page number 0 stands for no page.
  EXPECT_EQ(Files(table).Index.GetHeader().NextPageNumber, 1);
  Close(table);
}

TEST_F(TableCreateTest, PageSizesAreRoundedUpBeforeTheyAreChecked) {
  TTableProperties properties;
  // One above 16384, the size accepted further down, so rounding up can only take it further past
  // the limit.
  properties.IndexPageSize = 16385;
  EXPECT_EQ(Refusal("big", Plain(), properties),
            "Tarn Engine Error # 9487 Maximum or minimum limits on the index page size, the number of indexes, or the "
            "number of fields in an index exceeded in the table 'big'");
  EXPECT_FALSE(Exists("big.dat"));
  properties.IndexPageSize = 16384;
  // The index page size is acceptable from here on, so the refusal must now come from the BLOB
  // block size, as the different error number shows.
  properties.BlobBlockSize = 65537;
  EXPECT_EQ(Refusal("big", Plain(), properties),
            "Tarn Engine Error # 9498 Too many BLOB fields or invalid BLOB block size specified for the table 'big'");
  properties.BlobBlockSize = 57;
  // The same name without Replace: success also shows that neither refusal left a table behind.
  // The block size 57 is stored as 64.
  EXPECT_EQ(Refusal("big", Plain(), properties), "");
  TDataTable& table = Open("big");
  EXPECT_EQ(table.GetBlobBlockSize(), 64);
  EXPECT_EQ(table.GetIndexPageSize(), 16384);
  Close(table);
}

TEST_F(TableCreateTest, ARefusedDefinitionTouchesNoFile) {
  TTableStructure recordID = Plain();
  // The leading space and the lower case must not get the name past the check. The message quotes
  // it without the space, so it was trimmed first.
  recordID.Fields[0].FieldName = " recordid";
  EXPECT_EQ(Refusal("T", recordID),
            "Tarn Engine Error # 10038 Invalid or duplicate field name 'recordid' specified for the table 'T'");
  TTableStructure wide = Plain();
  wide.Fields.push_back(MakeField(2, "Wide", dt::String, 300, 0, st::WideString));
  // With a display name given, the message names the table by it and not by "T".
  EXPECT_EQ(Refusal("T", wide, {}, {.DisplayName = "Customers"}),
            "Tarn Engine Error # 10000 Invalid field definition specified for the field 'Wide' in the table "
            "'Customers'");
  TTableStructure twoBig = Customer();
  // By the sum used for X above, its key grows to 336 + 1 + 1 + 4 + 1 = 343 bytes, too long for
  // pages of 1024.
  twoBig.Fields[0].Size = 336;
  TTableProperties small;
  small.IndexPageSize = 1024;
  EXPECT_EQ(Refusal("T", twoBig, small),
            "Tarn Engine Error # 10026 Invalid key size specified in the index 'X' for the table 'T'");
  // Checked once, after all three refusals, so a file left by any of them would show here.
  EXPECT_FALSE(Exists("t.dat"));
  EXPECT_FALSE(Exists("t.idx"));
  EXPECT_FALSE(Exists("t.blb"));
}

TEST_F(TableCreateTest, AnExistingTableIsRefusedUnlessReplaced) {
  Create("T", Customer());
  const auto data = ReadWholeFile(dir.File("t.dat"));
  const auto index = ReadWholeFile(dir.File("t.idx"));
  const auto blob = ReadWholeFile(dir.File("t.blb"));
  // Guards the comparisons below, which would hold for two empty reads as well.
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(Refusal("T", Plain()), "Tarn Engine Error # 13060 The table 'T' already exists");
  // Names that differ only in case mean the same table, while the message repeats the name as the
  // caller wrote it.
  EXPECT_EQ(Refusal("t", Plain()), "Tarn Engine Error # 13060 The table 't' already exists");
  EXPECT_EQ(ReadWholeFile(dir.File("t.dat")), data);
  EXPECT_EQ(ReadWholeFile(dir.File("t.idx")), index);
  EXPECT_EQ(ReadWholeFile(dir.File("t.blb")), blob);

  EXPECT_EQ(Refusal("T", Plain(), {}, {.Replace = true}), "");
  TDataTable& table = Open("T");
  // One field instead of the three of the old definition: the new table is really in place.
  EXPECT_EQ(table.GetFieldCount(), 1);
  Close(table);
}

TEST_F(TableCreateTest, AReplacementTheLimitsRefuseLeavesTheOldTableAsItWas) {
  Create("T", Customer());
  const auto data = ReadWholeFile(dir.File("t.dat"));
  const auto index = ReadWholeFile(dir.File("t.idx"));
  TTableStructure tooLong;
  // By the layout checked above, each field takes 513 + 1 bytes, so a record would need 25 + 128 *
  // 514 = 65817 bytes.
  for (std::int16_t n = 1; n <= 128; ++n) {
    tooLong.Fields.push_back(MakeField(n, "S" + std::to_string(n), dt::String, 512, 0));
  }
  tooLong.Indexes = {MakeIndex("", {})};
  TTableStructure tooManyBlobs;
  // Here the record stays small, 25 + 129 * 9 = 1186 bytes, so it is the number of BLOB fields
  // that is refused and not the record size.
  for (std::int16_t n = 1; n <= 129; ++n) {
    tooManyBlobs.Fields.push_back(MakeField(n, "B" + std::to_string(n), dt::Blob, 0, 0));
  }
  tooManyBlobs.Indexes = {MakeIndex("", {})};
  EXPECT_EQ(Refusal("T", tooLong, {}, {.Replace = true}),
            "Tarn Engine Error # 9477 Maximum record size exceeded in the table 'T'");
  // The first 24 characters end with the error number, so the wording after it is not compared.
  EXPECT_EQ(Refusal("T", tooManyBlobs, {}, {.Replace = true}).substr(0, 24), "Tarn Engine Error # 9498");
  // Replace was allowed in both calls, so unchanged bytes show that the limits are checked before
  // the old files are touched.
  EXPECT_EQ(ReadWholeFile(dir.File("t.dat")), data);
  EXPECT_EQ(ReadWholeFile(dir.File("t.idx")), index);
}

TEST_F(TableCreateTest, ATableInUseIsNotReplaced) {
  Create("T", Plain());
  TDataTable& table = Open("T");
  const auto data = ReadWholeFile(dir.File("t.dat"));
  // The definition is valid and Replace is set, so the table still being open is all that stands
  // in the way. Closing it before this line would let the replacement through.
  EXPECT_EQ(Refusal("T", Customer(), {}, {.Replace = true}),
            "Tarn Engine Error # 11013 Access denied to table or backup file 'T'");
  EXPECT_EQ(ReadWholeFile(dir.File("t.dat")), data);
  Close(table);
}

TEST_F(TableCreateTest, AnEncryptedTableOpensWithThePasswordItWasCreatedWith) {
  TTableProperties properties;
  properties.Encrypted = true;
  // A password of nothing but spaces is refused, and before any file is made.
  properties.Password = "  ";
  EXPECT_EQ(Refusal("vault", Customer(), properties),
            "Tarn Engine Error # 10015 Password provided for the table 'vault' is invalid");
  EXPECT_FALSE(Exists("vault.dat"));
  properties.Password = "rosehip";
  Create("vault", Customer(), properties, {.StopWords = std::vector<std::string>{"secret"}});
  TDataTable& table = Open("vault");
  EXPECT_TRUE(table.IsEncrypted());
  // The parameters pages are enciphered with the table and read back.
  TTextParamsFileStore store(Files(table).Index, nullptr);
  TTextIndexParams params;
  params.Read(store, 0);
  ASSERT_EQ(params.GetStopWords().Count(), 1);
  EXPECT_EQ(params.GetStopWords().Strings(0), "secret");
  Close(table);
  const auto image = ReadWholeFile(dir.File("vault.idx"));
  // The header and exactly one page, the one with the parameters. Without this check the search
  // below would also pass on a file too short to hold the word.
  ASSERT_EQ(image.size(), static_cast<std::size_t>(IndexFileHeaderSize) + 4096);
  const std::string word = "secret";
  // The word was read back unchanged through the engine, so its absence from the raw bytes shows
  // that the page is enciphered on disk.
  EXPECT_EQ(std::search(image.begin(), image.end(), word.begin(), word.end()), image.end());
}

TEST_F(TableCreateTest, TheInMemoryDatabaseCreatesItsTablesInMemory) {
  StartEngine();
  TDataDirectory& memory = session->OpenDataDirectory("Memory", "", false, false);
  TTableStructure structure = Customer();
  // Called directly, because Create and Refusal work on the disk folder.
  CreateTableFiles(memory, "Scratch", {}, structure, {}, {});
  EXPECT_TRUE(engine.FileExists("scratch.dat", true));
  EXPECT_TRUE(engine.FileExists("scratch.blb", true));
  EXPECT_FALSE(Exists("scratch.dat"));
  // A fresh definition, so that the second call does not depend on what the first did to the
  // object it was handed.
  structure = Customer();
  try {
    CreateTableFiles(memory, "SCRATCH", {}, structure, {}, {});
    // Reached only when nothing was raised. It records a failure without throwing, so the handler
    // below does not take it for the expected error.
    ADD_FAILURE() << "an existing in-memory table was created again";
  } catch (const ETarnEngineError& e) {
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 13060 The table 'SCRATCH' already exists");
  }
  TDataTable& table = memory.OpenTable("scratch", "", true, false, false, false, false, false);
  EXPECT_EQ(Files(table).Index.GetIndexDef(1).KeyLength, 27);
  TTextParamsFileStore store(Files(table).Index, nullptr);
  EXPECT_NE(store.GetFirstPage(), 0);
  // Closed through the directory that opened it, since Close uses the disk folder, and before that
  // directory itself is closed.
  memory.CloseTable(table, false, false, false, false);
  session->CloseDataDirectory(&memory);
}

TEST_F(TableCreateTest, AFailureOnceTheFilesExistLeavesNoFile) {
  tarn::testing::TFileCut cut;
  // Installed before the engine starts, which is why StartEngine is called by hand and not left to
  // the first Create.
  cut.Install(engine);
  StartEngine();
  // Where, among the writes of a creation, the first index page goes: the
  // text-index parameters, written after every file has its header.
  Create("probe", Customer());
  std::int64_t firstPage = -1;
  for (std::size_t i = 0; i < cut.Log.size(); ++i) {
    const tarn::testing::TFileOp& op = cut.Log[i];
    // The offset tells a page from the header: writes to the index file below the header size are
    // passed over, and the first one past it is taken.
    if (op.Kind == 'w' && op.Extension == ".idx" && op.Offset >= IndexFileHeaderSize) {
      firstPage = static_cast<std::int64_t>(i);
      break;
    }
  }
  ASSERT_GE(firstPage, 0);
  const std::int64_t perTable = cut.Writes;

  // The same definition should give the same order of writes, so the limit is the total so far
  // plus those that come before the first page. If the probe made 9 writes with that page at place
  // 5, the limit is 14: five writes of T succeed and the sixth fails. This needs the log and the
  // counter to count alike.
  cut.StopAfter = cut.Writes + firstPage;
  EXPECT_EQ(tarn::testing::ErrorCodeOf([&] { Create("T", Customer()); }), err::WriteError);
  // Shows that the failure came at the intended write. Had it come earlier, the missing files
  // below would prove little.
  EXPECT_EQ(cut.Writes, perTable + firstPage);
  EXPECT_FALSE(Exists("t.dat"));
  EXPECT_FALSE(Exists("t.idx"));
  EXPECT_FALSE(Exists("t.blb"));
  // The engine must agree with the disk that there is no table left.
  EXPECT_FALSE(folder->TableExists("T", true, false));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
