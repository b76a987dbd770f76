/*
 * Checks the index file's layout on disk, its header and definition checks, and the adding and
 * deleting of index definitions, against a table of three fields. Create writes a file with its
 * definitions; a test may then fill pages through GetBuffer, write them with the header, and read
 * the raw bytes or open the file anew. Damage is done either to the bytes, which Open or GetBuffer
 * must refuse, or to a descriptor in memory, which VerifyHeader must refuse. The layout is a
 * 512-byte header, 32 descriptors of 768 bytes, then pages from 25088.
 */
#include "engine/storage/IndexFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTypes.h"
#include "tests/engine/storage/TableFilesSupport.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::ReadWholeFile;
using testing::TPasswordCipher;
using testing::TTestTable;
using testing::WriteWholeFile;
using tarn::testing::MakeField;

// The key length is the caller's claim and is not worked out here: null flag and value, plus a
// 4-byte RecordID suffix when the index is not unique. Integer takes 1 + 4 = 5 bytes unique and 9
// otherwise, String(10) takes 12 and 16.
TIndexDescriptor SecondaryIndex(const std::string& name, std::vector<std::int16_t> fields, std::uint16_t keyLength,
                                bool unique = false, std::uint8_t compression = kc::None) {
  TIndexDescriptor index;
  index.Name = name;
  index.KeyLength = keyLength;
  index.Unique = unique;
  index.Compression = compression;
  index.KeyFieldCount = static_cast<std::uint8_t>(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) index.KeyFields[k] = fields[k];
  return index;
}

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Name String(10) key 12; Notes memo BLOB; Code Integer key 5.
    Data.FileName = Dir.File("customer.dat");
    Data.CreateNew();
    Data.SetTableProperties(0, 0, 0, 512, 1024, "", {}, false, 0);
    Data.SetFieldDefs({MakeField(1, "Name", dt::String, 10, 25), MakeField(2, "Notes", dt::Blob, 0, 37, st::Memo),
                       MakeField(3, "Code", dt::Integer, 0, 46)});
  }

  std::string Name() const { return Dir.File("customer.idx"); }

  // An index file with the built-in primary index, the text index and the
  // given secondary indexes.
  void Create(TIndexFile& file, const std::vector<TIndexDescriptor>& secondary, TTableCipher* cipher = nullptr) {
    file.FileName = Name();
    file.SetPageSize(1024);
    file.SetCipher(cipher);
    file.CreateNew();
    file.SetIndexDef(0, MakeRecordIDPrimaryIndex());
    file.SetIndexDef(TextIndexNumber, MakeTextIndexDescriptor());
    for (const TIndexDescriptor& index : secondary) file.AddSecondaryIndex(index, Data);
    file.WriteHeader(true);
    file.WriteIndexDefs(true);
  }

  // The page size comes from the caller and must be set before Open, which refuses one that does
  // not fit; the cipher likewise has to be there before the enciphered header is read.
  void Reopen(TIndexFile& file, TTableCipher* cipher = nullptr) {
    file.FileName = Name();
    file.SetPageSize(1024);
    file.SetCipher(cipher);
    file.Open();
  }

  TempDir Dir;
  TDataEngine Engine;
  TTestTable Table;
  TDataFile Data{Engine, &Table};
};

// Builds a page with two compressed keys, then compares the file with an image put together by
// hand, so that a field moved or changed in width shows. The second half opens the file again and
// reads the longer key back in full.
TEST_F(IndexFileTest, HexDumpOfAnIndexWithOneCompressedLeaf) {
  {
    TIndexFile file(Engine, &Table);
    Create(file, {SecondaryIndex("ByName", {1}, 16, false, kc::Full)});
    TBuffer* buffer = nullptr;
    // Create wrote no pages, so page 1 is new here and needs its type set before it can serve as a
    // leaf.
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, 1, false, 0, buffer));
    TIndexPageData& page = static_cast<TPage*>(buffer)->Contents();
    page.SetPageType(pt::RootLeaf);
    // Keys: null flag, 11 bytes of text, 4-byte RecordID suffix.
    const std::uint8_t ann[16] = {1, 'A', 'n', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::uint8_t anna[16] = {1, 'A', 'n', 'n', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    std::uint32_t position = 0;
    // InsertEntry hands back the entry's place, counted from 1, in position. Ann goes in before
    // Anna, since Anna is then shortened against the key in front of it.
    page.InsertEntry(ann, position);
    page.SetEntryReference(position, 1);
    page.UpdateEntryCompression(position, true);
    page.InsertEntry(anna, position);
    page.SetEntryReference(position, 2);
    page.UpdateEntryCompression(position, true);
    file.ReleaseBuffer(buffer);
    // The root number and the next page number stand in the header, so it is written again along
    // with the pages; otherwise the file would still describe an index without pages.
    file.SetIndexRoot(1, 1);
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
    file.Close();
  }

  std::vector<std::uint8_t> expected(25088 + 1024, 0);
  std::uint8_t* h = expected.data();
  WriteI32LE(h + 0, 2);
  h[8] = 6;
  TDigest signature{};
  ComputeStringDigest(kDefaultEngineSignature, signature);
  std::memcpy(h + 9, signature.data(), 16);
  WriteI32LE(h + 29, 2);  // one page
  h[33] = 1;
  WriteI32LE(h + 34 + 4 * 1, 1);  // root of index 1
  // Within a descriptor the name comes first behind its length byte, then the key length at 61,
  // unique at 128, compression at 129, the key field count at 130 and the key fields from 259 in
  // two bytes each. The built-in primary index gives its RecordID as field -1.
  std::uint8_t* primary = h + 512;
  WriteU16LE(primary + 61, 5);
  primary[128] = 1;
  primary[130] = 1;
  WriteI16LE(primary + 259, -1);
  std::uint8_t* byName = h + 512 + 768;
  byName[0] = 6;
  std::memcpy(byName + 1, "ByName", 6);
  WriteU16LE(byName + 61, 16);
  byName[129] = 3;
  byName[130] = 1;
  WriteI16LE(byName + 259, 1);
  // The text index has the last descriptor, number 31, behind the 30 places for secondary indexes;
  // the byte at 515 says that it keeps no key counts.
  std::uint8_t* text = h + 512 + 768 * 31;
  text[0] = 8;
  std::memcpy(text + 1, "Sys Text", 8);
  WriteU16LE(text + 61, 68);
  text[129] = 3;
  text[515] = 1;
  std::uint8_t* page = h + 25088;
  page[0] = pt::RootLeaf;
  WriteU16LE(page + 1, 2);
  // Ann: no prefix, 8 zero bytes dropped before the suffix; Anna: 4 bytes
  // shared, 7 zeros dropped.
  const std::vector<std::uint8_t> entries = {0, 8, 1, 'A', 'n', 'n', 0, 0, 0, 1, 1, 0, 0, 0,
                                             4, 7, 'a', 0, 0, 0, 2, 2, 0, 0, 0};
  // An entry is two counts, the key bytes left over and a 4-byte reference. Ann keeps 16 - 0 - 8 =
  // 8 key bytes, 14 in all; Anna keeps 16 - 4 - 7 = 5, 11 in all; the 25 bytes used are noted at
  // offset 11. The RecordID suffix has its high byte first, the reference its low byte first.
  std::memcpy(page + 13, entries.data(), entries.size());
  WriteU16LE(page + 11, static_cast<std::uint16_t>(entries.size()));

  const std::vector<std::uint8_t> actual = ReadWholeFile(Name());
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "byte " << i;

  TIndexFile reopened(Engine, &Table);
  Reopen(reopened);
  EXPECT_EQ(reopened.GetIndexDef(1).Name, "ByName");
  EXPECT_TRUE(reopened.HasRecordIDPrimaryIndex());
  EXPECT_TRUE(reopened.IndexExists("byname"));
  EXPECT_NO_THROW(reopened.VerifyHeader(Data));
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(reopened.GetBuffer(nullptr, 1, 1, false, 0, buffer));
  const TIndexPageData& loaded = static_cast<TPage*>(buffer)->Contents();
  EXPECT_EQ(loaded.GetKeyCount(), 2);
  EXPECT_EQ(std::memcmp(loaded.GetEntryKey(2), "\1Anna", 5), 0);
  EXPECT_EQ(loaded.GetEntryKey(2)[15], 2);
  reopened.ReleaseBuffer(buffer);
}

TEST_F(IndexFileTest, DamagedPagesRaiseTheIndexCorruptionError) {
  {
    TIndexFile file(Engine, &Table);
    Create(file, {SecondaryIndex("ByCode", {3}, 5, true)});
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, 1, false, 0, buffer));
    static_cast<TPage*>(buffer)->Contents().SetPageType(pt::RootLeaf);
    file.ReleaseBuffer(buffer);
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
  }
  std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
  // Loading the page must already raise, before a walk could use the count to step through entries
  // that are not there.
  WriteU16LE(&bytes[25088 + 1], 2000);  // more keys than the page holds
  WriteWholeFile(Name(), bytes);
  TIndexFile file(Engine, &Table);
  Reopen(file);
  TBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, 1, 1, false, 0, buffer); }), err::IndexBuffersCorrupt);
  // The header gives 2 as the next page number, so 1 is the only valid page; 2 and -1 are out of
  // range.
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckPageNumber(2); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckPageNumber(-1); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckPageNumber(1); }), 0);
}

TEST_F(IndexFileTest, AParametersPageIsNeverWalkedAsATreePage) {
  // Page 1 the text index's parameters page, page 2 the root leaf of ByCode.
  {
    TIndexFile file(Engine, &Table);
    Create(file, {SecondaryIndex("ByCode", {3}, 5, true)});
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, TextIndexNumber, 1, false, 0, buffer));
    TIndexPageData& params = static_cast<TPage*>(buffer)->Contents();
    params.SetPageType(pt::Parameters);
    params.ExpandToPageSize();
    params.GetData()[0] = 7;
    file.ReleaseBuffer(buffer);
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, 2, false, 0, buffer));
    TIndexPageData& root = static_cast<TPage*>(buffer)->Contents();
    root.SetPageType(pt::RootLeaf);
    const std::uint8_t key[5] = {1, 0, 0, 0, 42};
    std::uint32_t position = 0;
    root.InsertEntry(key, position);
    root.SetEntryReference(position, 1);
    file.ReleaseBuffer(buffer);
    file.SetIndexRoot(1, 2);
    file.SetIndexParamsPage(TextIndexNumber, 1);
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
  }
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  {
    TIndexFile file(Engine, &Table);
    Reopen(file);
    TBuffer* params = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, TextIndexNumber, 1, false, 0, params));
    EXPECT_EQ(static_cast<TPage*>(params)->Contents().GetData()[0], 7);
    // The undamaged parameters page loads without error, so GetBuffer alone does not keep a walk
    // off it; CheckTreePage does, by refusing the page type.
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckTreePage(*static_cast<TPage*>(params)); }), err::IndexBuffersCorrupt);
    file.ReleaseBuffer(params);
    TBuffer* root = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, 2, false, 0, root));
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckTreePage(*static_cast<TPage*>(root)); }), 0);
    file.ReleaseBuffer(root);
  }

  // A damaged key count on the parameters page: whichever index's walk
  // lands there, the page is refused before its counts are read.
  std::vector<std::uint8_t> bytes = sound;
  WriteU16LE(&bytes[25088 + 1], 60000);
  WriteWholeFile(Name(), bytes);
  for (std::uint8_t index : {std::uint8_t{1}, TextIndexNumber}) {
    TIndexFile file(Engine, &Table);
    Reopen(file);
    TBuffer* buffer = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, index, 1, false, 0, buffer); }), err::IndexBuffersCorrupt)
        << "index " << int{index};
  }
}

TEST_F(IndexFileTest, OpenRefusesDamagedHeaders) {
  {
    TIndexFile file(Engine, &Table);
    Create(file, {SecondaryIndex("ByCode", {3}, 5, true)});
  }
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int code;
  };
  // Each case damages one thing in a fresh copy of the sound bytes, at the offsets laid out in the
  // hex dump test. 31 is one more than the 30 secondary indexes a file can take, 4 is just past
  // kc::Full, and 4000 bytes keep the header whole but cut the descriptors short.
  const std::vector<Case> cases = {
      {"version 5", [](auto& b) { b[8] = 5; }, err::WrongVersion},
      {"foreign signature", [](auto& b) { b[20] ^= 1; }, err::InvalidFile},
      {"31 secondary indexes", [](auto& b) { b[33] = 31; }, err::HeaderCorrupt},
      {"next page number 0", [](auto& b) { WriteI32LE(&b[29], 0); }, err::HeaderCorrupt},
      {"compression mode 4", [](auto& b) { b[512 + 768 + 129] = 4; }, err::HeaderCorrupt},
      {"descriptors cut off", [](auto& b) { b.resize(4000); }, err::ReadError},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = sound;
    c.damage(bytes);
    WriteWholeFile(Name(), bytes);
    TIndexFile file(Engine, &Table);
    EXPECT_EQ(ErrorCodeOf([&] { Reopen(file); }), c.code) << c.what;
  }
  // The sound bytes are put back first, so that only the page size of 1000 can be the cause.
  WriteWholeFile(Name(), sound);
  TIndexFile file(Engine, &Table);
  file.FileName = Name();
  file.SetPageSize(1000);
  EXPECT_EQ(ErrorCodeOf([&] { file.Open(); }), err::HeaderCorrupt) << "page size not whole blocks";
}

TEST_F(IndexFileTest, VerifyHeaderChecksEveryDefinitionAgainstTheFields) {
  struct Case {
    const char* what;
    std::function<void(TIndexDescriptor&)> damage;
  };
  // ByCode is sound as created: one Integer field, unique, 5 bytes. Each case spoils that one
  // descriptor; clearing Unique is enough to break the key length, since the RecordID suffix would
  // then make it 9.
  const std::vector<Case> cases = {
      {"key fields 3, 0, 1", [](auto& i) { i.KeyFields[1] = 0; i.KeyFields[2] = 1; i.KeyFieldCount = 3; }},
      {"unknown field", [](auto& i) { i.KeyFields[0] = 9; }},
      {"BLOB key field", [](auto& i) { i.KeyFields[0] = 2; }},
      {"stored key length differs", [](auto& i) { i.KeyLength = 40; }},
      {"stored key length without the RecordID suffix", [](auto& i) { i.Unique = false; }},
      {"key field count differs", [](auto& i) { i.KeyFieldCount = 2; }},
      {"no key fields", [](auto& i) { i.KeyFieldCount = 0; }},
      {"name starting with a digit", [](auto& i) { i.Name = "1st"; }},
      {"empty name", [](auto& i) { i.Name.clear(); }},
  };
  for (const Case& c : cases) {
    TIndexFile file(Engine, &Table);
    Create(file, {SecondaryIndex("ByCode", {3}, 5, true), SecondaryIndex("ByName", {1}, 16)});
    TIndexDescriptor index = file.GetIndexDef(1);
    c.damage(index);
    // SetIndexDef stores the damaged descriptor as it is, whereas AddSecondaryIndex would refuse a
    // bad name or a BLOB field by itself.
    file.SetIndexDef(1, index);
    EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(Data); }), err::HeaderCorrupt) << c.what;
    file.Close();
  }
  TIndexFile file(Engine, &Table);
  Create(file, {SecondaryIndex("ByCode", {3}, 5, true), SecondaryIndex("ByName", {1}, 16)});
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(Data); }), 0);
  // No page was added to this file, so root 7 lies beyond its end. The root goes back to 0 before
  // the next check, or that check would fail for the same reason.
  file.SetIndexRoot(2, 7);
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(Data); }), err::HeaderCorrupt) << "root beyond the pages";
  file.SetIndexRoot(2, 0);
  TIndexDescriptor duplicate = file.GetIndexDef(2);
  duplicate.Name = "BYCODE";
  file.UpdateIndexDef(2, duplicate);
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(Data); }), err::HeaderCorrupt) << "duplicate name";
}

TEST_F(IndexFileTest, TextIndexTakesOnlyStringAndMemoFields) {
  TIndexFile file(Engine, &Table);
  Create(file, {});
  TIndexDescriptor text = MakeTextIndexDescriptor();
  // Name and the memo Notes: a memo may be a text index field, though the test above has the same
  // field refused as a key field of a secondary index.
  text.KeyFields[0] = 1;
  text.KeyFields[1] = 2;
  text.KeyFieldCount = 2;
  file.SetIndexDef(TextIndexNumber, text);
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(Data); }), 0);
  struct Case {
    const char* what;
    std::function<void(TIndexDescriptor&)> damage;
  };
  const std::vector<Case> cases = {
      {"Integer field", [](auto& i) { i.KeyFields[1] = 3; }},
      {"gap in the list", [](auto& i) { i.KeyFields[1] = 0; i.KeyFields[2] = 2; }},
      {"other name", [](auto& i) { i.Name = "Words"; }},
      {"key length", [](auto& i) { i.KeyLength = 64; }},
      {"compression", [](auto& i) { i.Compression = kc::Duplicates; }},
      {"key counts kept", [](auto& i) { i.NoKeyCounts = false; }},
  };
  for (const Case& c : cases) {
    TIndexDescriptor damaged = text;
    c.damage(damaged);
    // Replaces the whole descriptor, so the damage of one case is gone before the next.
    file.SetIndexDef(TextIndexNumber, damaged);
    EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(Data); }), err::HeaderCorrupt) << c.what;
  }
}

TEST_F(IndexFileTest, KeysLongerThanAPageAllowsFailTheCheck) {
  // Thirty String(10) fields of 12 key bytes each.
  TDataFile wide(Engine, &Table);
  wide.FileName = Dir.File("wide.dat");
  wide.CreateNew();
  std::vector<TFieldDescriptor> fields;
  for (int i = 1; i <= 30; ++i) fields.push_back(MakeField(static_cast<std::int16_t>(i), "F" + std::to_string(i),
                                                           dt::String, 10, static_cast<std::uint16_t>(25 + 12 * (i - 1))));
  wide.SetFieldDefs(fields);
  TIndexFile file(Engine, &Table);
  Create(file, {});
  // A key may take a third of the usable page, (1024 - 13) div 3 = 337
  // bytes: 28 fields (336 bytes) fit, 29 (348 bytes) do not.
  std::vector<std::int16_t> fits(28);
  for (int i = 0; i < 28; ++i) fits[i] = static_cast<std::int16_t>(i + 1);
  file.AddSecondaryIndex(SecondaryIndex("Fits", fits, 336, true), wide);
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(wide); }), 0);
  std::vector<std::int16_t> tooLong(29);
  for (int i = 0; i < 29; ++i) tooLong[i] = static_cast<std::int16_t>(i + 1);
  // AddSecondaryIndex takes the long key without an error; the limit shows only in VerifyHeader.
  file.AddSecondaryIndex(SecondaryIndex("TooLong", tooLong, 348, true), wide);
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(wide); }), err::HeaderCorrupt);

  // On 16 KB pages a third of the page allows 5,457 bytes; 4,106 is the limit.
  std::vector<TFieldDescriptor> texts;
  for (int i = 1; i <= 9; ++i) {
    texts.push_back(MakeField(static_cast<std::int16_t>(i), "T" + std::to_string(i), dt::String, 512,
                              static_cast<std::uint16_t>(25 + 514 * (i - 1))));
  }
  TDataFile large(Engine, &Table);
  large.FileName = Dir.File("large.dat");
  large.CreateNew();
  large.SetFieldDefs(texts);
  TIndexFile big(Engine, &Table);
  big.FileName = Dir.File("large.idx");
  big.SetPageSize(16384);
  big.CreateNew();
  big.SetIndexDef(0, MakeRecordIDPrimaryIndex());
  big.SetIndexDef(TextIndexNumber, MakeTextIndexDescriptor());
  // A String(512) key takes 514 bytes: the null flag and 513 of text. Seven fields make 3,598 and
  // pass. Eight make 4,112, well under a third of the page but over 4,106, so it is the fixed
  // limit that refuses them.
  big.AddSecondaryIndex(SecondaryIndex("Seven", {1, 2, 3, 4, 5, 6, 7}, 7 * 514, true), large);
  EXPECT_EQ(ErrorCodeOf([&] { big.VerifyHeader(large); }), 0);
  big.AddSecondaryIndex(SecondaryIndex("Eight", {1, 2, 3, 4, 5, 6, 7, 8}, 8 * 514, true), large);
  EXPECT_EQ(ErrorCodeOf([&] { big.VerifyHeader(large); }), err::HeaderCorrupt);
}

TEST_F(IndexFileTest, AddingIndexesRefusesWhatTheFileCannotHold) {
  TIndexFile file(Engine, &Table);
  Create(file, {});
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(SecondaryIndex("", {1}, 16), Data); }), err::IndexNameMissing);
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(SecondaryIndex("9x", {1}, 16), Data); }), err::InvalidIndexName);
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(SecondaryIndex("ByNotes", {2}, 13), Data); }),
            err::InvalidIndexField);
  TIndexDescriptor tooMany = SecondaryIndex("Many", {1}, 16);
  tooMany.KeyFieldCount = 129;
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(tooMany, Data); }), err::IndexLimits);
  file.AddSecondaryIndex(SecondaryIndex("ByName", {1}, 16), Data);
  // Neither case nor trailing blanks make a name different.
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(SecondaryIndex("byname  ", {3}, 9), Data); }), err::IndexExists);
  // ByName is the first, so 29 more fill the 30 places and I31 finds none.
  for (int i = 2; i <= 30; ++i) file.AddSecondaryIndex(SecondaryIndex("I" + std::to_string(i), {3}, 9), Data);
  EXPECT_EQ(file.GetSecondaryIndexCount(), 30);
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(SecondaryIndex("I31", {3}, 9), Data); }), err::IndexLimits);

  EXPECT_EQ(ErrorCodeOf([&] { file.AddPrimaryIndex(SecondaryIndex("", {2}, 13), Data); }), err::InvalidIndexField);
  // The name and the false for Unique are both overridden: the primary index is stored without a
  // name and as unique.
  file.AddPrimaryIndex(SecondaryIndex("ignored", {3}, 5, false), Data);
  EXPECT_TRUE(file.GetIndexDef(0).Name.empty());
  EXPECT_TRUE(file.GetIndexDef(0).Unique);
  EXPECT_FALSE(file.HasRecordIDPrimaryIndex());
  // The built-in RecordID index may be replaced, but a primary index that was added may not; it
  // has to be deleted first.
  EXPECT_EQ(ErrorCodeOf([&] { file.AddPrimaryIndex(SecondaryIndex("", {1}, 12), Data); }), err::PrimaryIndexExists);
  file.DeleteIndex(0, false);
  EXPECT_TRUE(file.HasRecordIDPrimaryIndex()) << "the built-in primary index comes back";
}

TEST_F(IndexFileTest, DeletingASecondaryIndexMovesTheLaterOnesDown) {
  TIndexFile file(Engine, &Table);
  Create(file, {SecondaryIndex("A", {3}, 9), SecondaryIndex("B", {3}, 9), SecondaryIndex("C", {3}, 9)});
  file.SetIndexRoot(3, 33);
  file.SetIndexParamsPage(3, 34);
  file.DeleteIndex(2, true);
  EXPECT_EQ(file.GetSecondaryIndexCount(), 2);
  EXPECT_EQ(file.GetIndexDef(2).Name, "C");
  EXPECT_EQ(file.GetIndexRoot(2), 33);
  EXPECT_EQ(file.GetIndexParamsPage(2), 34);
  EXPECT_EQ(file.GetIndexRoot(3), 0);
  EXPECT_TRUE(file.GetIndexDef(3).Name.empty());

  TIndexFile full(Engine, &Table);
  full.FileName = Dir.File("full.idx");
  full.SetPageSize(1024);
  full.CreateNew();
  for (int i = 1; i <= 30; ++i) {
    full.AddSecondaryIndex(SecondaryIndex("I" + std::to_string(i), {3}, 9), Data);
    full.SetIndexRoot(static_cast<std::uint8_t>(i), 100 + i);
  }
  // With all 30 places taken there is no secondary index behind the last one to move down, so
  // place 30 must be emptied by itself. Each root is 100 plus the index's first number, hence 130
  // for I30 in place 29.
  full.DeleteIndex(1, true);
  EXPECT_EQ(full.GetSecondaryIndexCount(), 29);
  EXPECT_EQ(full.GetIndexDef(29).Name, "I30");
  EXPECT_EQ(full.GetIndexRoot(29), 130);
  EXPECT_TRUE(full.GetIndexDef(30).Name.empty());
  EXPECT_EQ(full.GetIndexRoot(30), 0);
  // Place 5 holds I6 since the deletion above. With false its root is reset, but it keeps its
  // place and nothing moves down.
  full.DeleteIndex(5, false);
  EXPECT_EQ(full.GetIndexDef(5).Name, "I6") << "without removal the definition stays";
  EXPECT_EQ(full.GetIndexRoot(5), 0);
}

TEST_F(IndexFileTest, EncryptedIndexFileEnciphersHeaderDescriptorsAndPages) {
  TPasswordCipher cipher("secret");
  {
    TIndexFile file(Engine, &Table);
    Create(file, {SecondaryIndex("ByName", {1}, 16)}, &cipher);
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, 1, false, 0, buffer));
    TIndexPageData& page = static_cast<TPage*>(buffer)->Contents();
    page.SetPageType(pt::RootLeaf);
    const std::uint8_t key[16] = {1, 'Z', 'o', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    std::uint32_t position = 0;
    page.InsertEntry(key, position);
    page.SetEntryReference(1, 9);
    file.ReleaseBuffer(buffer);
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
  }
  const std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
  ASSERT_EQ(bytes.size(), 25088u + 1024u);
  EXPECT_NE(bytes[8], 6) << "the header is enciphered";
  // Header, descriptors and page are deciphered one by one, each with a fresh cipher, since each
  // is enciphered as a block of its own.
  std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 512);
  TPasswordCipher("secret").DecryptBuffer(header.data(), header.size());
  EXPECT_EQ(header[8], 6);
  EXPECT_EQ(header[33], 1);
  std::vector<std::uint8_t> descriptors(bytes.begin() + 512, bytes.begin() + 25088);
  TPasswordCipher("secret").DecryptBuffer(descriptors.data(), descriptors.size());
  // The descriptor of index 1 starts 768 bytes into this area with its length byte, so the six
  // letters run from 769 to 774.
  EXPECT_EQ(std::string(descriptors.begin() + 769, descriptors.begin() + 775), "ByName");
  std::vector<std::uint8_t> page(bytes.begin() + 25088, bytes.end());
  TPasswordCipher("secret").DecryptBuffer(page.data(), page.size());
  EXPECT_EQ(page[0], pt::RootLeaf);
  // This index is not compressed, so the key follows the 13-byte page header directly, without the
  // two counts: null flag at 13, Zoe from 14.
  EXPECT_EQ(std::string(page.begin() + 14, page.begin() + 17), "Zoe");
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), page.begin() + 14, page.begin() + 17), bytes.end());

  TPasswordCipher again("secret");
  TIndexFile reopened(Engine, &Table);
  Reopen(reopened, &again);
  EXPECT_EQ(reopened.GetIndexDef(1).Name, "ByName");
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(reopened.GetBuffer(nullptr, 1, 1, false, 0, buffer));
  EXPECT_EQ(static_cast<TPage*>(buffer)->Contents().GetEntryReference(1), 9);
  reopened.ReleaseBuffer(buffer);
  reopened.Close();

  TPasswordCipher wrong("Secret");
  TIndexFile refused(Engine, &Table);
  // The passwords differ only in the case of one letter. The error is InvalidFile and not
  // WrongVersion, so the signature is judged before the version byte, which is garbled as well.
  EXPECT_EQ(ErrorCodeOf([&] { Reopen(refused, &wrong); }), err::InvalidFile) << "a wrong key reads garbage";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
