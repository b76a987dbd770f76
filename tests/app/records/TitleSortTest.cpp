/*
 * Checks sorting by a click on a column title, where the last line of a query's SQL is the record
 * of the current order. TitleImage and NextOrderLine compare that line with a column's known order
 * lines to choose the image and the next order. ApplyTitleSort puts the new line in place, runs
 * the query again and returns to the selected row by its identifier. The text rules are tested on
 * strings alone, and the complete click on a query over the fixture's products.
 */
#include "app/records/TitleSort.h"

#include <gtest/gtest.h>

#include <cctype>

#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/RecordsFixture.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Every sortable column of the four lists: two clicks sort descending,
// then ascending, and the title images follow.
TEST(TitleSort, ClicksAlternateDescendingAndAscendingOnEveryList) {
  struct TCase {
    const TTitleSortColumns* Columns;
    std::string Field;
    std::string Descending;
    std::string Ascending;
  };
  // The lines are compared character for character, so alias and ending matter: invoices use I,
  // products P, and both categories and search results C. The product and category lists end in
  // NOCASE, the other two do not.
  for (const TCase& c : {
           TCase{&InvoiceSortColumns(), "InvoiceDate", "ORDER BY I.InvoiceDate DESC", "ORDER BY I.InvoiceDate ASC"},
           TCase{&InvoiceSortColumns(), "InvoiceNo", "ORDER BY I.InvoiceNo DESC", "ORDER BY I.InvoiceNo ASC"},
           TCase{&InvoiceSortColumns(), "InvoiceTotal", "ORDER BY I.InvoiceTotal DESC", "ORDER BY I.InvoiceTotal ASC"},
           TCase{&ProductSortColumns(), "ProductNo", "ORDER BY P.ProductNo DESC NOCASE",
                 "ORDER BY P.ProductNo ASC NOCASE"},
           TCase{&ProductSortColumns(), "Product", "ORDER BY P.Product DESC NOCASE", "ORDER BY P.Product ASC NOCASE"},
           TCase{&ProductSortColumns(), "ProductOnHand", "ORDER BY P.ProductOnHand DESC NOCASE",
                 "ORDER BY P.ProductOnHand ASC NOCASE"},
           TCase{&ProductSortColumns(), "ProductPrice", "ORDER BY P.ProductPrice DESC NOCASE",
                 "ORDER BY P.ProductPrice ASC NOCASE"},
           TCase{&CategorySortColumns(), "Category", "ORDER BY C.Category DESC NOCASE",
                 "ORDER BY C.Category ASC NOCASE"},
           TCase{&SearchSortColumns(), "FirstName", "ORDER BY C.FirstName DESC", "ORDER BY C.FirstName ASC"},
           TCase{&SearchSortColumns(), "LastName", "ORDER BY C.LastName DESC", "ORDER BY C.LastName ASC"},
           TCase{&SearchSortColumns(), "Address", "ORDER BY C.Address DESC", "ORDER BY C.Address ASC"},
       }) {
    const TTitleSortColumns& columns = *c.Columns;
    // From any other last line the first click sorts descending.
    for (const std::string& start : {std::string("ORDER BY X.Other ASC"), std::string("WHERE 1 = 1")}) {
      // Image 2 marks a column that can sort but does not determine the present order. Below, 0
      // stands for descending and 1 for ascending.
      EXPECT_EQ(TitleImage(columns, start, c.Field), 2) << c.Field << " / " << start;
      EXPECT_EQ(NextOrderLine(columns, start, c.Field), c.Descending) << c.Field << " / " << start;
    }
    EXPECT_EQ(TitleImage(columns, c.Descending, c.Field), 0) << c.Field;
    // Only the exact descending line leads to ascending. Every other line, the ascending one
    // included, leads to descending, which makes repeated clicks alternate.
    EXPECT_EQ(NextOrderLine(columns, c.Descending, c.Field), c.Ascending) << c.Field;
    EXPECT_EQ(TitleImage(columns, c.Ascending, c.Field), 1) << c.Field;
    EXPECT_EQ(NextOrderLine(columns, c.Ascending, c.Field), c.Descending) << c.Field;
    std::string lower = c.Descending;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // In lower case the line is no longer recognised as this column's order, so it counts as a
    // foreign one and the next click gives descending again instead of ascending.
    EXPECT_EQ(TitleImage(columns, lower, c.Field), 2) << "exact, case-sensitive: " << lower;
    EXPECT_EQ(NextOrderLine(columns, lower, c.Field), c.Descending) << lower;
    // Columns that do not sort have no image and no order.
    EXPECT_EQ(TitleImage(columns, c.Descending, "CustomerID"), std::nullopt);
    // An empty optional differs from image 2: it says that the column cannot be sorted at all.
    EXPECT_EQ(NextOrderLine(columns, c.Descending, "CustomerID"), std::nullopt);
    // Field names compare exactly too.
    EXPECT_EQ(TitleImage(columns, c.Descending, lower.substr(lower.rfind('.') + 1)), std::nullopt);
  }
}

TEST(TitleSort, LastLineIsReplacedAlone) {
  EXPECT_EQ(LastSqlLine("SELECT *\nFROM T\nORDER BY A"), "ORDER BY A");
  // Text without a line break is its own last line, so replacing that line replaces the whole
  // text.
  EXPECT_EQ(LastSqlLine("ORDER BY A"), "ORDER BY A");
  EXPECT_EQ(ReplaceLastSqlLine("SELECT *\nFROM T\nORDER BY A", "ORDER BY B"), "SELECT *\nFROM T\nORDER BY B");
  EXPECT_EQ(ReplaceLastSqlLine("ORDER BY A", "ORDER BY B"), "ORDER BY B");
}

class TitleSortQueryTest : public RecordsFixture {
 protected:
  std::unique_ptr<tarn::TTarnQuery> Products(const std::string& category) {
    // The order must stand on a line of its own at the end, because sorting replaces the last line
    // whatever it holds. Without it the WHERE line would be lost.
    return PrivateQuery({"SELECT *", "FROM Product P", "WHERE P.CategoryID = " + SqlQuoted(category),
                         "ORDER BY P.Product ASC NOCASE"});
  }
  static std::vector<std::string> Names(tarn::TTarnQuery& query) {
    std::vector<std::string> names;
    // Walks the query itself from first row to last, so the caller's current row is lost. The
    // tests check the selected row before calling this.
    for (query.First(); !query.GetEof(); query.Next()) names.push_back(query.FieldByName("Product")->GetAsString());
    return names;
  }
};

TEST_F(TitleSortQueryTest, SortsByTheClickedColumnAndKeepsTheSelectedRow) {
  auto products = Products(rows::kCategoryColour);
  ASSERT_TRUE(LocateId(*products, "ProductID", rows::kProductBalm));

  // The query starts in name order, which is a foreign order for the price column, so this first
  // click sorts descending.
  ASSERT_TRUE(ApplyTitleSort(*products, ProductSortColumns(), "ProductPrice", "ProductID"));
  EXPECT_EQ(LastSqlLine(products->GetSQL()), "ORDER BY P.ProductPrice DESC NOCASE");
  EXPECT_EQ(products->FieldByName("ProductID")->GetAsString(), rows::kProductBalm) << "the selected row stays";
  std::vector<std::string> names = Names(*products);
  // Balm was first by name and is now last by price, so staying on it above took a search by
  // identifier and not by position.
  EXPECT_EQ(names, (std::vector<std::string>{"Blush", "Lipstick", "Liner", "Balm"}));

  // Names has moved the query to its end, so a row has to be selected again before the second
  // click. Blush then moves from first to last place and must stay current.
  ASSERT_TRUE(LocateId(*products, "ProductID", rows::kProductBlush));
  ASSERT_TRUE(ApplyTitleSort(*products, ProductSortColumns(), "ProductPrice", "ProductID"));
  EXPECT_EQ(LastSqlLine(products->GetSQL()), "ORDER BY P.ProductPrice ASC NOCASE");
  EXPECT_EQ(products->FieldByName("ProductID")->GetAsString(), rows::kProductBlush);
  EXPECT_EQ(Names(*products), (std::vector<std::string>{"Balm", "Liner", "Lipstick", "Blush"}));
}

TEST_F(TitleSortQueryTest, AnEmptyListOrAnotherColumnChangesNothing) {
  auto empty = Products(rows::kCategoryEmpty);
  const std::string before = empty->GetSQL();
  // The column is sortable, but with no rows there is nothing to sort. The SQL stays as it was and
  // the query stays open.
  EXPECT_FALSE(ApplyTitleSort(*empty, ProductSortColumns(), "ProductPrice", "ProductID"));
  EXPECT_EQ(empty->GetSQL(), before);
  EXPECT_TRUE(empty->GetActive());

  auto products = Products(rows::kCategorySkin);
  // CategoryID is a column of the table but not one of the sortable ones, so the click is refused
  // and the name order remains.
  EXPECT_FALSE(ApplyTitleSort(*products, ProductSortColumns(), "CategoryID", "ProductID"));
  EXPECT_EQ(LastSqlLine(products->GetSQL()), "ORDER BY P.Product ASC NOCASE");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
