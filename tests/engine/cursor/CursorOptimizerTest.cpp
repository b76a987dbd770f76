// How far the table's indexes answer a filter (its level), which records
// that reads, the order of AND operands, the estimates that drive it, and
// TEXTSEARCH through the full-text index.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/CharSet.h"
#include "engine/expr/TokenValues.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/FilterTableSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using namespace tarn::testing;
using TIds = std::set<std::int32_t>;

// Builds the settings every table of the fixture gets. The text search cases rest on them: "the"
// and "and" are stop words, so a search for 'the and' has no word left to look for. Blank, full
// stop and comma separate words, and ASCII letters and digits make them up.
TTextIndexSettings Words() {
  TTextIndexSettings settings;
  settings.StopWords = std::vector<std::string>{"the", "and"};
  for (char c : std::string(" .,")) settings.SpaceChars.Include(static_cast<std::uint8_t>(c));
  for (char c : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    settings.IncludeChars.Include(static_cast<std::uint8_t>(c));
  }
  return settings;
}

// Owns everything a test works on. A test calls Stock once for each table it needs, and each table
// stays open in the shop's folder until the test ends.
class CursorOptimizerTest : public ::testing::Test {
 protected:
  CursorOptimizerTest() : Shop(Dir.Path().string()) {}

  // A table of the indexes with the stock rows below; record 4 is deleted.
  TStockTable& Stock(const std::vector<TIndexDescriptor>& indexes, TLocaleId locale = 0) {
    // The name comes from the number of tables before this one is added, so the tables are "t0",
    // "t1" and so on and a test can make several in one folder.
    Tables.push_back(std::make_unique<TStockTable>(*Shop.folder, "t" + std::to_string(Tables.size()), indexes,
                                                   locale, Words()));
    // The reference is to the table itself, not to the vector's slot, so it stays valid when a
    // later call makes Tables grow.
    TStockTable& table = *Tables.back();
    // Records are numbered in the order they are appended, and each Id is kept equal to that
    // number. Fields left out are part of the data: record 6 has no Name or Amount, record 7
    // nothing but an Id and a Name.
    table.Append({.Id = 1, .Name = "x", .Quantity = 9, .Amount = 150, .Notes = "red apple"});
    table.Append({.Id = 2, .Name = "abc", .Quantity = 2, .Amount = 100, .Notes = "blue sky and the sea"});
    table.Append({.Id = 3, .Name = "x", .Quantity = 1, .Amount = 101, .Notes = "the red blueberry"});
    table.Append({.Id = 4, .Name = "x", .Quantity = 8, .Amount = 500, .Notes = "red"});
    table.Append({.Id = 5, .Name = "abd", .Quantity = 7, .Amount = 5, .Notes = "thin the"});
    table.Append({.Id = 6, .Quantity = 6, .Notes = "the"});
    table.Append({.Id = 7, .Name = "Abc"});
    // Record 4 would match Name = 'x', Quantity > 5, Amount > 100 and a search for 'red'. A result
    // that takes in deleted records therefore shows up at once: Amount > 100 would give 1, 3 and 4
    // instead of 1 and 3.
    table.Delete(4);
    return table;
  }

  // The order of these members matters. Dir must exist before Shop is built from its path, and
  // destruction runs backwards: the tables go first, then the shop, then the directory under them.
  TempDir Dir;
  testing::TCursorShop Shop;
  std::vector<std::unique_ptr<TStockTable>> Tables;
};

const TIndexDescriptor kByName = IndexOn("ByName", kStockName);
// Differs from kByName in the last argument alone, and the two serve opposite comparisons:
// UPPER(Name) = UPPER('x') reaches level 2 here and 0 with kByName, while Name = 'x' gets 0 here
// and 2 there.
const TIndexDescriptor kByNameNoCase = IndexOn("ByNameNoCase", kStockName, false, true);
const TIndexDescriptor kByQuantity = IndexOn("ByQuantity", kStockQuantity);
const TIndexDescriptor kByAmount = IndexOn("ByAmount", kStockAmount);

// Each case pairs a set of indexes with a filter and the level expected. With an index on Name
// only, an AND with Quantity > 5 still gets 1, because the index narrows the records left to test.
// The same OR gets 0, as any record outside the index's answer could still match through Quantity.
TEST_F(CursorOptimizerTest, LevelsFollowTheIndexesTheTableHas) {
  struct TCase {
    std::vector<TIndexDescriptor> Indexes;
    std::string Text;
    // 2 means the indexes answer the whole condition, 1 that they answer it in part, 0 that they
    // are no help.
    std::uint8_t Level;
  };
  const std::vector<TCase> cases = {
      {{kByName}, "Quantity > 5 AND Name = 'x'", 1},
      {{kByName}, "Quantity > 5 OR Name = 'x'", 0},
      {{kByName, kByQuantity}, "Quantity > 5 OR Name = 'x'", 2},
      {{kByName}, "Name <> 'ab*'", 1},
      {{kByName}, "Name = 'ab*'", 2},
      {{kByName}, "NOT (Name = 'x')", 1},
      {{kByName}, "1 = 0", 2},
      {{kByName}, "UPPER(Name) = UPPER('x')", 0},
      {{kByNameNoCase}, "UPPER(Name) = UPPER('x')", 2},
      {{kByNameNoCase}, "Name = 'x'", 0},
      {{kByName}, "Name = 'x'", 2},
      {{kByNameNoCase}, "LOWER(Name) = LOWER('x')", 2},
      // Upper-case keys do not keep the order of lower-case texts.
      {{kByNameNoCase}, "LOWER(Name) < LOWER('m')", 0},
      // More characters than Name holds: its cut key would find shorter names.
      {{kByName}, "Name = 'abcdefghijklmnop'", 0},
      {{kByName}, "Name LIKE 'ab%'", 2},
      {{kByName}, "Name LIKE 'a_c'", 0},
      {{kByQuantity}, "Quantity IN (1, 2, 3)", 2},
      {{kByQuantity}, "Quantity NOT BETWEEN 1 AND 3", 2},
      {{kByQuantity}, "Quantity BETWEEN 1 AND NULL", 0},
      {{kByQuantity}, "Quantity + 1 > 5", 0},
      {{kByQuantity}, "Quantity > Amount", 0},
      {{}, "TEXTSEARCH('red' IN Notes)", 2},
      {{}, "TEXTSEARCH('red' IN Notes) = FALSE", 0},
      {{}, "TEXTSEARCH('red' IN Notes) <> TRUE", 0},
      // The search text would be the column token's text, not its value.
      {{}, "TEXTSEARCH(Name IN Notes)", 0},
      {{}, "TEXTSEARCH('red' IN Name)", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A table for each case, so that only the indexes listed in that case can raise its level.
    TStockTable& table = Stock(c.Indexes);
    const TFilter& filter = table.AddFilter(c.Text);
    EXPECT_EQ(filter.GetLevel(), c.Level);
    // Whatever the level, the records are those evaluation finds.
    EXPECT_EQ(table.Select(c.Text), table.Evaluate(c.Text));
  }
}

TEST_F(CursorOptimizerTest, CaseInsensitiveTextUnderALocaleIsReadRecordByRecord) {
  // The German collation ignoring case holds an umlaut equal to its
  // two-letter spelling; the upper-cased keys do not.
  TStockTable& table = Stock({kByNameNoCase, kByName}, 0x10407);
  // The literal is split because a hex escape takes in every hex digit that follows. Written as
  // one, the "be" of "bel" would become part of the escape.
  table.Append({.Id = 10, .Name = "\xC4" "bel"});
  table.Append({.Id = 11, .Name = "Aebel"});
  // The table has both an index ignoring case and a full-text index, yet neither may be used under
  // this locale, so level 0 is expected for both texts.
  for (const std::string text : {"UPPER(Name) = UPPER('aebel')", "TEXTSEARCH('red' IN Notes)"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(table.AddFilter(text).GetLevel(), 0);
    EXPECT_EQ(table.Select(text), table.Evaluate(text));
  }
  // With case the collation still spells the umlaut out: both names match.
  EXPECT_EQ(table.AddFilter("Name = 'Aebel'").GetLevel(), 2);
  EXPECT_EQ(table.Select("Name = 'Aebel'"), (TIds{10, 11}));
  EXPECT_EQ(table.Evaluate("Name = 'Aebel'"), (TIds{10, 11}));
}

// The index on Name gives records 1 and 3 (4 is deleted). Their quantities are 9 and 1, so testing
// Quantity > 5 on these two leaves record 1.
TEST_F(CursorOptimizerTest, AnAndPutsTheServedConditionFirstSoThatTheOtherReadsOnlyItsRecords) {
  TStockTable& table = Stock({kByName});
  const TFilter& filter = table.AddFilter("Quantity > 5 AND Name = 'x'");
  EXPECT_EQ(filter.GetLevel(), 1);
  EXPECT_TRUE(filter.IsReordered());
  // The lines below follow this pointer, so the test has to stop here if the AND has no left
  // operand.
  ASSERT_NE(filter.GetExpression()->Left(), nullptr);
  // The text names Quantity first. Finding Name in the left comparison proves that the operands
  // were really swapped, not just flagged as such.
  EXPECT_EQ(filter.GetExpression()->Left()->Left()->Name, "Name");
  std::int64_t reads = 0;
  EXPECT_EQ(table.Select("Quantity > 5 AND Name = 'x'", &reads), TIds{1});
  EXPECT_EQ(reads, 2) << "Quantity is tested on the two live records named x";

  // The served condition already stands first here, so there is nothing to swap.
  const TFilter& kept = table.AddFilter("Name = 'x' AND Quantity > 5");
  EXPECT_FALSE(kept.IsReordered());
}

TEST_F(CursorOptimizerTest, ServedComparisonsReadNoRecord) {
  TStockTable& table = Stock({kByAmount});
  struct TCase {
    std::string Text;
    TIds Ids;
    // How many records Select may read to test the condition; 0 means the answer came without
    // reading a record.
    std::int64_t Reads;
  };
  const std::vector<TCase> cases = {
      {"Amount > 100", {1, 3}, 0},
      // The constant first is turned round before the optimiser sees it ...
      {"100 < Amount", {1, 3}, 0},
      // ... but not inside an AND: the comparison is then tested on records.
      {"100 < Amount AND Quantity > 0", {1, 3}, 7},
      {"1 = 0", {}, 0},
      {"Amount <> 100", {1, 3, 5, 6, 7}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts at -1 so that a Select which never sets the count cannot pass for one that read
    // nothing.
    std::int64_t reads = -1;
    EXPECT_EQ(table.Select(c.Text, &reads), c.Ids);
    EXPECT_EQ(reads, c.Reads);
  }
}

// A condition without a column must still leave out the deleted record 4. In an AND it takes
// nothing away: Amount > 100 alone gives records 1 (150) and 3 (101), since record 2 holds exactly
// 100.
TEST_F(CursorOptimizerTest, AConditionTrueForEveryRecordSelectsTheLiveOnes) {
  TStockTable& table = Stock({kByAmount});
  EXPECT_EQ(table.AddFilter("1 = 1").GetLevel(), 2);
  EXPECT_EQ(table.Select("1 = 1"), (TIds{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(table.Select("Amount > 100 AND 1 = 1"), (TIds{1, 3}));
}

// Together with the helpers below, builds expression trees by hand, so a test can set flags and
// types directly instead of getting them from filter text.
TExpTokenPtr ColumnToken(std::int16_t field, const std::string& name, TEngineSubType subType = st::None) {
  auto column = std::make_unique<TExpToken>();
  column->Kind = tk::ColumnName;
  column->Name = name;
  column->FieldNumber = field;
  // Only kStockWide is typed as a string. Any other field number gives an integer column, so a
  // further text column needs a change here.
  column->DataType = field == kStockWide ? dt::String : dt::Integer;
  column->SubType = subType;
  return column;
}

// A failed conversion keeps its value: IntegerToken(5) and IntegerToken(5, true) both hold 5, and
// the flag alone makes the difference the optimiser has to notice.
TExpTokenPtr IntegerToken(std::int32_t value, bool conversionFailed = false) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = tk::ConstantValue;
  constant->DataType = dt::Integer;
  constant->SetInt32Value(value);
  constant->ConversionFailed = conversionFailed;
  return constant;
}

TExpTokenPtr TextToken(const std::string& text) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = tk::ConstantValue;
  constant->DataType = dt::String;
  SetTokenText(*constant, text);
  return constant;
}

// Binary operators keep their operands as left and right and need at least two of them. Other
// kinds take them as arguments in the order given, the column first; for BETWEEN the lower and
// then the upper bound follow.
TExpTokenPtr Condition(TTokenKind kind, TOpcode opcode, std::vector<TExpTokenPtr> operands) {
  auto condition = std::make_unique<TExpToken>();
  condition->Kind = kind;
  condition->Opcode = opcode;
  condition->DataType = dt::Boolean;
  if (kind == tk::BinaryOperator) {
    condition->SetLeft(std::move(operands[0]));
    condition->SetRight(std::move(operands[1]));
  } else {
    for (TExpTokenPtr& operand : operands) condition->AddArgument(std::move(operand));
  }
  return condition;
}

// Moves the tokens in one by one, because an initializer list could only copy them. A null third
// operand is left out, so the same helper serves = with two operands and BETWEEN with three.
std::vector<TExpTokenPtr> Operands(TExpTokenPtr a, TExpTokenPtr b, TExpTokenPtr c = nullptr) {
  std::vector<TExpTokenPtr> operands;
  operands.push_back(std::move(a));
  operands.push_back(std::move(b));
  if (c) operands.push_back(std::move(c));
  return operands;
}

// Trees as preparation leaves them: a constant the column cannot hold
// (flagged when it was folded) and a wide-string column, whose keys order
// by UTF-16 bytes and whose constants are code-page text.
TEST_F(CursorOptimizerTest, ConstantsTheColumnCannotHoldAndWideStringsAreNotServed) {
  // Both columns have an index, so a level of 0 below comes from the constant or the column's type
  // and not from a missing index.
  TStockTable& table = Stock({kByQuantity, IndexOn("ByWide", kStockWide)});
  // A tree owns its tokens, so each case needs a fresh column token.
  auto quantity = [] { return ColumnToken(kStockQuantity, "Quantity"); };
  auto wide = [] { return ColumnToken(kStockWide, "Wide", st::WideString); };
  struct TCase {
    std::string Name;
    TExpTokenPtr Tree;
    std::uint8_t Level;
  };
  std::vector<TCase> cases;
  // The counterpart to the next case: the same list with a sound constant is served, so the 0
  // there is due to the failed conversion alone.
  cases.push_back({"Quantity IN (5)", Condition(tk::ExtendedOperator, op::InList, Operands(quantity(), IntegerToken(5))), 2});
  cases.push_back({"Quantity IN (failed)",
                   Condition(tk::ExtendedOperator, op::InList, Operands(quantity(), IntegerToken(5, true))), 0});
  cases.push_back({"Quantity > failed", Condition(tk::BinaryOperator, op::Greater, Operands(quantity(), IntegerToken(5, true))), 0});
  cases.push_back({"Quantity BETWEEN 1 AND failed",
                   Condition(tk::ExtendedOperator, op::Between, Operands(quantity(), IntegerToken(1), IntegerToken(5, true))),
                   0});
  cases.push_back({"Wide = 'x'", Condition(tk::BinaryOperator, op::Equal, Operands(wide(), TextToken("x"))), 0});
  cases.push_back({"Wide < 'x'", Condition(tk::BinaryOperator, op::Less, Operands(wide(), TextToken("x"))), 0});
  for (TCase& c : cases) {
    // Hands the tree straight to the cursor, without a filter text to parse.
    EXPECT_EQ(table.Cursor->OptimizeCondition(*c.Tree, false), c.Level) << c.Name;
  }
}

// The filter needs the index on Name while ByAmount is active, so optimising has to work with
// another index without disturbing the caller's position.
TEST_F(CursorOptimizerTest, OptimisingLeavesTheActiveIndexAndTheRecordAsTheyWere) {
  TStockTable& table = Stock({kByName, kByAmount});
  table.Cursor->SetIndexName("ByAmount");
  table.Cursor->SetToBegin();
  // Moves off the first record, so that a cursor merely set back to its beginning would be
  // noticed.
  table.Cursor->MoveBy(2);
  const std::int32_t record = table.Cursor->GetRecordNumber();
  TFilter& filter = table.AddFilter("Name = 'x' AND Quantity > 1", true);
  EXPECT_EQ(filter.GetLevel(), 1);
  EXPECT_EQ(table.Cursor->GetIndexName(), "ByAmount");
  EXPECT_EQ(table.Cursor->GetRecordNumber(), record);
  table.Cursor->DropFilter(&filter);
}

TEST_F(CursorOptimizerTest, WithEstimatesACostlierIndexIsLeftForReading) {
  TStockTable& table = Stock({kByName, kByQuantity});
  // A hundred records, 20 to 119, that match Quantity > 0 but not Name = 'x'. They make the second
  // condition costly and leave the result of the AND at records 1 and 3.
  for (std::int32_t id = 20; id < 120; ++id) table.Append({.Id = id, .Name = "bulk", .Quantity = 50});
  // Name = 'x' finds two records; Quantity > 0 a hundred through its index,
  // which costs more than reading the two records.
  TFilter& filter = table.AddFilter("Name = 'x' AND Quantity > 0", true);
  const TExpToken& root = *filter.GetExpression();
  EXPECT_EQ(root.Left()->OptimizeLevel, 2);
  // Quantity has an index that could serve this side. Level 0 shows that the estimates turned it
  // down, which brings the whole AND to 1.
  EXPECT_EQ(root.Right()->OptimizeLevel, 0);
  EXPECT_EQ(filter.GetLevel(), 1);
  EXPECT_EQ(filter.GetEstimatedCount(), 2);
  EXPECT_GT(filter.GetEstimatedCost(), 0);
  std::int64_t reads = 0;
  EXPECT_EQ(table.Select("Name = 'x' AND Quantity > 0", &reads), (TIds{1, 3}));

  // Without estimates both stay served.
  const TFilter& levelled = table.AddFilter("Name = 'x' AND Quantity > 0", false);
  // The same text on the same table reaches 2, so the difference above comes from the estimates
  // and not from the indexes.
  EXPECT_EQ(levelled.GetLevel(), 2);
}

TEST_F(CursorOptimizerTest, ATextSearchWithoutKeyCountsIsEstimatedAtNothingAndGoesFirst) {
  TStockTable& table = Stock({kByQuantity});
  const TFilter& filter = table.AddFilter("Quantity > 5 AND TEXTSEARCH('red' IN Notes)", true);
  EXPECT_TRUE(filter.IsReordered());
  const TExpToken& first = *filter.GetExpression()->Left();
  // The search is not the operand itself but the left child of it, hence the extra step down
  // before the opcode is compared.
  EXPECT_EQ(first.Left()->Opcode, op::TextSearch);
  EXPECT_EQ(first.EstimatedCount, 0);
  EXPECT_EQ(first.EstimatedCost, 0);
  // Quantity > 5 holds for records 1, 5 and 6 and 'red' for 1 and 3, so the swapped order must
  // still give record 1 alone.
  EXPECT_EQ(table.Select("Quantity > 5 AND TEXTSEARCH('red' IN Notes)"), TIds{1});
}

// The table has no ordinary index, so conditions on Quantity here are tested on records while the
// searches go through the full-text index. For 'red blue*', record 1 lacks a word starting with
// "blue" and record 2 lacks "red"; record 3 has "red" and "blueberry".
TEST_F(CursorOptimizerTest, TextSearchThroughTheIndexFindsWhatEvaluationFinds) {
  TStockTable& table = Stock({});
  struct TCase {
    std::string Text;
    TIds Ids;
    // TEXTSEARCH on each value takes the value's stop words for words a
    // prefix may find; the index holds none.
    bool ValueStopWords = false;
  };
  const std::vector<TCase> cases = {
      {"TEXTSEARCH('red' IN Notes)", {1, 3}},
      {"TEXTSEARCH('red blue*' IN Notes)", {3}},
      {"TEXTSEARCH('RED' IN Notes)", {1, 3}},
      // The value's stop word "the" is no word a prefix finds.
      {"TEXTSEARCH('th*' IN Notes)", {5}, true},
      // Search words that are all stop words leave every value matching.
      {"TEXTSEARCH('the and' IN Notes)", {1, 2, 3, 5, 6, 7}},
      {"Quantity > 1 AND TEXTSEARCH('the' IN Notes)", {1, 2, 5, 6}},
      {"TEXTSEARCH('the' IN Notes) AND TEXTSEARCH('and' IN Notes)", {1, 2, 3, 5, 6, 7}},
      {"NOT TEXTSEARCH('red' IN Notes)", {2, 5, 6, 7}},
      {"TEXTSEARCH('red' IN Notes) = FALSE", {2, 5, 6, 7}},
      {"TEXTSEARCH('grey' IN Notes) OR TEXTSEARCH('sky' IN Notes)", {2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::int64_t reads = -1;
    EXPECT_EQ(table.Select(c.Text, &reads), c.Ids);
    // For 'th*' the two ways differ: evaluation would also take the "the" in records 2, 3 and 6
    // for a match, so only the index's answer is checked.
    if (!c.ValueStopWords) {
      EXPECT_EQ(table.Evaluate(c.Text), c.Ids);
    }
  }
  std::int64_t reads = -1;
  table.Select("TEXTSEARCH('red blue*' IN Notes)", &reads);
  EXPECT_EQ(reads, 0);
}

#if BELVANE_ADDRESS_SANITIZER
// AddressSanitizer makes stack frames larger, which leaves less room for recursion, so its builds
// get a shorter chain.
constexpr int kChainTerms = 300;
#else
constexpr int kChainTerms = 2000;
#endif

TEST_F(CursorOptimizerTest, ALongOrChainOfServedComparisonsIsServedWhole) {
  TStockTable& table = Stock({kByQuantity});
  std::string text = "Quantity = 9";
  // The added values start at 1000 and no record holds them, so only the first term, Quantity = 9,
  // finds a record. One term left unserved would pull the whole OR down from level 2.
  for (int term = 1000; term < 1000 + kChainTerms; ++term) text += " OR Quantity = " + std::to_string(term);
  EXPECT_EQ(table.AddFilter(text, true).GetLevel(), 2);
  std::int64_t reads = -1;
  EXPECT_EQ(table.Select(text, &reads), TIds{1});
  EXPECT_EQ(reads, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
