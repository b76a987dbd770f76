// The indexes a cursor's writes keep between writes: records written by
// one cursor over many appends are stored byte for byte as records
// written each by a cursor of its own, whatever order their keys come in;
// and an index added to or deleted from the table between two writes is
// what the next write maintains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MessageOf;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;

// Name String(20), Code Integer; the RecordID primary index and ByName,
// not unique, on Name.
TTableStructure Structure() {
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0)};
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFields[0] = kName;
  structure.Indexes = {MakeRecordIDPrimaryIndex(), byName};
  return structure;
}

TIndexDescriptor UniqueIndexOn(const std::string& name, std::int16_t field) {
  TIndexDescriptor index;
  index.Name = name;
  index.KeyFields[0] = field;
  index.Unique = true;
  return index;
}

struct TRow {
  std::optional<std::string> Name;  // none: null
  std::int32_t Code;
};

enum class TOrder { InOrder, Reverse, Random, Duplicates, Nulls };

// Enough rows to split leaves and branches of 1 KB pages several times.
std::vector<TRow> RowsIn(TOrder order) {
  constexpr int kRows = 700;
  std::vector<TRow> rows;
  std::mt19937 random(7);
  for (int i = 0; i < kRows; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", i);
    TRow row{std::string(name), i + 1};
    if (order == TOrder::Duplicates) row.Name = "N" + std::to_string(i % 7);
    if (order == TOrder::Nulls && i % 3 != 0) row.Name.reset();
    rows.push_back(row);
  }
  if (order == TOrder::Reverse) std::reverse(rows.begin(), rows.end());
  if (order == TOrder::Random || order == TOrder::Duplicates || order == TOrder::Nulls) {
    std::shuffle(rows.begin(), rows.end(), random);
  }
  return rows;
}

class CursorWriteIndexesTest : public ::testing::Test {
 protected:
  CursorWriteIndexesTest() {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  }
  ~CursorWriteIndexesTest() override { Engine.Stop(); }

  void Create(const std::string& name) {
    TTableStructure structure = Structure();
    CreateTableFiles(*Folder, name, {.IndexPageSize = 1024}, structure, {}, {});
  }
  std::unique_ptr<TDataCursor> Open(const std::string& name, const TCursorOpenOptions& options = {}) {
    auto cursor = std::make_unique<TDataCursor>(*Folder);
    cursor->SetTableName(name);
    cursor->Open(options);
    return cursor;
  }
  static void Append(TDataCursor& cursor, const TRow& row) {
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    cursor.InitRecord(image);
    std::string name = row.Name.value_or("");
    cursor.SetFieldValue(kName, image, !row.Name, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
    std::uint8_t code[4];
    WriteI32LE(code, row.Code);
    cursor.SetFieldValue(kCode, image, false, false, code);
    cursor.AppendRecord(image.data(), {.Reposition = false});
  }
  // The codes of the records in the order of the named index.
  static std::vector<std::int32_t> CodesInOrderOf(TDataCursor& cursor, const std::string& index) {
    cursor.SetIndexName(index);
    cursor.SetToBegin();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::vector<std::int32_t> codes;
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::uint8_t code[4] = {};
      cursor.GetTableFieldValue(kCode, record, code);
      codes.push_back(ReadI32LE(code));
    }
    return codes;
  }
  std::string Bytes(const std::string& file) const { return FileBytes(Dir.Path() / file); }

  TempDir Dir;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
};

// Offsets where a table file's contents start after its header: the data
// file's header holds the time of its last write.
constexpr std::size_t kDataRecords = 512 + 768 * 2;
constexpr std::size_t kIndexPages = 25'088;

TEST_F(CursorWriteIndexesTest, OneCursorStoresWhatACursorPerRecordStores) {
  for (const TOrder order : {TOrder::InOrder, TOrder::Reverse, TOrder::Random, TOrder::Duplicates, TOrder::Nulls}) {
    SCOPED_TRACE(static_cast<int>(order));
    const std::string one = "one" + std::to_string(static_cast<int>(order));
    const std::string each = "each" + std::to_string(static_cast<int>(order));
    Create(one);
    Create(each);
    const std::vector<TRow> rows = RowsIn(order);
    {
      auto cursor = Open(one);
      for (const TRow& row : rows) Append(*cursor, row);
    }
    for (const TRow& row : rows) Append(*Open(each), row);
    const std::string oneData = Bytes(one + ".dat"), eachData = Bytes(each + ".dat");
    const std::string oneIndex = Bytes(one + ".idx"), eachIndex = Bytes(each + ".idx");
    ASSERT_GT(oneData.size(), kDataRecords);
    ASSERT_GT(oneIndex.size(), kIndexPages);
    EXPECT_TRUE(oneData.substr(kDataRecords) == eachData.substr(kDataRecords));
    EXPECT_TRUE(oneIndex == eachIndex);

    // And the keys are the rows' own: ByName orders by name (null first),
    // then by RecordID, that is by arrival.
    std::vector<std::size_t> expected(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].Name < rows[b].Name; });
    std::vector<std::int32_t> codes;
    for (const std::size_t i : expected) codes.push_back(rows[i].Code);
    EXPECT_EQ(CodesInOrderOf(*Open(one), "ByName"), codes);
  }
}

TEST_F(CursorWriteIndexesTest, AnIndexAddedOrDeletedBetweenWritesIsTheOneTheNextWriteMaintains) {
  Create("T");
  auto cursor = Open("T", {.Exclusive = true});
  const std::vector<TRow> rows = RowsIn(TOrder::Random);
  const std::size_t half = rows.size() / 2;
  for (std::size_t i = 0; i < half; ++i) Append(*cursor, rows[i]);
  cursor->AddSecondaryIndex(UniqueIndexOn("ByCode", kCode), false);
  for (std::size_t i = half; i < rows.size(); ++i) Append(*cursor, rows[i]);

  std::vector<std::int32_t> all;
  for (const TRow& row : rows) all.push_back(row.Code);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(CodesInOrderOf(*cursor, "ByCode"), all);
  // The new index is unique: it refuses a second record of a code.
  const auto duplicate = [&] { Append(*cursor, {"again", rows.front().Code}); };
  EXPECT_EQ(ErrorCodeOf(duplicate), 9729);
  EXPECT_NE(MessageOf(duplicate).find("ByCode"), std::string::npos);

  // Deleted: the next write keeps the indexes that remain.
  cursor->DeleteIndex("ByName");
  Append(*cursor, {"last", 100'000});
  all.push_back(100'000);
  EXPECT_EQ(CodesInOrderOf(*cursor, "ByCode"), all);
  EXPECT_EQ(CodesInOrderOf(*cursor, "").size(), all.size());
}

// A cursor that keeps the parts of the index it made active last, for the
// next time it makes that index active, finds them stale once the index
// is deleted and made again on another field under its name and number:
// the order is the new index's, and so are key searches.
TEST_F(CursorWriteIndexesTest, AnIndexMadeAgainOnAnotherFieldIsReadAsItIsNow) {
  Create("T");
  auto cursor = Open("T", {.Exclusive = true});
  const std::vector<TRow> rows = RowsIn(TOrder::Random);
  for (const TRow& row : rows) Append(*cursor, row);
  std::vector<std::int32_t> byName;
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a].Name < rows[b].Name; });
  for (const std::size_t i : order) byName.push_back(rows[i].Code);
  ASSERT_EQ(CodesInOrderOf(*cursor, "ByName"), byName);
  cursor->SetIndexNumber(NaturalOrderIndex);

  cursor->DeleteIndex("ByName");
  TIndexDescriptor onCode;
  onCode.Name = "ByName";
  onCode.KeyFields[0] = kCode;
  cursor->AddSecondaryIndex(onCode, false);
  std::vector<std::int32_t> byCode;
  for (const TRow& row : rows) byCode.push_back(row.Code);
  std::sort(byCode.begin(), byCode.end());
  EXPECT_EQ(CodesInOrderOf(*cursor, "ByName"), byCode);
  // A key search goes by the code now.
  cursor->SetIndexNumber(NaturalOrderIndex);
  cursor->SetIndexName("ByName");
  std::vector<std::uint8_t> key(cursor->GetRecordSize(), 0);
  std::uint8_t code[4];
  WriteI32LE(code, 42);
  cursor->SetFieldValue(kCode, key, false, false, code);
  ASSERT_TRUE(cursor->FindKeyFields(key.data(), 1));
  std::vector<std::uint8_t> found(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(found.data()), ReadOK);
  std::uint8_t foundCode[4] = {};
  cursor->GetTableFieldValue(kCode, found, foundCode);
  EXPECT_EQ(ReadI32LE(foundCode), 42);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
