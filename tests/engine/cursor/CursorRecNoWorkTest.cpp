// The work behind GetRecNo under filters: a walk that asks the number of
// every record it reaches examines about as many entries (bitmap words in
// natural order) as it walks, and the numbers stay those of the records'
// places in the filtered order, also after another process changed the
// filtered set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::InEngineChild;
using belvane::testing::TempDir;
using testing::kCode;
using testing::TCursorShop;
using testing::TCursorTableWriter;

std::int32_t RecNoWorkCode(std::span<const std::uint8_t> record) { return ReadI32LE(record.data() + kCode + 1); }

bool RecNoWorkEven(void*, std::uint16_t size, const std::uint8_t* record, std::int32_t) {
  return RecNoWorkCode({record, size}) % 2 == 0;
}

// Codes scattered over the record order, so that the ByCode order and the
// natural order differ.
std::int32_t RecNoWorkCodeOf(int i) { return (i * 7919) % 100'003; }

// An engine whose filtered sets are never served by a sorted key list, and
// the folder of the test table.
struct TRecNoWorkShop {
  explicit TRecNoWorkShop(const std::string& path) {
    engine.SetTableFilterIndexThreshhold(0);
    engine.Start("tarn.lck");
    folder = &engine.CreateSession().OpenDataDirectory("Shop", path, false, false);
  }
  TDataTable& Create() {
    TDataTable& created = folder->CreateTable("t", MakeTableWriter(testing::CursorTable()), false);
    folder->CloseTable(created, false, false, false, false);
    return folder->OpenTable("t", "", true, false, false, false, false, false);
  }

  TDataEngine engine;
  TDataDirectory* folder = nullptr;
};

// A table of rows records with an even-code filter over a cursor in order
// index ("natural" or an index name); no sorted key list serves the
// filtered set, so numbering walks the index.
class CursorRecNoWorkTest : public ::testing::Test {
 protected:
  // The table in folder name below the scratch folder.
  void Make(const std::string& name, int rows) {
    Path = (Dir.Path() / name).string();
    std::filesystem::create_directories(Path);
    Cursor.reset();
    Shop.reset();
    Shop = std::make_unique<TRecNoWorkShop>(Path);
    TCursorTableWriter writer(Shop->Create());
    for (int i = 1; i <= rows; ++i) writer.Append("N", RecNoWorkCodeOf(i));
  }

  TDataCursor& Open(const std::string& index) {
    Cursor = std::make_unique<TDataCursor>(*Shop->folder);
    Cursor->SetTableName("T");
    Cursor->Open({.NaturalOrderOnOpen = index == "natural"});
    if (index != "natural") Cursor->SetIndexName(index);
    TFilter& even = Cursor->AddFilter({.Callback = RecNoWorkEven});
    Cursor->ActivateFilter(&even);
    return *Cursor;
  }

  // Walks the first count records (all when count is 0), checking each
  // one's number against its place in the walk; the work GetRecNo did.
  std::int64_t WalkAndNumber(int count) {
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    const std::int64_t before = Cursor->GetRecNoExaminedCount();
    int walked = 0;
    while ((count == 0 || walked < count) && Cursor->GetNextRecord(record.data()) == ReadOK) {
      ++walked;
      EXPECT_EQ(Cursor->GetRecNo(), walked);
    }
    EXPECT_TRUE(count == 0 || walked == count);
    return Cursor->GetRecNoExaminedCount() - before;
  }

  TempDir Dir;
  std::string Path;
  std::unique_ptr<TRecNoWorkShop> Shop;
  std::unique_ptr<TDataCursor> Cursor;
};

// Counted from the start for each record, walking twice the rows examined
// four times the entries; counted on from the last number, twice; carried
// by the steps of an index walk, not at all.
TEST_F(CursorRecNoWorkTest, WalkExaminesInProportionToTheRowsWalked) {
  Make("walk", 8'000);
  for (const std::string index : {"natural", "ByCode"}) {
    SCOPED_TRACE(index);
    Open(index);
    const std::int64_t shortWalk = WalkAndNumber(1'000);
    const std::int64_t longWalk = WalkAndNumber(2'000);
    if (index == "natural") {
      ASSERT_GT(shortWalk, 0);
      const double ratio = static_cast<double>(longWalk) / static_cast<double>(shortWalk);
      EXPECT_GT(ratio, 1.6);
      EXPECT_LT(ratio, 2.5);
      // Every record walked is one step from the last one numbered: one or
      // two bitmap words each.
      EXPECT_LT(longWalk, 2'000 * 4);
    } else {
      // In an index the step that reaches a record carries the number on
      // from the one it left: nothing is counted past the walk's start.
      EXPECT_LE(shortWalk, 2);
      EXPECT_LE(longWalk, 2);
    }
  }
}

// A walk that runs off the end turns back over the records after the last
// one that passes: they are hidden already, so the set stays as it was and
// the number at the end is carried on from the last record, not counted
// again from the start of the index.
TEST_F(CursorRecNoWorkTest, TheEndOfAWalkIsNumberedWithoutACountFromTheStart) {
  Make("end", 8'000);
  {
    // Odd codes above every other: the last records in both orders fail.
    TDataCursor writer(*Shop->folder);
    writer.SetTableName("T");
    writer.Open({.NaturalOrderOnOpen = true});
    std::vector<std::uint8_t> image(writer.GetRecordSize(), 0);
    image[kCode] = 1;
    for (const std::int32_t code : {200'001, 200'003, 200'005}) {
      WriteI32LE(image.data() + kCode + 1, code);
      writer.AppendRecord(image.data());
    }
  }
  int even = 0;
  for (int i = 1; i <= 8'000; ++i) even += RecNoWorkCodeOf(i) % 2 == 0 ? 1 : 0;
  for (const std::string index : {"natural", "ByCode"}) {
    SCOPED_TRACE(index);
    TDataCursor& cursor = Open(index);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    // Numbered at every record, as the dataset numbers the rows it reads.
    int walked = 0;
    while (cursor.GetNextRecord(record.data()) == ReadOK) ASSERT_EQ(cursor.GetRecNo(), ++walked);
    ASSERT_EQ(walked, even);
    const std::int64_t before = cursor.GetRecNoExaminedCount();
    EXPECT_EQ(cursor.GetRecNo(), even);
    EXPECT_LT(cursor.GetRecNoExaminedCount() - before, 16);
    EXPECT_EQ(cursor.GetRecordCount(), even);
  }
}

// Numbers asked out of order (backwards, jumps) are those of the records'
// places: counted from the anchor both ways, or from the start when that
// is nearer.
TEST_F(CursorRecNoWorkTest, NumbersAskedInAnyOrderAreTheRecordsPlaces) {
  Make("jumps", 600);
  for (const std::string index : {"natural", "ByCode"}) {
    SCOPED_TRACE(index);
    TDataCursor& cursor = Open(index);
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) order.push_back(cursor.GetRecordNumber());
    const auto count = static_cast<std::int32_t>(order.size());
    ASSERT_GT(count, 250);
    for (const std::int32_t n : {count, count - 1, count / 2, 2, 1, 3, count - 50, count - 49, 100, 40, 41, 39, count}) {
      ASSERT_TRUE(cursor.SetToRecNo(n)) << n;
      ASSERT_EQ(cursor.GetRecordNumber(), order[static_cast<std::size_t>(n - 1)]) << n;
      EXPECT_EQ(cursor.GetRecNo(), n);
    }
    for (std::int32_t n = count - 1; n >= 1; --n) {
      ASSERT_EQ(cursor.GetPriorRecord(record.data()), ReadOK) << n;
      EXPECT_EQ(cursor.GetRecNo(), n);
    }
    EXPECT_NE(cursor.GetPriorRecord(record.data()), ReadOK);
    // Moves of several records over hidden ones both ways, each number
    // asked where the move ends and where the next one starts.
    ASSERT_TRUE(cursor.SetToRecNo(10));
    std::int32_t at = 10;
    for (const std::int32_t by : {3, -2, 7, 1, -9, 25, -1, -30, 4}) {
      cursor.MoveBy(by);
      at += by;
      ASSERT_EQ(cursor.GetRecordNumber(), order[static_cast<std::size_t>(at - 1)]) << by;
      EXPECT_EQ(cursor.GetRecNo(), at) << by;
    }
    // Moves between numbers asked: the count still reaches the place.
    cursor.MoveBy(5);
    cursor.MoveBy(-2);
    cursor.MoveBy(6);
    at += 9;
    ASSERT_EQ(cursor.GetRecordNumber(), order[static_cast<std::size_t>(at - 1)]);
    EXPECT_EQ(cursor.GetRecNo(), at);
  }
}

// Another process adds even-coded records before and after the place the
// walk has reached and deletes some it walked: the walk goes on with the
// numbers of the changed set, which a model of the records gives.
TEST_F(CursorRecNoWorkTest, NumbersFollowAnotherProcessesChange) {
  for (const std::string index : {"natural", "ByCode"}) {
    SCOPED_TRACE(index);
    Make(index, 400);
    TDataCursor& cursor = Open(index);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    std::vector<std::pair<std::int32_t, std::int32_t>> walked;  // code, record number
    for (int n = 1; n <= 60; ++n) {
      ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
      ASSERT_EQ(cursor.GetRecNo(), n);
      walked.emplace_back(RecNoWorkCode(record), cursor.GetRecordNumber());
    }
    // Three records added before the walk's place in code order, two after
    // it; two it walked deleted.
    const std::vector<std::int32_t> gone = {walked[3].second, walked[30].second};
    const int code = InEngineChild([&] {
      TCursorShop other(Path);
      TDataCursor writer(*other.folder);
      writer.SetTableName("T");
      writer.Open({.NaturalOrderOnOpen = true});
      std::vector<std::uint8_t> image(writer.GetRecordSize(), 0);
      image[kCode] = 1;
      // Low codes land before the walk's place in code order; in natural
      // order they take the deleted slots or go to the end.
      for (const std::int32_t added : {2, 4, 6, 100'000, 100'002}) {
        WriteI32LE(image.data() + kCode + 1, added);
        writer.AppendRecord(image.data());
      }
      std::vector<std::uint8_t> row(writer.GetRecordSize());
      int deleted = 0;
      writer.SetToBegin();
      while (writer.GetNextRecord(row.data()) == ReadOK) {
        if (std::find(gone.begin(), gone.end(), writer.GetRecordNumber()) == gone.end()) continue;
        writer.DeleteRecord(row.data());
        ++deleted;
      }
      return deleted == 2 ? 0 : 1;
    });
    ASSERT_EQ(code, 0);

    // The model: the even-coded records in the cursor's order, read by a
    // cursor of their own without filters. It reads under the read lock
    // (strict change detection): the walk above read records ahead into the
    // cache, and a reader that only looks on a miss would find the table as
    // it was before the other process's change.
    std::vector<std::int32_t> model;
    {
      Shop->folder->Session.SetStrictChangeDetection(true);
      TDataCursor reader(*Shop->folder);
      reader.SetTableName("T");
      reader.Open({.NaturalOrderOnOpen = index == "natural"});
      if (index != "natural") reader.SetIndexName(index);
      std::vector<std::uint8_t> row(reader.GetRecordSize());
      while (reader.GetNextRecord(row.data()) == ReadOK) {
        if (RecNoWorkCode(row) % 2 == 0) model.push_back(reader.GetRecordNumber());
      }
      Shop->folder->Session.SetStrictChangeDetection(false);
    }
    int rest = 0;
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      ++rest;
      const auto place = std::find(model.begin(), model.end(), cursor.GetRecordNumber());
      ASSERT_NE(place, model.end());
      EXPECT_EQ(cursor.GetRecNo(), place - model.begin() + 1) << "record " << cursor.GetRecordNumber();
    }
    EXPECT_GT(rest, 100);
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(model.size()));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
