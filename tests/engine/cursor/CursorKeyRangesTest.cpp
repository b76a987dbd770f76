// Key ranges of the active index: prefix ranges, ranges at the ends of a
// field's values, descending fields, NULL keys, lists and BETWEEN, the
// collation order of a locale, and the choice of the index for a column.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/CharClasses.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/FilterTableSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using namespace tarn::testing;
using TIds = std::set<std::int32_t>;

// Each test makes a table through Table, appends records under known Ids and gives it filter
// conditions as text. Select answers through the indexes and can report how many records it read,
// while Evaluate tests the condition on the records themselves. Comparing the two, usually along
// with Ids written out by hand, catches a range that starts or ends one key off.
class CursorKeyRangesTest : public ::testing::Test {
 protected:
  CursorKeyRangesTest() : Shop(Dir.Path().string()) {}

  TStockTable& Table(const std::vector<TIndexDescriptor>& indexes, TLocaleId locale = 0) {
    // The name takes the count before the push, so the first table is t0 and the next t1. Holding
    // each table by pointer keeps the returned reference valid when a later call makes the vector
    // grow.
    Tables.push_back(std::make_unique<TStockTable>(*Shop.folder, "t" + std::to_string(Tables.size()), indexes, locale));
    return *Tables.back();
  }

  // Each case selects its records through the index without reading one,
  // as evaluating the condition on every record does.
  struct TCase {
    std::string Text;
    // Ids as given to Append, not record numbers: a record appended eighth with Id 20 is expected
    // as 20. An empty set means that the condition selects nothing.
    TIds Ids;
  };
  void ExpectServed(TStockTable& table, const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Text);
      // Starts at -1, so the check for 0 also fails if Select never sets the count.
      std::int64_t reads = -1;
      EXPECT_EQ(table.Select(c.Text, &reads), c.Ids);
      EXPECT_EQ(reads, 0);
      EXPECT_EQ(table.Evaluate(c.Text), c.Ids);
    }
  }

  // Must stay ahead of Shop, whose constructor takes this path. Members are destroyed in reverse
  // order, so the tables go first, then the shop, and the directory last.
  TempDir Dir;
  testing::TCursorShop Shop;
  std::vector<std::unique_ptr<TStockTable>> Tables;
};

TEST_F(CursorKeyRangesTest, APrefixTakesExactlyTheKeysBeginningWithIt) {
  TStockTable& table = Table({IndexOn("ByName", kStockName)});
  // Ids follow the list from 1. "Smh\xFF" (7) and "Smj" (5) lie on either side of the Smi range
  // and show a bound that reaches too far. "Sm" (4) is shorter than the prefix, and "smith" (6)
  // differs in letter case.
  const std::vector<std::string> names = {"Smith", "Smi", "Smithers", "Sm", "Smj", "smith", "Smh\xFF", "Sma"};
  for (std::size_t i = 0; i < names.size(); ++i) table.Append({.Id = static_cast<std::int32_t>(i + 1), .Name = names[i]});
  ExpectServed(table, {{"Name = 'Smi*'", {1, 2, 3}},
                       {"Name LIKE 'Smi%'", {1, 2, 3}},
                       {"Name = 'Smithers*'", {3}},
                       {"Name = 'Smh*'", {7}}});
  // The complement reads the records outside the prefix to drop deleted ones.
  EXPECT_EQ(table.Select("Name <> 'Smi*'"), (TIds{4, 5, 6, 7, 8}));
}

TEST_F(CursorKeyRangesTest, RangesStopAtTheEndsOfAFieldsValues) {
  // The two indexes run in opposite directions, so the same condition meets opposite ends of the
  // tree: the largest Quantity is the last value in its index, the largest Amount the first in its
  // own.
  TStockTable& table = Table({IndexOn("ByQuantity", kStockQuantity), IndexOn("ByAmountDown", kStockAmount, true)});
  table.Append({.Id = 1, .Quantity = INT_MAX, .Amount = INT_MAX});
  table.Append({.Id = 2, .Quantity = INT_MIN, .Amount = INT_MIN});
  table.Append({.Id = 3, .Quantity = 0, .Amount = 0});
  // Quantity and Amount are left NULL here. That is why Id 4 turns up in each <> and NOT IN result
  // but in none of the orderings.
  table.Append({.Id = 4});
  ExpectServed(table, {
                          // Nothing lies above the largest value: no wrap round to the smallest.
                          {"Quantity > 2147483647", {}},
                          {"Quantity >= 2147483647", {1}},
                          {"Quantity < -2147483648", {}},
                          {"Amount > 2147483647", {}},
                          {"Amount < -2147483648", {}},
                          // NULL differs from both ends.
                          {"Quantity <> 2147483647", {2, 3, 4}},
                          {"Quantity <> -2147483648", {1, 3, 4}},
                          {"Amount <> 2147483647", {2, 3, 4}},
                          {"Amount <> -2147483648", {1, 3, 4}},
                          {"Amount NOT IN (-2147483648, 2147483647)", {3, 4}},
                      });
}

TEST_F(CursorKeyRangesTest, ADescendingIndexServesOrderingsByTheValues) {
  TStockTable& table = Table({IndexOn("ByAmountDown", kStockAmount, true), IndexOn("ByNameDown", kStockName, true)});
  const std::vector<std::int32_t> amounts = {3, 9, 5, 1, 7};
  // Gives Ids 1 to 5 the amounts 3, 9, 5, 1, 7 and the names d, j, f, b, h. Name < 'f' therefore
  // picks d (1) and b (4), the same records as Amount < 5, plus the NULL name of Id 6.
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    table.Append({.Id = static_cast<std::int32_t>(i + 1), .Name = std::string(1, static_cast<char>('a' + amounts[i])),
                  .Amount = amounts[i]});
  }
  // NULL in both fields: Amount < 5 leaves it out, whereas NOT BETWEEN and Name < 'f' take it in.
  table.Append({.Id = 6});
  ExpectServed(table, {{"Amount < 5", {1, 4}},
                       {"Amount <= 5", {1, 3, 4}},
                       {"Amount > 5", {2, 5}},
                       {"Amount BETWEEN 3 AND 7", {1, 3, 5}},
                       {"Amount NOT BETWEEN 3 AND 7", {2, 4, 6}},
                       {"Name < 'f'", {1, 4, 6}},
                       {"Name >= 'f'", {2, 3, 5}}});
}

TEST_F(CursorKeyRangesTest, NullKeysStayOutOfNumberRangesAndInTextRanges) {
  TStockTable& table = Table({IndexOn("ByQuantity", kStockQuantity), IndexOn("ByName", kStockName)});
  table.Append({.Id = 1, .Name = "k", .Quantity = 1});
  table.Append({.Id = 2, .Name = "", .Quantity = 9});
  table.Append({.Id = 3});
  ExpectServed(table, {{"Quantity < 5", {1}},
                       {"Quantity <= 9", {1, 2}},
                       // A text holds NULL and the empty text alike, below every other.
                       {"Name < 'm'", {1, 2, 3}},
                       {"Name <= ''", {2, 3}},
                       {"Quantity > NULL", {}},
                       {"Quantity < NULL", {}},
                       {"Quantity = NULL", {3}},
                       {"Quantity <> NULL", {1, 2}},
                       {"Quantity IN (1, 2, 9)", {1, 2}},
                       {"Quantity NOT IN (1, 2)", {2, 3}}});
  // Nothing orders below the empty text, which NULL counts as.
  for (const std::string text : {"Name < ''", "Name > ''", "Name <> ''", "Name NOT BETWEEN '' AND 'c'", "Name = ''"}) {
    SCOPED_TRACE(text);
    // Only agreement with Evaluate is required here. The read count is not checked, so a condition
    // that has to read records still passes.
    EXPECT_EQ(table.Select(text), table.Evaluate(text));
  }
}

TEST_F(CursorKeyRangesTest, BetweenWithANullBoundIsDecidedRecordByRecord) {
  TStockTable& table = Table({IndexOn("ByQuantity", kStockQuantity), IndexOn("ByName", kStockName)});
  table.Append({.Id = 1, .Name = "b", .Quantity = 1});
  table.Append({.Id = 2, .Name = "k", .Quantity = 5});
  table.Append({.Id = 3});
  for (const std::string text : {"Quantity BETWEEN 1 AND NULL", "Quantity NOT BETWEEN NULL AND 3",
                                 "Quantity BETWEEN NULL AND NULL", "Name NOT BETWEEN NULL AND 'c'",
                                 "Name BETWEEN 'a' AND NULL"}) {
    SCOPED_TRACE(text);
    // Both fields have an index, yet the level must be 0: a NULL bound gives no range that the
    // index could answer alone.
    EXPECT_EQ(table.AddFilter(text).GetLevel(), 0);
    EXPECT_EQ(table.Select(text), table.Evaluate(text));
  }
}

TEST_F(CursorKeyRangesTest, ALocalesCollationOrdersTextRanges) {
  TStockTable& table = Table({IndexOn("ByName", kStockName)}, 0x10407);
  // The literals are split after \xC4 because a hex escape takes in every hex digit that follows,
  // and the b and e of "bel" are hex digits.
  const std::vector<std::string> names = {"abel", "Abel", "\xC4" "bel", "Aebel", "Abend", "Zoo", "\xE4" "x"};
  for (std::size_t i = 0; i < names.size(); ++i) table.Append({.Id = static_cast<std::int32_t>(i + 1), .Name = names[i]});
  for (const std::string text : {"Name > 'Abel'", "Name < 'Abel'", "Name >= 'abel'", "Name <> 'Abel'", "Name = 'Ab*'",
                                 "Name > '\xC4" "bel'", "Name NOT BETWEEN 'Abel' AND 'Abend'"}) {
    SCOPED_TRACE(text);
    std::int64_t reads = -1;
    // The expected set comes from Evaluate, not from a list, so both paths must apply the same
    // collation.
    EXPECT_EQ(table.Select(text, &reads), table.Evaluate(text));
    EXPECT_EQ(reads, 0);
  }
  // The locale's highest text has nothing above it: the range is empty, not
  // a search for a key that never comes.
  const std::string highest(12, static_cast<char>(TCollationTable(0x10407).Highest()));
  // With this record present, >= must find exactly one Id and > none, which tells an excluded
  // bound from a search that finds nothing at all.
  table.Append({.Id = 20, .Name = highest});
  EXPECT_EQ(table.Select("Name > '" + highest + "'"), TIds{});
  EXPECT_EQ(table.Select("Name >= '" + highest + "'"), TIds{20});
}

TEST_F(CursorKeyRangesTest, TheCollationTableStepsOverCharactersThatCollateEqual) {
  for (const TLocaleId locale : {TLocaleId{0}, TLocaleId{0x10407}}) {
    SCOPED_TRACE(locale);
    const TCollationTable table(locale);
    EXPECT_EQ(table.Lowest(), 0);
    for (int c = 0; c < 256; ++c) {
      const auto ch = static_cast<std::uint8_t>(c);
      // Characters below 32 keep the positions below 32 to themselves in both locales, and no
      // other character may fall among them.
      EXPECT_EQ(table.GetPosition(ch) < 32, c < 32) << c;
      if (table.IsHighest(ch)) continue;
      // The next character collates above, and none lies strictly between.
      const std::uint8_t next = table.Next(ch);
      if (c >= 32) {
        EXPECT_LT(CompareCharsByLocale(locale, static_cast<char>(ch), static_cast<char>(next)), 0) << c;
      }
      // Tries every character from 32 to 255 as a possible one in between. The assertion ends the
      // test at the first one found, as a faulty table could otherwise report thousands.
      for (int d = 32; d < 256 && c >= 32; ++d) {
        const char other = static_cast<char>(d);
        const bool between = CompareCharsByLocale(locale, static_cast<char>(ch), other) < 0 &&
                             CompareCharsByLocale(locale, other, static_cast<char>(next)) < 0;
        ASSERT_FALSE(between) << c << " " << d << " " << int{next};
      }
      // Going up and back down need not return the same character. When several collate equal,
      // Prior may give another of them, so an equal comparison is enough.
      EXPECT_EQ(table.Prior(next) == ch || CompareCharsByLocale(locale, static_cast<char>(table.Prior(next)),
                                                               static_cast<char>(ch)) == 0,
                true)
          << c;
    }
    // At either end the step stays in place instead of wrapping round. The result alone does not
    // say that the end was reached, which is why the loop above asks IsHighest first.
    EXPECT_EQ(table.Next(table.Highest()), table.Highest());
    EXPECT_EQ(table.Prior(table.Lowest()), table.Lowest());
  }
}

TEST_F(CursorKeyRangesTest, NoKeyLiesBeyondTheHighestOrBelowTheLowest) {
  TStockTable& table = Table({IndexOn("ByQuantity", kStockQuantity), IndexOn("ByName", kStockName)});
  TDataCursor& cursor = *table.Cursor;
  ASSERT_TRUE(cursor.SelectIndexForField(kStockQuantity, false));
  TKeyBuffer key{};
  cursor.SetHighestKey(key.data());
  // Byte 0 is the flag before the value, 1 for a value that is present; the integer takes bytes 1
  // to 4 and the RecordID suffix follows.
  key[0] = 1;
  TKeyBuffer copy = key;
  EXPECT_FALSE(cursor.NextKey(key.data(), copy.data(), 4, dt::Integer));
  key.fill(0);
  key[0] = 1;
  copy = key;
  EXPECT_FALSE(cursor.PriorKey(key.data(), copy.data(), 4, dt::Integer));
  // Byte 4 is the last and least significant byte of the integer, so the next key only turns this
  // 7 into 8, with no carry into the bytes before it.
  key[4] = 7;
  copy = key;
  ASSERT_TRUE(cursor.NextKey(key.data(), copy.data(), 4, dt::Integer));
  EXPECT_EQ(key[4], 8);
  EXPECT_EQ(cursor.GetKeyByteType(2), dt::Integer);
  EXPECT_EQ(cursor.GetKeyByteType(6), dt::Unknown) << "the RecordID suffix";
}

TEST_F(CursorKeyRangesTest, AnIndexIsChosenByItsFirstFieldAndItsLetterCase) {
  // The index that ignores letter case is listed ahead of ByName. An exact-case request must pass
  // over it, while a request for any case settles on it.
  TStockTable& table = Table({IndexOn("ByNameNoCase", kStockName, false, true), IndexOn("ByName", kStockName),
                              IndexOn("ByQuantityNoCase", kStockQuantity, false, true)});
  TDataCursor& cursor = *table.Cursor;
  struct TCase {
    std::int16_t Field;
    bool CaseInsensitive;
    bool AnyCase;
    std::string Index;
  };
  for (const TCase& c : std::vector<TCase>{{kStockName, false, false, "ByName"},
                                           {kStockName, true, false, "ByNameNoCase"},
                                           {kStockName, false, true, "ByNameNoCase"},
                                           // The letter case of a number is no matter.
                                           {kStockQuantity, false, false, "ByQuantityNoCase"}}) {
    // An assertion, since after a failed choice the name compared next would be that of an index
    // chosen earlier.
    ASSERT_TRUE(cursor.SelectIndexForField(c.Field, c.CaseInsensitive, c.AnyCase));
    EXPECT_EQ(cursor.GetIndexName(), c.Index);
  }
  // The loop leaves ByQuantityNoCase active, so a different index is set first to show that the
  // refused request changes nothing.
  cursor.SetIndexName("ByName");
  EXPECT_FALSE(cursor.SelectIndexForField(kStockAmount, false));
  EXPECT_EQ(cursor.GetIndexName(), "ByName") << "the active index stays when none fits";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
