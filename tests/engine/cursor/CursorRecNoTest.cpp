// Sequence numbers of the record cursor: GetRecNo and SetToRecNo number the
// records the cursor shows, in its order, within its range and filters,
// with and without the sorted key list of a small filtered set.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::kCode;
using testing::TCursorTableWriter;

// Reads the value one byte into the record. WalkCheckingRecNo collects it and CheckSetToRecNo
// compares it with GetRecordNumber, so the Nth append must land in record N; the constructor keeps
// to this by appending everything before it deletes.
std::int32_t NumberOf(const std::vector<std::uint8_t>& record) { return ReadI32LE(record.data() + 1); }
std::int32_t CodeOf(std::span<const std::uint8_t> record) { return ReadI32LE(record.data() + kCode + 1); }

// Parameter: the key-list threshold, 0 (a filtered index walk) or 100 (the
// sorted key list serves every filtered set).
class CursorRecNoTest : public ::testing::TestWithParam<std::int32_t> {
 protected:
  // Create runs while the members are still being initialized: it uses Dir and Engine and sets
  // Folder, so those three must be declared above Writer.
  CursorRecNoTest() : Writer(Create()) {
    // 101 is prime, so the 60 codes are distinct, and they run across the append order: records 1,
    // 2 and 3 get 37, 74 and 10.
    for (int i = 1; i <= 60; ++i) Writer.Append("N" + std::to_string(i), (i * 37) % 101);
    // Gaps of deleted slots, so that record numbers and sequence numbers
    // part.
    for (int i = 5; i <= 60; i += 5) Writer.Delete(i);
  }

  TDataTable& Create() {
    // The threshold is set before Start, while the engine is not yet running.
    Engine.SetTableFilterIndexThreshhold(GetParam());
    Engine.Start("tarn.lck");
    TDataDirectory& folder = Engine.CreateSession().OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    Folder = &folder;
    TDataTable& created = folder.CreateTable("t", MakeTableWriter(testing::CursorTable()), false);
    folder.CloseTable(created, false, false, false, false);
    return folder.OpenTable("t", "", true, false, false, false, false, false);
  }

  TDataCursor& Open(const std::string& index) {
    // Replacing the cursor destroys the previous one, so a reference returned by an earlier Open
    // must not be used after this.
    Cursor = std::make_unique<TDataCursor>(*Folder);
    Cursor->SetTableName("T");
    // "natural" is not an index name but this helper's word for the open option; any other string
    // goes to SetIndexName.
    Cursor->Open({.NaturalOrderOnOpen = index == "natural"});
    if (index != "natural") Cursor->SetIndexName(index);
    return *Cursor;
  }

  // The record numbers in the cursor's order, each checked against the
  // sequence number the cursor gives it.
  std::vector<std::int32_t> WalkCheckingRecNo() {
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    std::vector<std::int32_t> numbers;
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == 0) {
      numbers.push_back(NumberOf(record));
      // The size is taken after the push, so numbering starts at 1 for the first record.
      EXPECT_EQ(Cursor->GetRecNo(), static_cast<std::int32_t>(numbers.size())) << "record " << numbers.back();
    }
    return numbers;
  }

  // SetToRecNo reaches every walked record by its sequence number, and a
  // number outside 1 .. count leaves the cursor where it stands.
  void CheckSetToRecNo(const std::vector<std::int32_t>& order) {
    // Needs an order of at least three records, since it stands on the second and then steps to
    // the third. A failed ASSERT leaves only this helper, not the test that called it.
    const auto count = static_cast<std::int32_t>(order.size());
    ASSERT_EQ(Cursor->GetRecordCount(), count);
    for (std::int32_t n = count; n >= 1; --n) {
      ASSERT_TRUE(Cursor->SetToRecNo(n)) << n;
      EXPECT_EQ(Cursor->GetRecordNumber(), order[static_cast<std::size_t>(n - 1)]) << n;
      EXPECT_EQ(Cursor->GetRecNo(), n);
    }
    // Stands on a known record, so that a refused number that still moved the cursor would show.
    ASSERT_TRUE(Cursor->SetToRecNo(2));
    for (std::int32_t missing : {0, -1, count + 1}) {
      EXPECT_FALSE(Cursor->SetToRecNo(missing)) << missing;
      EXPECT_EQ(Cursor->GetRecordNumber(), order[1]) << "a missing number does not move";
      EXPECT_EQ(Cursor->GetRecNo(), 2);
    }
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0) << "the walk goes on from the record reached";
    EXPECT_EQ(NumberOf(record), order[2]);
  }

  // Members are destroyed in reverse order: the cursor goes before the engine it works on, and the
  // folder on disk goes last.
  TempDir Dir;
  TDataEngine Engine;
  TDataDirectory* Folder = nullptr;
  TCursorTableWriter Writer;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_P(CursorRecNoTest, NumbersEveryOrder) {
  for (const std::string index : {"", "natural", "ByCode"}) {
    SCOPED_TRACE("index '" + index + "'");
    Open(index);
    const std::vector<std::int32_t> order = WalkCheckingRecNo();
    // 60 appended less the 12 multiples of 5 deleted.
    ASSERT_EQ(order.size(), 48u);
    CheckSetToRecNo(order);
  }
}

TEST_P(CursorRecNoTest, NumbersWithinFilter) {
  for (const std::string index : {"", "natural", "ByCode"}) {
    SCOPED_TRACE("index '" + index + "'");
    TDataCursor& cursor = Open(index);
    TFilter& evenCodes = cursor.AddFilter({.Callback = [](void*, std::uint16_t size, const std::uint8_t* record,
                                                          std::int32_t) {
      return CodeOf({record, size}) % 2 == 0;
    }});
    cursor.ActivateFilter(&evenCodes);
    const std::vector<std::int32_t> order = WalkCheckingRecNo();
    ASSERT_FALSE(order.empty());
    // The filter must hide some records and keep others: code 74 of record 2 passes, code 37 of
    // record 1 does not.
    ASSERT_LT(order.size(), 48u);
    CheckSetToRecNo(order);
  }
}

TEST_P(CursorRecNoTest, NumbersWithinRangeAndFilter) {
  TDataCursor& cursor = Open("ByCode");
  std::vector<std::uint8_t> low(cursor.GetRecordSize()), high(cursor.GetRecordSize());
  // The byte at kCode precedes the value, which starts one byte further on.
  low[kCode] = high[kCode] = 1;
  // Both bounds are codes in the table: record 6 has 222 % 101 = 20, record 21 has 777 % 101 = 70.
  WriteI32LE(low.data() + kCode + 1, 20);
  WriteI32LE(high.data() + kCode + 1, 70);
  cursor.SetRange({.Start = {.Record = low.data()}, .End = {.Record = high.data()}});
  const std::vector<std::int32_t> ranged = WalkCheckingRecNo();
  CheckSetToRecNo(ranged);

  // Comparing with 1 finds every odd code only because no code is negative; in C++ -7 % 2 is -1.
  TFilter& odd = cursor.AddFilter({.Callback = [](void*, std::uint16_t size, const std::uint8_t* record,
                                                  std::int32_t) { return CodeOf({record, size}) % 2 == 1; }});
  cursor.ActivateFilter(&odd);
  const std::vector<std::int32_t> both = WalkCheckingRecNo();
  ASSERT_FALSE(both.empty());
  // Strictly fewer, as record 6 with code 20 lies in the range but fails the filter.
  ASSERT_LT(both.size(), ranged.size());
  CheckSetToRecNo(both);
}

TEST_P(CursorRecNoTest, EmptyViewHasNoNumbers) {
  TDataCursor& cursor = Open("ByCode");
  TFilter& none = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t) {
    return false;
  }});
  cursor.ActivateFilter(&none);
  // 0 can stand for no record because numbers start at 1.
  EXPECT_EQ(cursor.GetRecNo(), 0);
  EXPECT_FALSE(cursor.SetToRecNo(1));
  EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());
}

// 100 is above the 48 records left, so no filtered set here can outgrow it.
INSTANTIATE_TEST_SUITE_P(KeyList, CursorRecNoTest, ::testing::Values(0, 100));

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
