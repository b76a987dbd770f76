#include <gtest/gtest.h>

#include "MemoryDataSet.h"
#include "dataset/Field.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

using O = TLocateOption;

// Rows in an order that makes the first match differ from a sorted one.
std::unique_ptr<TMemoryDataSet> People() {
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "people");
  dataSet->AddColumn("id", TFieldType::Integer);
  dataSet->AddColumn("name", TFieldType::String, 20);
  dataSet->AddRow({TVariant(1), TVariant("jones")});
  dataSet->AddRow({TVariant(2), TVariant("smith")});
  dataSet->AddRow({TVariant(3), TVariant("Smithers")});
  dataSet->AddRow({TVariant(4), TVariant("\xC9mile")});  // "Émile" in Windows-1252
  dataSet->AddRow({TVariant(5), TVariant::Null()});
  dataSet->Open();
  return dataSet;
}

TEST(MemoryLocateTest, FindsTheFirstRowInRowOrder) {
  struct Case {
    const char* Field;
    TVariant Value;
    TLocateOptions Options;
    int Id;  // 0: not found
  };
  const Case cases[] = {
      {"name", TVariant("Sm"), {O::CaseInsensitive, O::PartialKey}, 2},
      {"name", TVariant("Sm"), {O::PartialKey}, 3},
      {"name", TVariant("smith"), {}, 2},
      {"name", TVariant("SMITH"), {}, 0},
      {"name", TVariant("SMITH"), {O::CaseInsensitive}, 2},
      {"name", TVariant("smi"), {O::CaseInsensitive}, 0},
      {"name", TVariant("smithersons"), {O::CaseInsensitive, O::PartialKey}, 0},
      {"name", TVariant("\xE9m"), {O::CaseInsensitive, O::PartialKey}, 4},  // "ém" finds "Émile"
      {"name", TVariant::Null(), {}, 5},
      {"id", TVariant(3), {}, 3},
      {"id", TVariant(9), {}, 0},
  };
  for (const Case& c : cases) {
    auto dataSet = People();
    dataSet->Last();
    const bool found = dataSet->Locate(c.Field, c.Value, c.Options);
    SCOPED_TRACE(std::string(c.Field) + " " + (c.Value.IsNull() ? "null" : c.Value.AsString()));
    EXPECT_EQ(found, c.Id != 0);
    // A miss leaves the dataset on the row it was on.
    EXPECT_EQ(dataSet->FieldByName("id")->GetAsInteger(), c.Id != 0 ? c.Id : 5);
  }
}

// Controls following the dataset learn of a found row as of any move; a
// miss moves nothing and tells nobody.
TEST(MemoryLocateTest, OnlyAFoundRowScrolls) {
  auto dataSet = People();
  int scrolls = 0;
  dataSet->SetAfterScroll([&](TDataSet&) { ++scrolls; });
  EXPECT_FALSE(dataSet->Locate("name", TVariant("x"), {O::PartialKey}));
  EXPECT_EQ(scrolls, 0);
  EXPECT_TRUE(dataSet->Locate("name", TVariant("SMITHERS"), {O::CaseInsensitive}));
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(dataSet->FieldByName("id")->GetAsInteger(), 3);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
