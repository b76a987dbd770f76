#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::kCode;
using testing::kName;
using testing::TCursorShop;
using testing::TCursorTableWriter;

constexpr std::int16_t kNameField = 1;
constexpr std::int16_t kCodeField = 2;

std::int32_t NumberOf(std::span<const std::uint8_t> record) { return ReadI32LE(record.data() + 1); }
std::string NameOf(std::span<const std::uint8_t> record) {
  return std::string(reinterpret_cast<const char*>(record.data() + kName + 1));
}

// Adams 10, Smith 20, Smyth 30, Smith 20, Snow 50, Young 60: records 1 .. 6
// with RecordIDs 1 .. 6. ByName holds Smith twice, ByCode code 20 twice.
class CursorFindTest : public ::testing::Test {
 protected:
  CursorFindTest() : Shop(Dir.Path().string()), Table(Shop.Create()), Writer(Table) {
    for (const auto& [name, code] : std::vector<std::pair<std::string, int>>{
             {"Adams", 10}, {"Smith", 20}, {"Smyth", 30}, {"Smith", 20}, {"Snow", 50}, {"Young", 60}}) {
      Writer.Append(name, code);
    }
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open();
    Values.assign(Cursor->GetRecordSize(), 0);
    Out.assign(Cursor->GetRecordSize(), 0);
  }

  // A values record with the name (none when empty) and the code.
  const std::uint8_t* With(const std::string& name, std::int32_t code = 0, std::int32_t recordID = 0) {
    std::fill(Values.begin(), Values.end(), 0);
    if (!name.empty()) {
      Values[kName] = 1;
      std::memcpy(Values.data() + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
    }
    Values[kCode] = 1;
    WriteI32LE(Values.data() + kCode + 1, code);
    WriteI32LE(Values.data() + RecordIDOffset, recordID);
    return Values.data();
  }

  bool LocateName(const std::string& name, std::uint32_t partial) {
    const std::int16_t fields[] = {kNameField};
    return Cursor->Locate({.Fields = fields, .PartialLength = partial}, With(name), Out.data());
  }

  TempDir Dir;
  TCursorShop Shop;
  TDataTable& Table;
  TCursorTableWriter Writer;
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<std::uint8_t> Values;
  std::vector<std::uint8_t> Out;
};

// Locating names through ByName, from the primary index and with ByName
// active: a hit is the first record with that key (the lowest RecordID of
// equal names); a miss answers false on the next key, or on the last record
// with EOF when no key follows.
TEST_F(CursorFindTest, LocateNameFindsFirstMatchOrStandsOnNextKey) {
  struct TCase {
    std::string Name;
    std::uint32_t Partial;
    bool Found;
    std::int32_t Record;  // the record the cursor stands on
    bool AtEOF;
  };
  const TCase cases[] = {
      {"Sm", 2, true, 2, false},    {"Smy", 3, true, 3, false},   {"So", 2, false, 6, false},  {"Sma", 3, false, 2, false},
      {"Sn", 2, true, 5, false},    {"Smith", 0, true, 2, false}, {"Smz", 0, false, 5, false},
      {"Adams", 0, true, 1, false}, {"A", 1, true, 1, false},     {"Zz", 2, false, 6, true},
      {"Zebra", 0, false, 6, true},
  };
  for (const std::string& active : {std::string(), std::string("ByName")}) {
    Cursor->SetIndexName(active);
    for (const TCase& c : cases) {
      SCOPED_TRACE(active + " " + c.Name + " " + std::to_string(c.Partial));
      Cursor->SetToBegin();
      std::fill(Out.begin(), Out.end(), 0);
      EXPECT_EQ(LocateName(c.Name, c.Partial), c.Found);
      EXPECT_EQ(Cursor->GetRecordNumber(), c.Record);
      EXPECT_EQ(Cursor->AtEOF(), c.AtEOF);
      EXPECT_EQ(Cursor->GetIndexName(), active);
      if (c.Found) {
        EXPECT_EQ(NumberOf(Out), c.Record);
        EXPECT_EQ(NameOf(Out), NameOf(Cursor->CurrentRecord()));
      } else {
        EXPECT_EQ(NumberOf(Out), 0) << "a miss copies nothing";
      }
    }
  }
}

TEST_F(CursorFindTest, LocateInNaturalOrderKeepsNaturalOrder) {
  Cursor->SetIndexNumber(NaturalOrderIndex);
  EXPECT_TRUE(LocateName("Smy", 3));
  EXPECT_TRUE(Cursor->IsNaturalOrder());
  EXPECT_EQ(Cursor->GetRecordNumber(), 3);
  Cursor->MoveBy(1);
  EXPECT_EQ(Cursor->GetRecordNumber(), 4) << "natural order goes on from the located record";
}

// Finding by the key of the active index over some or all of its fields:
// equal over the searched bytes or false, also past the last key.
TEST_F(CursorFindTest, FindKeyFieldsAnswersEqualityNotBelowOrEqual) {
  struct TCase {
    std::string Index;
    std::string Name;
    std::int32_t Code;
    std::int32_t RecordID;
    bool Found;
    std::int32_t Record;
    bool AtEOF;
  };
  const TCase cases[] = {
      {"", "", 0, 3, true, 3, false},          {"", "", 0, 99, false, 6, true},
      {"ByCode", "", 20, 0, true, 2, false},   {"ByCode", "", 25, 0, false, 3, false},
      {"ByCode", "", 99, 0, false, 6, true},   {"ByCode", "", 5, 0, false, 1, false},
      {"ByName", "Snow", 0, 0, true, 5, false}, {"ByName", "Zebra", 0, 0, false, 6, true},
      {"ByName", "Smith", 0, 4, true, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index + " " + c.Name + " " + std::to_string(c.Code) + " " + std::to_string(c.RecordID));
    Cursor->SetIndexName(c.Index);
    Cursor->SetToBegin();
    EXPECT_EQ(Cursor->FindKeyFields(With(c.Name, c.Code, c.RecordID)), c.Found);
    EXPECT_EQ(Cursor->GetRecordNumber(), c.Record);
    EXPECT_EQ(NumberOf(Cursor->CurrentRecord()), c.Record);
    EXPECT_EQ(Cursor->AtEOF(), c.AtEOF);
  }
  EXPECT_FALSE(Cursor->FindKeyFields(nullptr));
}

TEST_F(CursorFindTest, FindRecordByKeyGoesThereOrStays) {
  Cursor->SetIndexName("ByName");
  Cursor->SetToBegin();
  EXPECT_TRUE(Cursor->FindRecordByKey(With("Snow"), Out.data()));
  EXPECT_EQ(NumberOf(Out), 5);
  EXPECT_EQ(Cursor->GetRecordNumber(), 5);
  EXPECT_FALSE(Cursor->FindRecordByKey(With("Smz"), Out.data()));
  EXPECT_EQ(Cursor->GetRecordNumber(), 5) << "a miss leaves the cursor where it was";
  // A duplicate key ignores the RecordID in the values record.
  EXPECT_TRUE(Cursor->FindRecordByKey(With("Smith", 0, 77), Out.data()));
  EXPECT_EQ(NameOf(Out), "Smith");
}

TEST_F(CursorFindTest, FindsStayInsideTheRange) {
  Cursor->SetIndexName("ByCode");
  const std::vector<std::uint8_t> start(With("", 20), With("", 20) + Values.size());
  Cursor->SetRange({.Start = {.Record = start.data()}, .End = {.Record = With("", 30)}});
  ASSERT_EQ(Cursor->GetRecordCount(), 3);
  EXPECT_TRUE(Cursor->FindKeyFields(With("", 30)));
  EXPECT_EQ(Cursor->GetRecordNumber(), 3);
  // Below the range: the first record of the range, not a match.
  EXPECT_FALSE(Cursor->FindKeyFields(With("", 10)));
  EXPECT_EQ(Cursor->GetRecordNumber(), 2);
  EXPECT_EQ(Cursor->GetRecNo(), 1);
  // Above it (a key the whole index holds): the last of the range with EOF.
  EXPECT_FALSE(Cursor->FindKeyFields(With("", 50)));
  EXPECT_EQ(Cursor->GetRecordNumber(), 3);
  EXPECT_TRUE(Cursor->AtEOF());
  EXPECT_FALSE(Cursor->FindRecordByKey(With("", 60)));
  EXPECT_EQ(Cursor->GetRecordNumber(), 3);

  const std::int16_t code[] = {kCodeField};
  EXPECT_TRUE(Cursor->Locate({.Fields = code}, With("", 20), Out.data()));
  EXPECT_EQ(NumberOf(Out), 2);
  EXPECT_FALSE(Cursor->Locate({.Fields = code}, With("", 60), Out.data()));
  // Fields of another index while a range is active are located through a
  // filter, inside the range: Snow lies outside it.
  EXPECT_TRUE(LocateName("Smyth", 0));
  EXPECT_EQ(NumberOf(Out), 3);
  EXPECT_EQ(Cursor->GetRecordNumber(), 3);
  EXPECT_FALSE(LocateName("Snow", 0));
  EXPECT_EQ(Cursor->GetRecordNumber(), 3);
  EXPECT_EQ(Cursor->GetIndexName(), "ByCode");
  EXPECT_EQ(Cursor->GetRecordCount(), 3);
  EXPECT_EQ(Cursor->GetFilterCount(), 0u);
}

// Fields that lead no index are located through a temporary filter, in the
// cursor's order; a miss leaves the cursor where it was.
TEST_F(CursorFindTest, FieldsNoIndexServesAreLocatedThroughAFilter) {
  const std::int16_t codeThenName[] = {kCodeField, kNameField};
  const std::int16_t name[] = {kNameField};
  struct TCase {
    std::string Index;
    std::span<const std::int16_t> Fields;
    std::string Name;
    std::int32_t Code;
    std::uint32_t Partial;
    bool CaseInsensitive;
    std::int32_t Found;  // record number; 0 for a miss
  };
  const TCase cases[] = {
      {"", codeThenName, "Smith", 20, 0, false, 2},
      {"ByName", codeThenName, "Smith", 20, 0, false, 2},
      {"", codeThenName, "Smith", 30, 0, false, 0},
      // ByName keeps letter case: a case-insensitive locate finds no index.
      {"", name, "smith", 0, 0, true, 2},
      {"", name, "SMY", 0, 3, true, 3},
      {"ByCode", name, "snOW", 0, 0, true, 5},
      {"ByName", name, "smithy", 0, 0, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index + " " + c.Name + " " + std::to_string(c.Code));
    Cursor->SetIndexName(c.Index);
    Cursor->SetToBegin();
    Cursor->MoveBy(3);
    const std::int32_t before = Cursor->GetRecordNumber();
    std::fill(Out.begin(), Out.end(), 0);
    const bool found = Cursor->Locate(
        {.Fields = c.Fields, .PartialLength = c.Partial, .CaseInsensitive = c.CaseInsensitive}, With(c.Name, c.Code),
        Out.data());
    EXPECT_EQ(found, c.Found != 0);
    EXPECT_EQ(Cursor->GetRecordNumber(), c.Found != 0 ? c.Found : before);
    EXPECT_EQ(NumberOf(Out), c.Found);
    EXPECT_EQ(Cursor->GetFilterCount(), 0u);
    EXPECT_FALSE(Cursor->AtBOF() || Cursor->AtEOF());
  }
  EXPECT_EQ(Cursor->FindIndexForFields(name, false), std::optional<std::uint8_t>(2));
  const std::int16_t code[] = {kCodeField};
  EXPECT_EQ(Cursor->FindIndexForFields(code, true), std::optional<std::uint8_t>(1)) << "no text: case plays no part";
  EXPECT_FALSE(Cursor->Locate({.Fields = name}, nullptr));
}

// A case-insensitive index on Name, its keys written beside those the
// table writer keeps: Smith, SMYTH, smart, Snow.
TEST(CursorFindCaseTest, CaseInsensitiveLocateUsesTheIndexThatIgnoresCase) {
  TempDir dir;
  TCursorShop shop(dir.Path().string());
  TTableDefinition definition = testing::CursorTable();
  TIndexDescriptor byNameCase = definition.Indexes[2];
  byNameCase.Name = "ByNameCase";
  byNameCase.CaseInsensitive = true;
  definition.Indexes.push_back(byNameCase);
  shop.folder->CloseTable(shop.folder->CreateTable("t", MakeTableWriter(definition), false), false, false, false,
                          false);
  TDataTable& table = shop.OpenTable();
  TCursorTableWriter writer(table);
  const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(
      3, table.GetIndexDef(3), [&](std::int16_t n) { return table.GetFieldDef(n); }, 0);
  for (const std::string name : {"Smith", "SMYTH", "smart", "Snow"}) {
    const std::int32_t number = writer.Append(name, 0);
    std::vector<std::uint8_t> value(21, 0);
    std::memcpy(value.data(), name.data(), name.size());
    std::vector<std::uint8_t> key(26, 0);
    key[0] = 1;
    BuildFieldKey(*table.GetFieldDef(1), value.data(), key.data(), 0, true);
    EncodeIntegerKey(number, key.data() + 22);
    table.AcquireWriteLock();
    TIndexFilePageStore store(table.Standard().Index, 3, nullptr);
    TBTreeUpdate(store, keys).InsertKey(key.data(), number);
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
  }
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  std::vector<std::uint8_t> values(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> out(cursor.GetRecordSize(), 0);
  auto locate = [&](const std::string& name, std::uint32_t partial, bool caseInsensitive) {
    std::fill(values.begin(), values.end(), 0);
    values[kName] = 1;
    std::memcpy(values.data() + kName + 1, name.data(), name.size());
    const std::int16_t fields[] = {1};
    return cursor.Locate({.Fields = fields, .PartialLength = partial, .CaseInsensitive = caseInsensitive},
                         values.data(), out.data());
  };
  EXPECT_EQ(cursor.FindIndexForFields(std::vector<std::int16_t>{1}, true), std::optional<std::uint8_t>(3));
  // In any case: "sMy" finds SMYTH, "SMA" smart, "smith" Smith.
  EXPECT_TRUE(locate("sMy", 3, true));
  EXPECT_EQ(NameOf(out), "SMYTH");
  EXPECT_TRUE(locate("SMA", 3, true));
  EXPECT_EQ(NameOf(out), "smart");
  EXPECT_TRUE(locate("smith", 0, true));
  EXPECT_EQ(NameOf(out), "Smith");
  EXPECT_FALSE(locate("smz", 3, true));
  EXPECT_EQ(NameOf(cursor.CurrentRecord()), "Snow");
  EXPECT_EQ(cursor.GetIndexName(), "");
  // Keeping case goes through ByName: "sma" matches no key there.
  EXPECT_FALSE(locate("SMA", 3, false));
  EXPECT_TRUE(locate("Sm", 2, false));
  EXPECT_EQ(NameOf(out), "Smith");
}

// A unique index over Code, then Name, its keys written beside those the
// table writer keeps: a locate of a whole Code and the start of a Name.
TEST(CursorFindTwoFieldsTest, LocateWholeThenPartialField) {
  TempDir dir;
  TCursorShop shop(dir.Path().string());
  TTableDefinition definition = testing::CursorTable();
  TIndexDescriptor byCodeName;
  byCodeName.Name = "ByCodeName";
  byCodeName.KeyFieldCount = 2;
  byCodeName.KeyFields[0] = 2;
  byCodeName.KeyFields[1] = 1;
  byCodeName.Unique = true;
  byCodeName.KeyLength = 5 + 22;
  definition.Indexes.push_back(byCodeName);
  shop.folder->CloseTable(shop.folder->CreateTable("t", MakeTableWriter(definition), false), false, false, false,
                          false);
  TDataTable& table = shop.OpenTable();
  TCursorTableWriter writer(table);
  const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(
      3, table.GetIndexDef(3), [&](std::int16_t n) { return table.GetFieldDef(n); }, 0);
  std::vector<std::uint8_t> values(table.GetFieldDef(2)->Offset + 5, 0);
  auto fill = [&](const std::string& name, std::int32_t code) {
    std::fill(values.begin(), values.end(), 0);
    values[kName] = 1;
    std::memcpy(values.data() + kName + 1, name.data(), name.size());
    values[kCode] = 1;
    WriteI32LE(values.data() + kCode + 1, code);
  };
  for (const auto& [name, code] : std::vector<std::pair<std::string, int>>{
           {"Smith", 20}, {"Snow", 20}, {"Adams", 30}, {"Smyth", 30}}) {
    const std::int32_t number = writer.Append(name, code);
    fill(name, code);
    std::vector<std::uint8_t> key(27, 0);
    key[0] = 1;
    BuildFieldKey(*table.GetFieldDef(2), values.data() + kCode + 1, key.data(), 0, false);
    key[5] = 1;
    BuildFieldKey(*table.GetFieldDef(1), values.data() + kName + 1, key.data() + 5, 0, false);
    table.AcquireWriteLock();
    TIndexFilePageStore store(table.Standard().Index, 3, nullptr);
    TBTreeUpdate(store, keys).InsertKey(key.data(), number);
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
  }
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  values.assign(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> out(cursor.GetRecordSize(), 0);
  const std::int16_t codeName[] = {2, 1};
  struct TCase {
    std::string Name;
    std::int32_t Code;
    std::uint32_t Partial;
    bool Found;
    std::string At;  // the name of the record the cursor stands on
  };
  const TCase cases[] = {
      {"Sm", 20, 2, true, "Smith"},     {"Sn", 20, 2, true, "Snow"},   {"St", 20, 2, false, "Adams"},
      {"Smyth", 30, 0, true, "Smyth"}, {"Smith", 30, 0, false, "Smyth"}, {"A", 30, 1, true, "Adams"},
      {"Sz", 30, 2, false, "Smyth"},
  };
  cursor.SetIndexName("ByCodeName");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + " " + std::to_string(c.Code));
    fill(c.Name, c.Code);
    EXPECT_EQ(cursor.Locate({.Fields = codeName, .PartialLength = c.Partial}, values.data(), out.data()), c.Found);
    EXPECT_EQ(NameOf(cursor.CurrentRecord()), c.At);
    if (c.Found) {
      EXPECT_EQ(NameOf(out), c.At);
    }
  }
  EXPECT_TRUE(cursor.AtEOF()) << "Sz under 30 is past the last key";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
