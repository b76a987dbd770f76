// The grid's columns and their layout in an INI file section.
#include "app/widgets/GridColumns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Holds the part of a column that a stored layout carries, so one comparison of two lists checks
// order, widths and visibility together. The title is left out and needs its own check.
struct TShown {
  std::string FieldName;
  int Width;
  bool Visible;
  bool operator==(const TShown&) const = default;
};

// Lets a failed comparison print the fields instead of raw bytes. The bool prints as 1 or 0, so a
// column reads like its stored line, such as ProductNo,80,1.
std::ostream& operator<<(std::ostream& out, const TShown& column) {
  return out << column.FieldName << "," << column.Width << "," << column.Visible;
}

std::vector<TShown> Shown(const TGridColumns& columns) {
  std::vector<TShown> shown;
  for (std::size_t i = 0; i < columns.Count(); ++i)
    shown.push_back({columns.At(i).FieldName, columns.At(i).Width, columns.At(i).Visible});
  return shown;
}

// The columns a window defines, in its own order.
void Define(TGridColumns& columns) {
  columns.Add("ProductNo", "Product No", 80);
  columns.Add("Product", "Product", 200);
  columns.Add("ProductOnHand", "On Hand", 60);
  columns.Add("ProductPrice", "Price", 70);
}

// A file that cannot be opened gives an empty string here, so a missing file shows up as a text
// mismatch.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so the text is flushed and the file closed before the next statement
// reads it.
void WriteFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

class GridColumnsTest : public ::testing::Test {
 protected:
  // Must stay above File, whose initializer calls Dir.Path(); members are built in the order they
  // are declared.
  testing::TempDir Dir;
  std::string File = (Dir.Path() / "belvane.ini").string();
};

TEST_F(GridColumnsTest, MoveKeepsTheOthersInOrderAndTellsOfEachChange) {
  TGridColumns columns;
  std::vector<TColumnsChange> changes;
  columns.SetOnChange([&](TColumnsChange change) { changes.push_back(change); });
  Define(columns);
  // The last column goes to the front and the three before it each shift one place right.
  columns.Move(3, 0);
  EXPECT_EQ(Shown(columns), (std::vector<TShown>{{"ProductPrice", 70, true},
                                                 {"ProductNo", 80, true},
                                                 {"Product", 200, true},
                                                 {"ProductOnHand", 60, true}}));
  // The second argument is the index the column ends up at, so 0 to 3 puts it last and restores
  // the defined order.
  columns.Move(0, 3);
  EXPECT_EQ(columns.At(3).FieldName, "ProductPrice");
  columns.SetFooterValue(1, "$1.00");
  // Four single adds, two moves and one footer value make seven notices.
  EXPECT_EQ(changes.size(), 7u);
  EXPECT_EQ(changes.back(), TColumnsChange::Footer);
  // Names match without regard to case, and Product is back at index 1 only because the second
  // move undid the first.
  EXPECT_EQ(columns.IndexOf("PRODUCT"), 1);
  EXPECT_EQ(columns.IndexOf("Missing"), -1);
  // With four columns the highest valid target is 3; the count itself is refused, not taken as
  // "append".
  EXPECT_THROW(columns.Move(0, 4), std::out_of_range);
}

TEST_F(GridColumnsTest, ColumnsAddedTogetherComeInOrderWithOneNotice) {
  TGridColumns columns;
  std::vector<TColumnsChange> changes;
  columns.SetOnChange([&](TColumnsChange change) { changes.push_back(change); });
  columns.Add("ProductNo", "Product No", 80);
  // The first entry leaves Visible out and must come out shown; the second has a negative width,
  // which is stored as 0.
  columns.AddAll({{.FieldName = "Product", .Title = "Product", .Width = 200},
                  {.FieldName = "ProductOnHand", .Title = "On Hand", .Width = -5, .Visible = false}});
  EXPECT_EQ(Shown(columns), (std::vector<TShown>{{"ProductNo", 80, true},
                                                 {"Product", 200, true},
                                                 {"ProductOnHand", 0, false}}));
  EXPECT_EQ(columns.At(2).Title, "On Hand");
  // One notice comes from Add and one from AddAll, although the latter brought two columns.
  EXPECT_EQ(changes, (std::vector<TColumnsChange>{TColumnsChange::Layout, TColumnsChange::Layout}));
  // An empty list changes nothing, so the count stays at two.
  columns.AddAll({});
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(GridColumnsTest, LayoutRoundTrip) {
  TGridColumns columns;
  Define(columns);
  // The order is now ProductOnHand, ProductNo, Product, ProductPrice, so the next two calls, which
  // go by position, hit ProductNo and ProductPrice.
  columns.Move(2, 0);
  columns.SetWidth(1, 95);
  columns.SetVisible(3, false);
  columns.SaveLayout(File, "gridProduct");
  EXPECT_EQ(ReadFile(File),
            "[gridProduct]\n"
            "Column1=ProductOnHand,60,1\n"
            "Column2=ProductNo,95,1\n"
            "Column3=Product,200,1\n"
            "Column4=ProductPrice,70,0\n");

  TGridColumns again;
  Define(again);
  // The second set starts from the program's own order and widths, so whatever matches afterwards
  // came through the file.
  again.LoadLayout(File, "gridProduct");
  EXPECT_EQ(Shown(again), Shown(columns));
  // Titles stay the program's.
  EXPECT_EQ(again.At(0).Title, "On Hand");
}

TEST_F(GridColumnsTest, SavingKeepsTheRestOfTheFile) {
  WriteFile(File, "[General]\nPrompt=1\n[gridProduct]\nColumn1=Product,10,1\n");
  TGridColumns columns;
  Define(columns);
  // The section is found despite the different case and its header keeps the old spelling. Column1
  // is overwritten in place, and the lines it lacked are added below.
  columns.SaveLayout(File, "gridproduct");
  EXPECT_EQ(ReadFile(File),
            "[General]\nPrompt=1\n[gridProduct]\n"
            "Column1=ProductNo,80,1\nColumn2=Product,200,1\nColumn3=ProductOnHand,60,1\nColumn4=ProductPrice,70,1\n");
}

// A stored layout meets the program's columns: what it names comes first,
// what it does not name follows in the program's order, and lines that are
// not a column of this program change nothing.
TEST_F(GridColumnsTest, LoadingAnOldOrDamagedLayout) {
  // Section is the text below the [gridProduct] header; when it is empty, the file gets a
  // different section instead.
  struct TCase {
    const char* Name;
    std::string Section;
    std::vector<TShown> Expected;
  };
  const std::vector<TShown> defined{
      {"ProductNo", 80, true}, {"Product", 200, true}, {"ProductOnHand", 60, true}, {"ProductPrice", 70, true}};
  // Unknown or malformed lines are skipped without ending the list: Column1 to Column5 below are
  // refused, yet Column6 still counts. A width of 0 is accepted, while a negative one is not. For
  // a field named twice the first line wins, so Product gets 40 and hidden, not 50 and shown. A
  // missing number does end the list, so with no Column2 the Column3 line has no effect.
  const std::vector<TCase> cases{
      {"no section", "", defined},
      {"a field the program lost", "Column1=Gone,5,1\nColumn2=ProductPrice,30,1\n",
       {{"ProductPrice", 30, true}, {"ProductNo", 80, true}, {"Product", 200, true}, {"ProductOnHand", 60, true}}},
      {"a field named twice", "Column1=product,40,0\nColumn2=Product,50,1\n",
       {{"Product", 40, false}, {"ProductNo", 80, true}, {"ProductOnHand", 60, true}, {"ProductPrice", 70, true}}},
      {"lines that are not columns",
       "Column1=Product,wide,1\nColumn2=Product,-3,1\nColumn3=Product,10,2\nColumn4=Product,10\nColumn5=,10,1\n"
       "Column6=ProductOnHand,0,1\n",
       {{"ProductOnHand", 0, true}, {"ProductNo", 80, true}, {"Product", 200, true}, {"ProductPrice", 70, true}}},
      {"a gap ends the list", "Column1=Product,10,1\nColumn3=ProductNo,10,1\n",
       {{"Product", 10, true}, {"ProductNo", 80, true}, {"ProductOnHand", 60, true}, {"ProductPrice", 70, true}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The other section holds a valid Column1 line, so a load that ignored section names would
    // move Product to the front and fail.
    WriteFile(File, c.Section.empty() ? "[Other]\nColumn1=Product,10,1\n" : "[gridProduct]\n" + c.Section);
    TGridColumns columns;
    Define(columns);
    columns.LoadLayout(File, "gridProduct");
    EXPECT_EQ(Shown(columns), c.Expected);
  }
}

TEST_F(GridColumnsTest, AMissingFileChangesNothingAndIsNotMade) {
  TGridColumns columns;
  Define(columns);
  columns.LoadLayout(File, "gridProduct");
  EXPECT_EQ(columns.At(0).FieldName, "ProductNo");
  EXPECT_FALSE(std::filesystem::exists(File));
}

TEST_F(GridColumnsTest, AFailedSaveRaisesWithTheFileName) {
  TGridColumns columns;
  Define(columns);
  // The parent folder does not exist, so the file cannot be created there.
  const std::string file = (Dir.Path() / "missing" / "belvane.ini").string();
  try {
    columns.SaveLayout(file, "gridProduct");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
