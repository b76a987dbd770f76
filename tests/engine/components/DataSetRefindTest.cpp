// The engine dataset's Next and Prior after another dataset of the session,
// or another process, deleted the record it shows: they give that record's
// neighbours, whether the cursor still stood on the record or the dataset
// puts it back there through the record's bookmark.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/Field.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::MakeField;
using testing::MakeIndex;
using testing::TTestDataSet;

// How the record the dataset shows goes away, and how the dataset's cursor
// stands when it does.
struct TRefindCase {
  std::string Name;
  // Names deleted.
  std::vector<std::string> Deleted;
  // The other party is another process.
  bool OtherProcess = false;
  // The dataset's cursor was moved to another record meanwhile, as a
  // bookmark check moves it: the dataset puts it back by the bookmark.
  bool CursorMoved = false;
  // Refresh before stepping.
  bool Refresh = false;
  bool Forwards = true;
  // The names shown from there to the end.
  std::vector<std::string> Names;
};

void PrintTo(const TRefindCase& c, std::ostream* out) { *out << c.Name; }

std::string NameOf(const TDataCursor& cursor, const std::vector<std::uint8_t>& record) {
  std::vector<std::uint8_t> text(21, 0);
  cursor.GetFieldValue(1, record, text.data());
  return reinterpret_cast<const char*>(text.data());
}

class DataSetRefindTest : public testing::EngineDataSetFixture, public ::testing::WithParamInterface<TRefindCase> {
 protected:
  // The customer table (Name String(20), ByName), rows N1 .. N9.
  TDataDirectory& StartWithNine() {
    CreateTable("customer", {MakeField(0, "Name", dt::String, 20, 0)}, {MakeIndex("ByName", {1}, false)});
    WithDirectory([&](TDataDirectory& directory) {
      TDataCursor cursor(directory);
      cursor.SetTableName("customer");
      cursor.Open();
      for (int i = 1; i <= 9; ++i) {
        std::vector<std::uint8_t> record(cursor.GetRecordSize());
        cursor.InitRecord(record);
        const std::string name = "N" + std::to_string(i);
        std::vector<std::uint8_t> text(21, 0);
        std::copy(name.begin(), name.end(), text.begin());
        cursor.SetFieldValue(1, record, false, false, text.data());
        cursor.AppendRecord(record.data());
      }
    });
    StartEngine();
    return OpenFolder();
  }

  // Deletes the rows of the given names through a cursor on folder.
  static void DeleteNames(TDataDirectory& folder, const std::vector<std::string>& names) {
    TDataCursor cursor(folder);
    cursor.SetTableName("customer");
    cursor.Open();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    for (const std::string& name : names) {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == ReadOK && NameOf(cursor, record) != name) {
      }
      if (cursor.AtEOF()) throw std::runtime_error(name + " not found");
      cursor.DeleteRecord(record.data());
    }
  }

  static std::vector<std::string> ReadOn(TTestDataSet& dataSet, bool forwards) {
    std::vector<std::string> names;
    for (;;) {
      if (forwards) dataSet.Next(); else dataSet.Prior();
      if (forwards ? dataSet.GetEof() : dataSet.GetBof()) return names;
      names.push_back(dataSet.FieldByName("Name")->GetAsString());
      if (names.size() > 9) return names;
    }
  }
};

TEST_P(DataSetRefindTest, NextAndPriorGiveTheNeighboursOfADeletedRecord) {
  const TRefindCase& c = GetParam();
  TDataDirectory& folder = StartWithNine();
  if (c.OtherProcess) folder.Session.SetStrictChangeDetection(true);
  TTestDataSet& customers = NewDataSet(folder, "customer", "ByName");
  customers.Open();
  while (customers.FieldByName("Name")->GetAsString() != "N5") customers.Next();
  if (c.CursorMoved) {
    // Checking a bookmark moves the cursor; the window stays on N5.
    TTestDataSet& other = NewDataSet(folder, "customer", "ByName");
    other.Open();
    other.Last();
    ASSERT_TRUE(customers.BookmarkValid(other.GetBookmark()));
    ASSERT_EQ(customers.FieldByName("Name")->GetAsString(), "N5");
  }
  if (c.OtherProcess) {
    const std::string path = FolderPath();
    ASSERT_EQ(belvane::testing::InEngineChild([&] {
                TDataEngine engine;
                engine.Start("tarn.lck");
                DeleteNames(engine.CreateSession().OpenDataDirectory("Other", path, false, false), c.Deleted);
                return 0;
              }),
              0);
  } else {
    DeleteNames(folder, c.Deleted);
  }
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "N5") << "the window still shows the record";
  if (c.Refresh) {
    customers.Refresh();
    EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "N6");
  }
  EXPECT_EQ(ReadOn(customers, c.Forwards), c.Names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSetRefindTest,
    ::testing::Values(
        TRefindCase{"deleted", {"N5"}, false, false, false, true, {"N6", "N7", "N8", "N9"}},
        TRefindCase{"deleted, backwards", {"N5"}, false, false, false, false, {"N4", "N3", "N2", "N1"}},
        TRefindCase{"deleted with the next", {"N5", "N6"}, false, false, false, true, {"N7", "N8", "N9"}},
        TRefindCase{"deleted, the cursor elsewhere", {"N5"}, false, true, false, true, {"N6", "N7", "N8", "N9"}},
        TRefindCase{
            "deleted, the cursor elsewhere, backwards", {"N5"}, false, true, false, false, {"N4", "N3", "N2", "N1"}},
        TRefindCase{"deleted by another process", {"N5"}, true, false, false, true, {"N6", "N7", "N8", "N9"}},
        TRefindCase{
            "deleted by another process, the cursor elsewhere", {"N5"}, true, true, false, true, {"N6", "N7", "N8", "N9"}},
        // Refresh shows the record after the gap; Next goes on from it.
        TRefindCase{"deleted, refreshed", {"N5"}, false, false, true, true, {"N7", "N8", "N9"}}));

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
