// Filter texts of the record cursor: the records a text lets through with
// its options, how a text is refused (and that nothing is added then), the
// tree a text becomes, refreshing constants bound to other tables, the
// build time taken from the cursor's tick counter, and TEXTSEARCH and
// TEXTOCCURS evaluated on the cursor's records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/DataSession.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MessageOf;

constexpr std::int16_t kId = 1;
constexpr std::int16_t kName = 2;
constexpr std::int16_t kAmount = 3;
constexpr std::int16_t kSmall = 4;
constexpr std::int16_t kNotes = 5;
constexpr std::int16_t kTitle = 6;

using TIds = std::vector<std::int32_t>;

// One row of the test table; an empty optional is NULL.
struct TRow {
  std::int32_t Id;
  std::optional<std::string> Name;
  std::int32_t Amount;
  std::int16_t Small;
  std::optional<std::string> Notes;
  std::string Title;
};

// Id Integer (the unique primary index), Name String(20), Amount Integer,
// Small SmallInt, Notes a memo, Title String(40); with a text index on
// Title and Notes when asked.
TTableStructure Orders(bool textIndex) {
  TTableStructure structure;
  structure.Fields = {MakeField(kId, "Id", dt::Integer, 0, 0),        MakeField(kName, "Name", dt::String, 20, 0),
                      MakeField(kAmount, "Amount", dt::Integer, 0, 0), MakeField(kSmall, "Small", dt::SmallInt, 0, 0),
                      MakeField(kNotes, "Notes", dt::Blob, 0, 0, st::Memo), MakeField(kTitle, "Title", dt::String, 40, 0)};
  TIndexDescriptor primary;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = kId;
  primary.Unique = true;
  structure.Indexes = {primary};
  if (textIndex) structure.TextIndex.KeyFields = {kTitle, kNotes};
  return structure;
}

const TRow kRows[] = {
    {1, "Smith", 10, 1, "red apple", "the red car"},
    {2, "SMITHSON", 20, 2, std::nullopt, "blue sky"},
    {3, "Jones", 30, 3, "", "red and blue"},
    {4, "Sm", 40, 4, "green", ""},
    {5, "Sm*", 50, 5, "red red red", "Red"},
    {6, std::nullopt, 60, 6, "blue", "sky"},
};

// Amount = constant, as the SQL engine hands a prepared tree over.
TExpTokenPtr AmountEquals(TExpTokenPtr constant) {
  auto column = std::make_unique<TExpToken>();
  column->Kind = tk::ColumnName;
  column->Name = "Amount";
  column->FieldNumber = kAmount;
  column->DataType = dt::Integer;
  column->SetDataSize(4);
  auto tree = std::make_unique<TExpToken>();
  tree->Kind = tk::BinaryOperator;
  tree->Opcode = op::Equal;
  tree->DataType = dt::Boolean;
  tree->SetLeft(std::move(column));
  tree->SetRight(std::move(constant));
  return tree;
}

TExpTokenPtr IntConstant(std::int32_t value) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = tk::ConstantValue;
  constant->DataType = dt::Integer;
  WriteTokenInt32(*constant, value);
  return constant;
}

class CursorFilterTextTest : public ::testing::TestWithParam<bool> {
 protected:
  CursorFilterTextTest() : Shop(Dir.Path().string()) {
    TTableStructure structure = Orders(GetParam());
    TTextIndexSettings words;
    words.StopWords = std::vector<std::string>{"the", "and"};
    CreateTableFiles(*Shop.folder, "t", {.IndexPageSize = 1024}, structure, words, {});
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open({.NaturalOrderOnOpen = true});
    for (const TRow& row : kRows) Append(row);
  }

  void Append(const TRow& row) {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    std::uint8_t value[64] = {};
    WriteI32LE(value, row.Id);
    Cursor->SetTableFieldValue(kId, image, false, value);
    WriteI32LE(value, row.Amount);
    Cursor->SetTableFieldValue(kAmount, image, false, value);
    WriteI16LE(value, row.Small);
    Cursor->SetTableFieldValue(kSmall, image, false, value);
    PutText(image, kName, row.Name);
    PutText(image, kTitle, row.Title.empty() ? std::nullopt : std::optional<std::string>(row.Title));
    if (row.Notes) {
      Cursor->OpenBlob(kNotes, image, {.Mode = TBlobOpenMode::ReadWrite, .TableNumbering = true});
      Cursor->PutBlob(kNotes, image, 0, static_cast<std::int32_t>(row.Notes->size()),
                      reinterpret_cast<const std::uint8_t*>(row.Notes->data()), true);
    }
    Cursor->AppendRecord(image.data());
  }

  void PutText(std::vector<std::uint8_t>& image, std::int16_t field, const std::optional<std::string>& text) {
    if (!text) {
      Cursor->SetTableFieldValue(field, image, true, nullptr);
      return;
    }
    std::vector<std::uint8_t> value(text->size() + 1, 0);
    std::memcpy(value.data(), text->data(), text->size());
    Cursor->SetTableFieldValue(field, image, false, value.data());
  }

  // The Ids the cursor shows, in its order.
  TIds Visible() {
    TIds ids;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t value[4];
      Cursor->GetTableFieldValue(kId, record, value);
      ids.push_back(ReadI32LE(value));
    }
    return ids;
  }

  // The Ids a filter of that text lets through; the filter is dropped again.
  TIds Filtered(const TAddFilterOptions& options) {
    TFilter& filter = Cursor->AddFilter(options);
    Cursor->ActivateFilter(&filter);
    TIds ids = Visible();
    Cursor->DropFilter(&filter);
    return ids;
  }

  TempDir Dir;
  testing::TCursorShop Shop;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_P(CursorFilterTextTest, TextsLetThroughTheRecordsTheyDescribe) {
  struct TCase {
    TAddFilterOptions Options;
    TIds Expected;
  };
  const TCase cases[] = {
      {{.FilterText = "Amount = 30"}, {3}},
      {{.FilterText = "Amount <> 30"}, {1, 2, 4, 5, 6}},
      {{.FilterText = "Amount < 30"}, {1, 2}},
      {{.FilterText = "Amount >= 50 OR Small = 1"}, {1, 5, 6}},
      {{.FilterText = "Amount IN (10, 50, 70)"}, {1, 5}},
      {{.FilterText = "Amount BETWEEN 20 AND 40"}, {2, 3, 4}},
      {{.FilterText = "NOT (Amount BETWEEN 20 AND 40)"}, {1, 5, 6}},
      {{.FilterText = "Name LIKE 'J_nes'"}, {3}},
      {{.FilterText = "Name LIKE 'Sm%'"}, {1, 4, 5}},
      // A trailing '*' compares the beginning, unless the option says it is
      // a character.
      {{.FilterText = "Name = 'Sm*'"}, {1, 4, 5}},
      {{.FilterText = "Name = 'Sm*'", .NoPartialCompare = true}, {5}},
      {{.FilterText = "Name = 'smith'"}, {}},
      {{.FilterText = "Name = 'smith'", .CaseInsensitive = true}, {1}},
      {{.FilterText = "Name = 'sm*'", .CaseInsensitive = true}, {1, 2, 4, 5}},
      {{.FilterText = "Name = 'Sm*'", .NoPartialCompare = true, .CaseInsensitive = true}, {5}},
      // A memo compares as its text.
      {{.FilterText = "Notes = 'green'"}, {4}},
      {{.FilterText = "Notes LIKE '%red%'"}, {1, 5}},
      {{.FilterText = "RecordID = 3"}, {3}},
      {{.FilterText = "RecordID > 4 AND Amount < 60"}, {5}},
      // The constant on the left.
      {{.FilterText = "35 < Amount"}, {4, 5, 6}},
      {{.FilterText = "NOT (35 < Amount)"}, {1, 2, 3}},
      {{.FilterText = "Amount > 20 AND 45 > Amount"}, {3, 4}},
      // A small constant compared with a SmallInt that cannot hold it.
      {{.FilterText = "Small = 70000"}, {}},
      {{.FilterText = "Small < 70000"}, {1, 2, 3, 4, 5, 6}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Filtered(c.Options), c.Expected) << c.Options.FilterText;
    EXPECT_EQ(Cursor->GetFilterCount(), 0u);
  }
  // The text is the source when a tree comes with it; the tree is freed.
  EXPECT_EQ(Filtered({.FilterText = "Amount = 20", .Expression = AmountEquals(IntConstant(30)).release(),
                      .OwnsExpression = true}),
            TIds{2});
  EXPECT_EQ(Filtered({.Expression = AmountEquals(IntConstant(30)).release(), .OwnsExpression = true}), TIds{3});
}

TEST_P(CursorFilterTextTest, ANullMemoComparesAsAnEmptyText) {
  // Record 2 has no memo at all, record 3 an empty one.
  EXPECT_EQ(Filtered({.FilterText = "Notes < 'a'"}), (TIds{2, 3}));
  EXPECT_EQ(Filtered({.FilterText = "Notes <> 'blue'"}), (TIds{1, 2, 3, 4, 5}));
}

TEST_P(CursorFilterTextTest, RefusedTextsAddNoFilter) {
  TFilter& kept = Cursor->AddFilter({.FilterText = "Amount > 0"});
  struct TCase {
    std::string Text;
    std::string Message;
    int Line;
    int Column;
  };
  const TCase cases[] = {
      {"Name", "Tarn Engine Error # 10051 Filter error for the table 'T' - filter expression must be a boolean "
               "expression at line 0, column 0", 0, 0},
      {"Amount + 1", "Tarn Engine Error # 10051 Filter error for the table 'T' - filter expression must be a boolean "
                     "expression at line 0, column 0", 0, 0},
      // What follows a whole expression is refused where it starts (before
      // the unknown column a is looked up): the filter must not run on a = 1.
      {"a = 1 b", "Tarn Engine Error # 10051 Filter error for the table 'T' - Invalid expression b found  in filter "
                  "expression at line 1, column 7", 1, 7},
      {"Amount = 1 Small = 2", "", 1, 12},
      {"Amount = 1 OR", "", 1, 14},
      {"Nope = 1", "Tarn Engine Error # 10051 Filter error for the table 'T' - Expected column name but instead found "
                   "Nope in filter expression at line 1, column 1", 1, 1},
      {"Amount = 'x'", "", 1, 10},
  };
  for (const TCase& c : cases) {
    try {
      Cursor->AddFilter({.FilterText = c.Text});
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::FilterError) << c.Text;
      if (!c.Message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.Message) << c.Text;
      }
      EXPECT_EQ(e.ErrorLine, c.Line) << c.Text << ": " << e.what();
      EXPECT_EQ(e.ErrorColumn, c.Column) << c.Text << ": " << e.what();
    }
    EXPECT_EQ(Cursor->GetFilterCount(), 1u) << c.Text;
  }
  EXPECT_EQ(MessageOf([&] { Cursor->AddFilter({.NoPartialCompare = true, .CaseInsensitive = true}); }),
            "Tarn Engine Error # 10051 Filter error for the table 'T' - invalid filter specified at line 0, column 0");
  EXPECT_EQ(Cursor->GetFilterCount(), 1u);

  TDataCursor other(*Shop.folder);
  other.SetTableName("T");
  other.Open();
  EXPECT_EQ(MessageOf([&] { other.DropFilter(&kept); }),
            "Tarn Engine Error # 10050 Invalid filter handle specified for the table 'T'");
  EXPECT_EQ(ErrorCodeOf([&] { other.RefreshFilter(kept, nullptr, {}, nullptr); }), err::InvalidFilterHandle);

  for (int i = 1; i < 64; ++i) Cursor->AddFilter({.FilterText = "Amount > " + std::to_string(i)});
  EXPECT_EQ(MessageOf([&] { Cursor->AddFilter({.FilterText = "Amount > 0"}); }),
            "Tarn Engine Error # 9482 Too many filters defined for the table 'T'");
  EXPECT_EQ(Cursor->GetFilterCount(), 64u);
}

// The tree a text becomes: a comparison naming its column first when it
// decides the condition alone, operands of AND in the written order.
TEST_P(CursorFilterTextTest, AComparisonAloneNamesItsColumnFirst) {
  const TExpToken* turned = Cursor->AddFilter({.FilterText = "5 < Amount"}).GetExpression();
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->Opcode, op::Greater);
  EXPECT_EQ(turned->Left()->Kind, tk::ColumnName);
  EXPECT_EQ(turned->Left()->FieldNumber, kAmount);
  EXPECT_EQ(turned->Right()->Kind, tk::ConstantValue);
  EXPECT_EQ(ReadTokenInt32(*turned->Right()), 5);

  const TExpToken* negated = Cursor->AddFilter({.FilterText = "NOT (5 >= Amount)"}).GetExpression();
  ASSERT_EQ(negated->Kind, tk::UnaryOperator);
  EXPECT_EQ(negated->Left()->Opcode, op::LessOrEqual);
  EXPECT_EQ(negated->Left()->Left()->Kind, tk::ColumnName);

  const TExpToken* both = Cursor->AddFilter({.FilterText = "5 < Amount AND Small = 1"}).GetExpression();
  ASSERT_EQ(both->Opcode, op::And);
  EXPECT_EQ(both->Left()->Opcode, op::Less);
  EXPECT_EQ(both->Left()->Left()->Kind, tk::ConstantValue);
  EXPECT_EQ(both->Left()->Right()->Kind, tk::ColumnName);
}

// A join filter of the SQL engine: Amount = a constant bound to a column of
// another table, read from that table's row.
TEST_P(CursorFilterTextTest, RefreshingTakesBoundConstantsFromTheGivenRow) {
  auto otherColumn = std::make_unique<TExpToken>();
  otherColumn->Kind = tk::ColumnName;
  otherColumn->Name = "Limit";
  otherColumn->DataType = dt::Integer;
  otherColumn->SetDataSize(4);
  TExpTokenPtr bound = IntConstant(0);
  bound->BoundExpression = otherColumn.get();
  TExpTokenPtr tree = AmountEquals(std::move(bound));
  TFilter& filter = Cursor->AddFilter({.Expression = tree.release(), .OwnsExpression = true, .RunsAfterOthers = true});
  Cursor->ActivateFilter(&filter);
  EXPECT_EQ(Visible(), TIds{});

  // The other table's row: its Limit as four bytes; a null row gives NULL.
  const TFieldCallback readLimit = [](const TExprOwner&, const void* row, TExpToken& token) {
    token.SetDataSize(4);
    token.IsNull = row == nullptr;
    if (row != nullptr) std::memcpy(token.Value(), row, 4);
  };
  std::uint8_t row[4];
  for (const std::int32_t limit : {30, 50, 70}) {
    WriteI32LE(row, limit);
    Cursor->RefreshFilter(filter, row, readLimit, nullptr);
    EXPECT_EQ(Visible(), limit == 70 ? TIds{} : TIds{limit / 10}) << limit;
    EXPECT_EQ(Cursor->GetRecordCount(), limit == 70 ? 0 : 1) << limit;
  }
  Cursor->RefreshFilter(filter, nullptr, readLimit, nullptr);
  EXPECT_EQ(Visible(), TIds{});
  // A refresh stands the cursor before the first record of the new set.
  WriteI32LE(row, 40);
  Cursor->RefreshFilter(filter, row, readLimit, nullptr);
  EXPECT_TRUE(Cursor->AtBOF());
  EXPECT_EQ(Visible(), TIds{4});
}

TEST_P(CursorFilterTextTest, TheBuildTimeComesFromTheTickCounter) {
  struct TCase {
    std::uint32_t Start;
    std::uint32_t Step;
    double Seconds;
  };
  const TCase cases[] = {
      {1000, 250, 0.25},
      {5000, 0, 0.0},
      // The 32-bit counter wraps round during the build.
      {0xFFFFFF00u, 0x200, 0.512},
  };
  TFilter& filter = Cursor->AddFilter({.FilterText = "Amount > 20"});
  for (const TCase& c : cases) {
    std::uint32_t ticks = c.Start;
    Cursor->SetTickSource([&ticks, &c] {
      const std::uint32_t now = ticks;
      ticks += c.Step;
      return now;
    });
    Cursor->ActivateFilter(&filter);
    EXPECT_DOUBLE_EQ(Cursor->GetFilterBuildTime(), c.Seconds) << c.Start;
    Cursor->DeactivateFilter(&filter);
    EXPECT_DOUBLE_EQ(Cursor->GetFilterBuildTime(), c.Seconds) << "only activation times a build";
  }
  // The system's counter again: a build of six records takes well under a
  // second.
  Cursor->SetTickSource({});
  Cursor->ActivateFilter(&filter);
  EXPECT_GE(Cursor->GetFilterBuildTime(), 0.0);
  EXPECT_LT(Cursor->GetFilterBuildTime(), 5.0);
}

// TEXTSEARCH and TEXTOCCURS read the column's value and search it with the
// table's word rules, with a text index on the table or without one.
TEST_P(CursorFilterTextTest, TextSearchesRunOnEachRecord) {
  struct TCase {
    std::string Text;
    TIds Expected;
  };
  const TCase cases[] = {
      {"TEXTSEARCH('red' IN Title)", {1, 3, 5}},
      {"TEXTSEARCH('red blue' IN Title)", {3}},
      {"TEXTSEARCH('bl*' IN Title)", {2, 3}},
      {"TEXTSEARCH('red' IN Notes)", {1, 5}},
      {"NOT TEXTSEARCH('red' IN Notes)", {2, 3, 4, 6}},
      {"TEXTOCCURS('red' IN Notes) = 3", {5}},
      {"TEXTOCCURS('red' IN Notes) > 0 AND Amount < 20", {1}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Filtered({.FilterText = c.Text}), c.Expected) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(TextIndex, CursorFilterTextTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithTextIndex" : "WithoutTextIndex"; });

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
