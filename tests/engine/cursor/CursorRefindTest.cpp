// A cursor whose current record goes away under it (deleted by another
// cursor or process, its key changed, hidden by its filter) finds its place
// again in the gap where the record was: the next step forwards gives the
// record after that gap, the next step backwards the one before it, and no
// record is skipped or given twice. What the cursor reads is checked
// against a model of the table after the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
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

using TBytes = std::vector<std::uint8_t>;

constexpr std::int32_t kRecords = 10;

std::int32_t CodeOf(const TBytes& record) { return ReadI32LE(record.data() + kCode + 1); }

// How cursor A sees the table.
struct TView {
  std::string Name;
  bool Natural = false;
  // Codes 2 .. 9 of ByCode.
  bool Range = false;
  std::string Filter;
  // The filter's records are few enough to be walked through their sorted
  // keys.
  bool KeyList = false;

  bool Shows(std::int32_t code) const {
    if (Range && (code < 2 || code > 9)) return false;
    return Filter.empty() || (code != 3 && code < 40);
  }
};

const char* const kFilter = "Code <> 3 AND Code < 40";

const std::vector<TView> kViews = {
    {"ByCode"},
    {"ByCode, range 2-9", false, true},
    {"ByCode, filter", false, false, kFilter},
    {"ByCode, filter by sorted keys", false, false, kFilter, true},
    {"natural order", true},
    {"natural order, filter", true, false, kFilter},
};

// What another party does to the table while A stands on record Place.
struct TChange {
  std::string Name;
  // A stands on this record: a record number, which in the fresh table is
  // its code too. 0: the first record the view shows, -1: the last.
  std::int32_t Place = 5;
  // Records deleted, by number; 0 stands for the place.
  std::vector<std::int32_t> Deleted;
  // Not 0: the place's Code becomes this.
  std::int32_t NewCode = 0;
};

const std::vector<TChange> kChanges = {
    {"delete the record", 5, {5}},
    {"delete it and the next", 5, {5, 6}},
    {"delete it and the prior", 5, {4, 5}},
    {"move its key past the end", 5, {}, 50},
    {"move its key to the front", 5, {}, -7},
    {"delete the first record", 0, {0}},
    {"delete the last record", -1, {0}},
};

// A record of the model: its slot (record number) and code.
struct TModelRecord {
  std::int32_t Number;
  std::int32_t Code;
};

// The codes A must read from the place on, going forwards (backwards), in
// the table after the change: the records the view shows whose order value
// lies after (before) the place's, in that order.
std::vector<std::int32_t> ExpectedCodes(const TView& view, const TChange& change, std::int32_t place, bool forwards) {
  std::vector<TModelRecord> table;
  for (std::int32_t n = 1; n <= kRecords; ++n) {
    const bool deleted = std::any_of(change.Deleted.begin(), change.Deleted.end(),
                                     [&](std::int32_t d) { return (d == 0 ? place : d) == n; });
    if (deleted) continue;
    const std::int32_t code = n == place && change.NewCode != 0 ? change.NewCode : n;
    if (view.Shows(code)) table.push_back({n, code});
  }
  // Index order is by code, natural order by slot; the place's value in
  // either is its old code, which is its number.
  auto orderOf = [&](const TModelRecord& r) { return view.Natural ? r.Number : r.Code; };
  std::sort(table.begin(), table.end(), [&](const auto& a, const auto& b) { return orderOf(a) < orderOf(b); });
  if (!forwards) std::reverse(table.begin(), table.end());
  std::vector<std::int32_t> codes;
  for (const TModelRecord& r : table) {
    if (forwards ? orderOf(r) > place : orderOf(r) < place) codes.push_back(r.Code);
  }
  return codes;
}

// The place of a change in a view: a record number.
std::int32_t PlaceIn(const TView& view, const TChange& change) {
  if (change.Place > 0) return change.Place;
  std::vector<std::int32_t> shown;
  for (std::int32_t n = 1; n <= kRecords; ++n)
    if (view.Shows(n)) shown.push_back(n);
  return change.Place == 0 ? shown.front() : shown.back();
}

TBytes NumberBookmark(std::int32_t number) {
  TBytes bookmark(4);
  WriteI32LE(bookmark.data(), number);
  return bookmark;
}

// Another party's cursor on the table: deletes and changes records found by
// their numbers.
void ApplyChange(TDataDirectory& folder, const TChange& change, std::int32_t place) {
  TDataCursor other(folder);
  other.SetTableName("T");
  other.Open({.NaturalOrderOnOpen = true});
  TBytes record(other.GetRecordSize());
  auto seize = [&](std::int32_t number, bool lock) {
    if (!other.SetToBookmark(NumberBookmark(number), false)) throw std::runtime_error("record not found");
    if (other.GetCurrentRecord(record.data()) != ReadOK) throw std::runtime_error("record not read");
    if (lock && other.GetCurrentRecord(record.data(), true) != ReadOK) throw std::runtime_error("record not locked");
  };
  for (const std::int32_t number : change.Deleted) {
    seize(number == 0 ? place : number, false);
    other.DeleteRecord(record.data());
  }
  if (change.NewCode != 0) {
    seize(place, true);
    WriteI32LE(record.data() + kCode + 1, change.NewCode);
    other.ModifyRecord(record.data());
  }
}

// A fresh folder holding the table with codes 1 .. records, each record's
// number equal to its code.
class TRefindTable {
 public:
  explicit TRefindTable(std::int32_t records = kRecords) {
    TCursorShop shop(Path());
    testing::TCursorTableWriter writer(shop.Create());
    for (std::int32_t code = 1; code <= records; ++code) writer.Append("R" + std::to_string(code), code);
  }
  std::string Path() const { return FDir.Path().string(); }

 private:
  TempDir FDir;
};

// An engine, a session and the table's folder for cursor A: a view walked
// through sorted keys needs the engine to keep them for any filter, which
// is settled before the engine starts.
struct TViewShop {
  TViewShop(const std::string& path, const TView& view, bool smallCaches = false) {
    if (view.KeyList) engine.SetTableFilterIndexThreshhold(100);
    if (smallCaches) {
      engine.SetMaxTableDataBufferSize(1);
      engine.SetMaxTableDataBufferCount(1);
    }
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

class CursorRefind : public ::testing::Test {
 protected:
  // Opens A on the table as the view shows it.
  static void OpenView(TDataCursor& cursor, const TView& view) {
    cursor.SetTableName("T");
    cursor.Open({.NaturalOrderOnOpen = view.Natural});
    if (!view.Natural) cursor.SetIndexName("ByCode");
    if (view.Range) {
      TBytes low(cursor.GetRecordSize(), 0);
      TBytes high(cursor.GetRecordSize(), 0);
      low[kCode] = 1;
      WriteI32LE(low.data() + kCode + 1, 2);
      high[kCode] = 1;
      WriteI32LE(high.data() + kCode + 1, 9);
      cursor.SetRange({.Start = {.Record = low.data(), .FieldCount = 1}, .End = {.Record = high.data(), .FieldCount = 1}});
    }
    if (!view.Filter.empty()) cursor.ActivateFilter(&cursor.AddFilter({.FilterText = view.Filter}));
    if (view.KeyList) {
      ASSERT_GT(cursor.GetFilterKeyCount(), 0u) << "the sorted keys are walked";
    }
    cursor.SetToBegin();
  }

  // Steps A forwards from the beginning to the record numbered place.
  static void StepTo(TDataCursor& cursor, std::int32_t place) {
    TBytes record(cursor.GetRecordSize());
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      if (cursor.GetRecordNumber() == place) return;
    }
    FAIL() << "record " << place << " not reached";
  }

  // The codes A reads, stepping in one direction to the end.
  static std::vector<std::int32_t> ReadOn(TDataCursor& cursor, bool forwards) {
    std::vector<std::int32_t> codes;
    TBytes record(cursor.GetRecordSize());
    while ((forwards ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) == ReadOK) {
      codes.push_back(CodeOf(record));
      if (codes.size() > kRecords) break;
    }
    return codes;
  }
};

// Every view, change and direction, the change made by another cursor of
// the same session or by another process.
TEST_F(CursorRefind, AStepAfterTheCurrentRecordWentAwayGivesItsNeighbour) {
  for (const bool otherProcess : {false, true}) {
    for (const TView& view : kViews) {
      // Another process is tried in the views that find the place
      // differently: by key, by record number, and through filter bitmaps.
      if (otherProcess && (view.Range || view.KeyList || (view.Natural && !view.Filter.empty()))) continue;
      for (const TChange& change : kChanges) {
        for (const bool forwards : {true, false}) {
          SCOPED_TRACE(view.Name + "; " + change.Name + "; " + (forwards ? "forwards" : "backwards") + "; by " +
                       (otherProcess ? "another process" : "another cursor"));
          const TRefindTable table;
          TViewShop shop(table.Path(), view);
          // Another process's writes show at the next read only with strict
          // change detection; another cursor's through the table's counters.
          shop.session->SetStrictChangeDetection(otherProcess);
          TDataCursor cursor(*shop.folder);
          OpenView(cursor, view);
          const std::int32_t place = PlaceIn(view, change);
          StepTo(cursor, place);
          if (otherProcess) {
            ASSERT_EQ(InEngineChild([&] {
                        TCursorShop other(table.Path());
                        ApplyChange(*other.folder, change, place);
                        return 0;
                      }),
                      0);
          } else {
            ApplyChange(*shop.folder, change, place);
          }
          EXPECT_EQ(ReadOn(cursor, forwards), ExpectedCodes(view, change, place, forwards));
        }
      }
    }
  }
}

// Reading the record beside the gap stands the cursor on it: the step
// after that leaves it, as after any read of the current record.
TEST_F(CursorRefind, TheRecordReadAfterTheGapIsTheCurrentOne) {
  for (const TView& view : {kViews[0], kViews[4]}) {
    SCOPED_TRACE(view.Name);
    const TRefindTable table;
    TViewShop shop(table.Path(), view);
    TDataCursor cursor(*shop.folder);
    OpenView(cursor, view);
    StepTo(cursor, 5);
    ApplyChange(*shop.folder, kChanges[0], 5);
    TBytes record(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
    EXPECT_EQ(CodeOf(record), 6);
    EXPECT_EQ(ReadOn(cursor, true), (std::vector<std::int32_t>{7, 8, 9, 10}));
  }
}

// A cursor's own delete moves it onto the next record: that record is
// current, and the next step gives the one after it.
TEST_F(CursorRefind, AnOwnDeleteStandsOnTheNextRecord) {
  for (const TView& view : {kViews[0], kViews[2], kViews[4]}) {
    for (const bool readFirst : {false, true}) {
      SCOPED_TRACE(view.Name + (readFirst ? ", the current record read" : ""));
      const TRefindTable table;
      TViewShop shop(table.Path(), view);
      TDataCursor cursor(*shop.folder);
      OpenView(cursor, view);
      StepTo(cursor, 5);
      TBytes record(cursor.GetRecordSize());
      ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
      cursor.DeleteRecord(record.data());
      if (readFirst) {
        ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
        EXPECT_EQ(CodeOf(record), 6);
      }
      EXPECT_EQ(ReadOn(cursor, true), (std::vector<std::int32_t>{7, 8, 9, 10}));
    }
  }
}

// A cursor in a gap that appends a record of its own stands on the new
// record, not in the gap it was in: the next step leaves the new record.
TEST_F(CursorRefind, AnOwnAppendFromAGapStandsOnTheNewRecord) {
  struct TCase {
    const TView& View;
    bool Forwards;
    std::vector<std::int32_t> Codes;
  };
  // In natural order the new record takes the slot record 5 left.
  const std::vector<TCase> cases = {
      {kViews[0], true, {}},
      {kViews[0], false, {10, 9, 8, 7, 6, 4, 3, 2, 1}},
      {kViews[4], true, {6, 7, 8, 9, 10}},
      {kViews[4], false, {4, 3, 2, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.View.Name + (c.Forwards ? ", forwards" : ", backwards"));
    const TRefindTable table;
    TViewShop shop(table.Path(), c.View);
    TDataCursor cursor(*shop.folder);
    OpenView(cursor, c.View);
    StepTo(cursor, 5);
    ApplyChange(*shop.folder, kChanges[0], 5);
    TBytes image(cursor.GetRecordSize(), 0);
    image[kCode] = 1;
    WriteI32LE(image.data() + kCode + 1, 11);
    cursor.AppendRecord(image.data());
    // What the cursor holds, without a read (which would settle it on its
    // record anyway).
    const std::span<const std::uint8_t> held = cursor.GetCurrentRecordData();
    ASSERT_EQ(CodeOf(TBytes(held.begin(), held.end())), 11);
    EXPECT_EQ(ReadOn(cursor, c.Forwards), c.Codes);
  }
}

// A bookmark of a record deleted since leaves the cursor in the gap where
// the record was; the steps from there give its neighbours.
TEST_F(CursorRefind, ABookmarkOfADeletedRecordLeavesTheCursorInItsGap) {
  for (const TView& view : {kViews[0], kViews[2], kViews[4], kViews[5]}) {
    for (const std::int32_t place : {1, 5, 10}) {
      for (const bool forwards : {true, false}) {
        SCOPED_TRACE(view.Name + "; record " + std::to_string(place) + (forwards ? " forwards" : " backwards"));
        const TRefindTable table;
        TViewShop shop(table.Path(), view);
        TDataCursor cursor(*shop.folder);
        OpenView(cursor, view);
        StepTo(cursor, place);
        const TBytes bookmark = cursor.GetBookmark();
        cursor.SetToEnd();
        const TChange change{"", place, {0}};
        ApplyChange(*shop.folder, change, place);
        EXPECT_FALSE(cursor.SetToBookmark(bookmark, false));
        EXPECT_EQ(ReadOn(cursor, forwards), ExpectedCodes(view, change, place, forwards));
      }
    }
  }
}

// Without strict change detection another process's delete shows only when
// a record must be read from the file: the step under way that meets it
// goes on from the gap, in its own direction.
TEST_F(CursorRefind, AStepThatMeetsAnotherProcessesDeleteGoesOnFromTheGap) {
  constexpr std::int32_t kMany = 60;
  for (const bool natural : {false, true}) {
    for (const bool forwards : {true, false}) {
      SCOPED_TRACE(std::string(natural ? "natural order" : "ByCode") + (forwards ? ", forwards" : ", backwards"));
      const TRefindTable table(kMany);
      const TView& view = natural ? kViews[4] : kViews[0];
      TViewShop shop(table.Path(), view, true);
      TDataCursor cursor(*shop.folder);
      OpenView(cursor, view);
      StepTo(cursor, forwards ? 5 : 7);
      {
        // Another cursor reads the far records: the near ones leave the
        // table's cache, and the step below reads its record from the file.
        TDataCursor reader(*shop.folder);
        reader.SetTableName("T");
        reader.Open({.NaturalOrderOnOpen = true});
        ASSERT_TRUE(reader.SetToBookmark(NumberBookmark(20), false));
        TBytes record(reader.GetRecordSize());
        while (reader.GetNextRecord(record.data()) == ReadOK) {
        }
      }
      ASSERT_EQ(InEngineChild([&] {
                  TCursorShop other(table.Path());
                  ApplyChange(*other.folder, {"", 6, {6}}, 6);
                  return 0;
                }),
                0);
      TBytes record(cursor.GetRecordSize());
      ASSERT_EQ(forwards ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data()), ReadOK);
      EXPECT_EQ(CodeOf(record), forwards ? 7 : 5);
      ASSERT_EQ(forwards ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data()), ReadOK);
      EXPECT_EQ(CodeOf(record), forwards ? 8 : 4);
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
