#include "app/widgets/IncrementalSearch.h"

#include <gtest/gtest.h>

#include "BoundControlFixture.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TFieldType;
using dataset::TVariant;

class IncrementalSearchTest : public BoundControlFixture {
 protected:
  void SetUp() override {
    BoundControlFixture::SetUp();
    auto& data = MakeDataSet("customer");
    data.AddColumn("FirstName", TFieldType::String, 15);
    data.AddColumn("LastName", TFieldType::String, 15);
    for (const auto& [first, last] : std::vector<std::pair<const char*, const char*>>{
             {"Ann", "jones"}, {"Bea", "smith"}, {"Cy", "Smithers"}, {"Dot", "Stone"}, {"\xC9lise", "Young"}})
      data.AddRow({TVariant(first), TVariant(last)});
    data.Open();
    Search.SetDataSource(&Source);
    Search.SetSearchField("LastName");
  }
  std::string Current(const char* field = "LastName") const { return Field(field).GetAsString(); }

  TIncrementalSearch Search;
};

TEST_F(IncrementalSearchTest, MovesToTheFirstRowStartingWithTheTextIgnoringCase) {
  struct Case {
    const char* Text;
    const char* Found;  // the row the dataset stands on afterwards
  };
  // A text no row starts with leaves the dataset where its last found
  // beginning put it.
  const Case cases[] = {{"Sm", "smith"},      {"SMITHE", "Smithers"}, {"st", "Stone"},
                        {"j", "jones"},       {"smithx", "smith"},    {"Smithersons", "Smithers"},
                        {"x", "jones"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    DataSet->First();
    Search.clear();
    TypeText(&Search, c.Text);
    EXPECT_EQ(Current(), c.Found);
  }
}

TEST_F(IncrementalSearchTest, TheBoxCompletesTheTypedTextWithTheMatch) {
  TypeText(&Search, "Sm");
  EXPECT_EQ(Search.text(), "Smith");
  EXPECT_EQ(Search.selectedText(), "ith");  // the next key types over the rest
  TypeText(&Search, "ithe");
  EXPECT_EQ(Search.text(), "Smithers");
  EXPECT_EQ(Current(), "Smithers");

  // Deleting searches again but completes nothing, or the deleted letters
  // would come straight back.
  PressKey(&Search, Qt::Key_Backspace);  // the selected "rs"
  EXPECT_EQ(Search.text(), "Smithe");
  PressKey(&Search, Qt::Key_Backspace);
  EXPECT_EQ(Search.text(), "Smith");
  EXPECT_EQ(Current(), "smith");
}

TEST_F(IncrementalSearchTest, TheSearchFieldCanBeSwitched) {
  Search.SetSearchField("FirstName");
  TypeText(&Search, "c");
  EXPECT_EQ(Current("FirstName"), "Cy");
  Search.clear();
  TypeText(&Search, QString::fromUtf8("\u00e9"));  // "é" finds "Élise" through the code page
  EXPECT_EQ(Current("FirstName"), "\xC9lise");
}

TEST_F(IncrementalSearchTest, TextNoRowCanHoldOrAClosedListFindsNothing) {
  DataSet->Last();
  EXPECT_FALSE(Search.Search(QString::fromUtf8("\u2615")));
  EXPECT_EQ(Current(), "Young");
  EXPECT_FALSE(Search.Search(""));
  DataSet->Close();
  EXPECT_FALSE(Search.Search("Sm"));
  EXPECT_TRUE(Errors.empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
