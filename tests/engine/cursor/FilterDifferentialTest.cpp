// A filter gives the same records whether the table's indexes serve it, no
// index does, or its tree is evaluated on every record: random tables
// (NULLs, texts that differ only in case or accents, wide strings, memos,
// descending and case-insensitive indexes, a text index or none, deleted
// records) under locale 0 and a German locale, and random conditions built
// from a table of forms, text searches among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/FilterTableSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using namespace tarn::testing;

#if BELVANE_ADDRESS_SANITIZER
constexpr int kRecords = 60;
constexpr int kConditions = 60;
#else
constexpr int kRecords = 240;
constexpr int kConditions = 400;
#endif

const std::vector<std::string> kNames = {"Smith", "smith", "SMITH", "Smythe", "Sm",     "Abel",  "abel",
                                         "\xC4" "bel", "Aebel", "Stra\xDF" "e", "Strasse", "zed", "a_b", "a-b",
                                         "m",     "Z\xF6" "e"};
const std::vector<std::int32_t> kNumbers = {-2147483647 - 1, -5, 0, 1, 5, 7, 42, 100, 2147483647};

// Words of the texts the text index holds, "the" and "and" its stop words;
// "red-wine" is one word, the hyphen being no space character.
const std::vector<std::string> kWords = {"red",  "Red",   "REDDER", "blue", "bluebell", "the",
                                         "THE",  "and",   "green",  "red-wine", "theme", "\xC4pfel"};
// Search words: whole words, prefixes and stop words, a prefix of a stop
// word, a word no text holds.
const std::vector<std::string> kSearchWords = {"red",    "RED", "re*",   "blue*", "bluebell", "the", "th*",
                                               "and",    "green", "red-wine", "zzz", "\xE4pfel", "theme"};
const TTextIndexSettings kStopWords{.StopWords = std::vector<std::string>{"the", "and"}};

// An index for every column the conditions compare, plain and
// case-insensitive ones, ascending ...
std::vector<TIndexDescriptor> AscendingIndexes() {
  return {IndexOn("ByName", kStockName), IndexOn("ByNameNoCase", kStockName, false, true),
          IndexOn("ByQuantity", kStockQuantity), IndexOn("ByAmountDown", kStockAmount, true),
          IndexOn("ByPrice", kStockPrice), IndexOn("ByWide", kStockWide)};
}

// ... and descending (the first index on a column serves it).
std::vector<TIndexDescriptor> DescendingIndexes() {
  return {IndexOn("ByNameDown", kStockName, true), IndexOn("ByNameNoCaseDown", kStockName, true, true),
          IndexOn("ByQuantityDown", kStockQuantity, true), IndexOn("ByAmount", kStockAmount),
          IndexOn("ByPriceDown", kStockPrice, true)};
}

// Builds conditions from a table of forms; each form draws its operands.
class TConditionGenerator {
 public:
  explicit TConditionGenerator(std::uint32_t seed) : FRandom(seed) {
    // Operands are drawn one statement at a time: the column decides the
    // kind of the values drawn after it.
    FForms = {
        [this](int) {
          const std::string column = Column();
          const std::string opcode = Pick(kComparisons);
          return column + " " + opcode + " " + Value();
        },
        [this](int) {
          const std::string column = Column();
          const std::string opcode = Pick({"IN", "NOT IN"});
          return column + " " + opcode + " (" + ValueList() + ")";
        },
        [this](int) {
          const std::string column = Column();
          const std::string opcode = Pick({"BETWEEN", "NOT BETWEEN"});
          const std::string low = Value();
          return column + " " + opcode + " " + low + " AND " + Value();
        },
        [this](int) {
          const std::string opcode = Pick({"LIKE", "NOT LIKE"});
          return TextColumn() + " " + opcode + " '" + Prefix() + "%'";
        },
        [this](int) {
          const std::string opcode = Pick({"=", "<>"});
          return TextColumn() + " " + opcode + " '" + Prefix() + "*'";
        },
        [this](int) {
          const std::string opcode = Pick(kComparisons);
          return "UPPER(" + TextColumn() + ") " + opcode + " UPPER(" + Text() + ")";
        },
        [this](int) {
          const std::string opcode = Pick(kComparisons);
          return "LOWER(Name) " + opcode + " LOWER(" + Text() + ")";
        },
        [this](int) {
          const std::string column = Column();
          const std::string value = Value();
          return value + " " + Pick(kComparisons) + " " + column;
        },
        [this](int) {
          // Served by the text index only as = TRUE, and only for the
          // columns it holds; the other forms are evaluated.
          const std::string call = "TEXTSEARCH('" + SearchText() + "' IN " + Pick({"Notes", "Memo", "Notes", "Name"}) + ")";
          return Pick({call + " = TRUE", call + " = FALSE", call, "NOT " + call});
        },
        [this](int) {
          return "TEXTOCCURS('" + SearchText() + "' IN " + Pick({"Notes", "Memo"}) + ") " + Pick(kComparisons) + " " +
                 std::to_string(Index(3));
        },
        [this](int) {
          // A memo compares as the text it holds, a null memo as ''.
          const std::string opcode = Pick({"=", "<>", "LIKE", "NOT LIKE"});
          const bool like = opcode.find("LIKE") != std::string::npos;
          return "Memo " + opcode + " '" + (like ? Pick(kWords).substr(0, 2) + "%" : Sentence()) + "'";
        },
        [this](int) { return std::string(Pick({"1 = 1", "1 = 0"})); },
        [this](int depth) { return "NOT (" + Condition(depth + 1) + ")"; },
        [this](int depth) {
          const std::string left = Condition(depth + 1);
          return "(" + left + ") AND (" + Condition(depth + 1) + ")";
        },
        [this](int depth) {
          const std::string left = Condition(depth + 1);
          return "(" + left + ") OR (" + Condition(depth + 1) + ")";
        },
    };
  }

  std::string Condition(int depth = 0) {
    // Deeper down only the forms without operands of their own.
    const std::size_t leaves = FForms.size() - 3;
    const std::size_t count = depth >= 2 ? leaves : FForms.size();
    return FForms[Index(count)](depth);
  }

 private:
  static inline const std::vector<std::string> kComparisons = {"=", "<>", "<", "<=", ">", ">="};

  std::size_t Index(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(FRandom); }
  std::string Pick(const std::vector<std::string>& items) { return items[Index(items.size())]; }

  // The kind of the column decides the kind of its values.
  std::string Column() {
    FTextColumn = Index(3) != 0;
    if (!FTextColumn) return Pick({"Quantity", "Amount", "Price"});
    return TextColumn();
  }
  // Wide strings compare as text in the table's code page.
  std::string TextColumn() { return Index(4) == 0 ? "Wide" : "Name"; }
  std::string Text() {
    if (Index(12) == 0) return "NULL";
    if (Index(12) == 0) return "''";
    if (Index(10) == 0) return "'" + std::string(15, 'x') + "'";  // longer than Name holds
    return "'" + kNames[Index(kNames.size())] + "'";
  }
  std::string Value() {
    if (FTextColumn) return Text();
    switch (Index(12)) {
      case 0: return "NULL";
      case 1: return "2.5";
      case 2: return "2147483648";  // more than an Integer holds
      default: return std::to_string(kNumbers[Index(kNumbers.size())]);
    }
  }
  std::string ValueList() {
    std::string list = Value();
    for (std::size_t n = Index(3); n > 0; --n) {
      const std::string item = Value();
      list += ", " + item;
    }
    return list;
  }
  std::string SearchText() {
    std::string text = Pick(kSearchWords);
    for (std::size_t n = Index(3); n > 0; --n) text += " " + Pick(kSearchWords);
    return text;
  }
  std::string Sentence() { return Index(4) == 0 ? "" : Pick(kWords) + (Index(2) == 0 ? "" : " " + Pick(kWords)); }
  std::string Prefix() {
    const std::string& name = kNames[Index(kNames.size())];
    return name.substr(0, 1 + Index(std::min<std::size_t>(name.size(), 3)));
  }

  std::mt19937 FRandom;
  bool FTextColumn = false;
  std::vector<std::function<std::string(int)>> FForms;
};

class FilterDifferentialTest : public ::testing::TestWithParam<TLocaleId> {
 protected:
  FilterDifferentialTest()
      : Shop(Dir.Path().string()), Indexed(*Shop.folder, "indexed", AscendingIndexes(), GetParam(), kStopWords),
        Descending(*Shop.folder, "descending", DescendingIndexes(), GetParam(), kStopWords),
        Plain(*Shop.folder, "plain", {}, GetParam(), kStopWords, false) {}

  void Fill(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto chance = [&random](int in) { return std::uniform_int_distribution<int>(0, in - 1)(random) == 0; };
    auto pick = [&random](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    for (int id = 1; id <= kRecords; ++id) {
      TStockRow row;
      row.Id = id;
      if (!chance(8)) row.Name = chance(10) ? std::string() : kNames[pick(kNames.size())];
      if (!chance(6)) row.Quantity = kNumbers[pick(kNumbers.size())];
      if (!chance(6)) row.Amount = static_cast<std::int32_t>(pick(12)) - 3;
      if (!chance(6)) row.Price = static_cast<double>(pick(9)) / 2 - 1;
      if (!chance(5)) {
        const std::string& name = kNames[pick(kNames.size())];
        row.Wide.emplace();
        for (const unsigned char c : name) row.Wide->push_back(c);
      }
      const auto text = [&]() -> std::optional<std::string> {
        if (chance(6)) return std::nullopt;
        std::string words;
        for (std::size_t n = pick(4); n > 0; --n) words += (words.empty() ? "" : " ") + kWords[pick(kWords.size())];
        return words;
      };
      row.Notes = text();
      row.Memo = text();
      Indexed.Append(row);
      Descending.Append(row);
      Plain.Append(row);
    }
    // Deleted slots, which no condition may select.
    for (int id = 3; id <= kRecords; id += 7) {
      Indexed.Delete(id);
      Descending.Delete(id);
      Plain.Delete(id);
    }
  }

  TempDir Dir;
  testing::TCursorShop Shop;
  TStockTable Indexed;
  TStockTable Descending;
  TStockTable Plain;
};

TEST_P(FilterDifferentialTest, IndexesNoIndexesAndEvaluationSelectTheSameRecords) {
  Fill(20261212);
  TConditionGenerator conditions(GetParam() + 7);
  int served = 0;
  for (int n = 0; n < kConditions; ++n) {
    const std::string text = conditions.Condition();
    const TPrepareOptions options{.CaseInsensitive = n % 5 == 4};
    SCOPED_TRACE(text + (options.CaseInsensitive ? " (case-insensitive)" : ""));
    const std::set<std::int32_t> expected = Indexed.Evaluate(text, options);
    std::int64_t reads = 0;
    EXPECT_EQ(Indexed.Select(text, &reads, options), expected);
    EXPECT_EQ(Descending.Select(text, nullptr, options), expected);
    EXPECT_EQ(Plain.Select(text, nullptr, options), expected);
    if (reads == 0) ++served;
  }
  // The run means something only when indexes served a good part of it.
  EXPECT_GT(served, kConditions / 10);
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterDifferentialTest, ::testing::Values(TLocaleId{0}, TLocaleId{0x10407}));

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
