// A filter's records found by a key search (a join probe's equality on an
// indexed column) are those its bitmap gives and those its condition is
// true for, in record order: texts that differ in case under an index that
// heeds it and one that ignores it, NULL keys, values the column cannot
// hold, non-unique keys whose records were deleted and their slots taken
// again (so that index order and record order differ), and links beside the
// equality that read no column or that no index serves. A condition the key
// cannot answer alone is left to the bitmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tests/engine/cursor/FilterTableSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using namespace tarn::testing;

using TNumbers = std::vector<std::int32_t>;

class FilterProbeTest : public ::testing::Test {
 protected:
  FilterProbeTest()
      : Shop(Dir.Path().string()),
        Stock(*Shop.folder, "stock",
              {IndexOn("ByName", kStockName), IndexOn("ByNameNoCase", kStockName, false, true),
               IndexOn("ByQuantity", kStockQuantity), IndexOn("ByAmountDown", kStockAmount, true),
               IndexOn("ByPrice", kStockPrice)}) {
    const std::vector<std::optional<std::string>> names = {"Smith", "smith", "SMITH", std::nullopt, "Abel", "", "Smith"};
    for (std::int32_t id = 1; id <= 120; ++id) {
      TStockRow row;
      row.Id = id;
      row.Name = names[static_cast<std::size_t>(id) % names.size()];
      if (id % 9 != 0) row.Quantity = id % 5;
      row.Amount = id % 4 - 1;
      row.Price = id % 3 == 0 ? 2.5 : 1.0;
      row.Notes = id % 2 == 0 ? "red wine" : "blue";
      Stock.Append(row);
    }
    // Deleted records, their slots then taken by later rows with the same
    // keys: those come last in every non-unique index (their RecordIDs are
    // the highest) but early in record order.
    for (std::int32_t id = 2; id <= 120; id += 11) Stock.Delete(id);
    for (std::int32_t id = 121; id <= 130; ++id) {
      TStockRow row;
      row.Id = id;
      row.Name = id % 2 == 0 ? "Smith" : "smith";
      row.Quantity = 3;
      row.Amount = 0;
      row.Price = 2.5;
      row.Notes = "red";
      Stock.Append(row);
    }
  }

  // The records the filter's condition is true for, in record order.
  TNumbers Evaluated(TFilter& filter) {
    TNumbers numbers;
    TDataCursor& cursor = *Stock.Cursor;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      if (filter.Test(record, cursor.GetRecordNumber())) numbers.push_back(cursor.GetRecordNumber());
    }
    return numbers;
  }

  TNumbers FromBitmap(TFilter& filter) {
    Stock.Cursor->BuildDetachedFilter(filter);
    TNumbers numbers;
    std::int32_t number = 0;
    while (filter.Records().StepForward(number, 1)) numbers.push_back(number);
    return numbers;
  }

  TempDir Dir;
  TCursorShop Shop;
  TStockTable Stock;
};

TEST_F(FilterProbeTest, AKeySearchFindsTheRecordsOfTheBitmapInRecordOrder) {
  struct TCase {
    std::string Condition;
    bool CaseInsensitive = false;
  };
  const std::vector<TCase> cases = {
      {"Name = 'Smith'"},
      {"Name = 'smith'"},
      {"Name = 'Smith'", true},
      {"UPPER(Name) = UPPER('smith')"},
      {"Name = NULL"},
      {"Name = ''"},
      {"Name = 'Nobody'"},
      {"Quantity = 3"},
      {"3 = Quantity"},
      {"Quantity = NULL"},
      {"Amount = 0"},
      {"Amount = -1"},
      {"Price = 2.5"},
      {"Price = 2.25"},
      {"Name = 'Smith' AND Notes = 'red'"},
      {"Notes <> 'blue' AND Quantity = 3 AND Notes LIKE 'r%'"},
      {"Quantity = 2 AND 1 = 1"},
      {"1 = 0 AND Quantity = 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition + (c.CaseInsensitive ? " (case-insensitive)" : ""));
    TFilter& filter = Stock.AddFilter(c.Condition, false, {.CaseInsensitive = c.CaseInsensitive});
    const TNumbers expected = Evaluated(filter);
    TNumbers probed = {-1};
    ASSERT_TRUE(Stock.Cursor->ProbeDetachedFilter(filter, probed));
    EXPECT_EQ(probed, expected);
    EXPECT_EQ(FromBitmap(filter), expected);
    Stock.Cursor->DropFilter(&filter);
  }
}

TEST_F(FilterProbeTest, ConditionsTheKeyCannotAnswerAloneAreLeftToTheBitmap) {
  for (const char* condition : {"Name <> 'Smith'", "Quantity > 2", "Quantity = 3 OR Quantity = 4",
                                "Quantity = 3 AND Amount = 0", "Notes = 'red'", "Name LIKE 'Sm%'",
                                "NOT (Quantity = 3)"}) {
    SCOPED_TRACE(condition);
    TFilter& filter = Stock.AddFilter(condition);
    TNumbers probed = {7};
    EXPECT_FALSE(Stock.Cursor->ProbeDetachedFilter(filter, probed));
    EXPECT_EQ(probed, TNumbers{7}) << "nothing was done";
    EXPECT_EQ(FromBitmap(filter), Evaluated(filter));
    Stock.Cursor->DropFilter(&filter);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
