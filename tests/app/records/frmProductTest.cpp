// The products window with its product and category dialogs, driven as the
// consultant drives them, on the shared rows:
//   Colour: Balm (C3, sold on an invoice), Blush and Liner (no number),
//           Lipstick (Z0, none on hand)
//   Skin:   Cleanser (A1, 3 on hand, 9.99), Toner (B2)
//   Empty:  no products
#include "app/records/frmProduct.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCategoryDetail.h"
#include "app/records/frmProductDetail.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBSpinEdit.h"
#include "app/widgets/GridHeader.h"
#include "app/widgets/IniFile.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using namespace rows;

// Replaces a box's text as typing over it does.
void TypeOver(QLineEdit* edit, const QString& text) {
  // Typing replaces the selection with its first key. An empty text sends no key and would leave
  // the old content standing, so a Backspace removes the selection instead.
  edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Backspace);
  else
    QTest::keyClicks(edit, text);
}

// The Expect helpers queue what the next prompt must be and how it is answered. They therefore
// have to run before the click that brings the prompt up, since the click returns after the dialog
// is done. A test checks the stored rows through Value and Count, and what the window shows
// through its queries and its count panel.
class ProductWindowTest : public RecordsFixture {
 protected:
  std::unique_ptr<TfrmProduct> OpenWindow() { return std::make_unique<TfrmProduct>(Records()); }

  // Moves the window's own query, as a click on a grid row would. The assertion leaves just this
  // helper when the row is missing, so the test goes on with whatever row was current and the
  // printed identifier tells which one was not found.
  static void Select(dataset::TDataSet& list, const std::string& idField, const std::string& id) {
    ASSERT_TRUE(LocateId(list, idField, id)) << id;
  }
  static std::string Current(dataset::TDataSet& list, const std::string& idField) {
    return list.FieldByName(idField)->GetAsString();
  }
  // The product names in the order the window lists them.
  static std::vector<std::string> Listed(TfrmProduct& window) {
    // Reading the names moves the query through its whole list, and that is the query the grid and
    // the buttons work on. The selected product is noted first and located again afterwards, so
    // that a check of the order does not change what the next click acts on.
    std::vector<std::string> names;
    const std::string at = Current(*window.qryProduct, "ProductID");
    for (window.qryProduct->First(); !window.qryProduct->GetEof(); window.qryProduct->Next())
      names.push_back(window.qryProduct->FieldByName("Product")->GetAsString());
    LocateId(*window.qryProduct, "ProductID", at);
    return names;
  }
  // Gives the number of the sort image in a column's title. As the sort test shows, 0 marks the
  // column sorted descending, 1 ascending, and 2 a column that can sort but does not at present.
  static int Image(TDBGrid& grid, const std::string& field) {
    return static_cast<const TGridHeader&>(grid.Header()).TitleImageOf(grid.Columns().IndexOf(field));
  }

  // The product dialog shown next: Edit fills it in, then OK (or Cancel).
  void ExpectProductDialog(std::function<void(TfrmProductDetail&)> edit, bool ok = true) {
    // The function is captured by value because it runs later, when a click opens the dialog and
    // this helper has long returned. The result is read after the button click, so it is the one
    // the button gave.
    Prompts.ExpectModal<TfrmProductDetail>([edit, ok](TfrmProductDetail& dialog) {
      edit(dialog);
      (ok ? dialog.btnOK : dialog.btnCancel)->click();
      return dialog.result();
    });
  }
  void ExpectCategoryDialog(const QString& name, bool ok) {
    // Name and button are captured by value for the same reason as in the product dialog: the
    // caller's arguments are gone by the time the dialog opens.
    Prompts.ExpectModal<TfrmCategoryDetail>([name, ok](TfrmCategoryDetail& dialog) {
      TypeOver(dialog.edtCategory, name);
      (ok ? dialog.btnOK : dialog.btnCancel)->click();
      return dialog.result();
    });
  }
  void ExpectError(const QString& text) { Prompts.ExpectBox(text, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok); }
  void ExpectQuestion(const QString& text, TBoxAnswer answer) {
    Prompts.ExpectBox(text, TBoxIcon::Question, TBoxButtons::YesNo, answer);
  }
  // A row that does not exist reads as "<gone>", which differs from a row whose field is empty. A
  // check against an expected text then fails with a telling value when the product was deleted or
  // not stored.
  std::string ProductField(const std::string& id, const std::string& field) const {
    return Value("product", "ProductID", id, field).value_or("<gone>");
  }
};

// With no placement stored, the window opens centred on the main window's
// screen with the size it shows at, not left in the screen's corner. The
// tests' screen (800 x 800) is narrower than the window: it starts at the
// screen's left edge, where its caption can be reached. (Screens the window
// fits: WindowsOpenCentredTest.)
TEST_F(ProductWindowTest, WithNoPlacementStoredTheWindowOpensCentred) {
  // The main window is smaller than the screen and sits in its corner, so centring on the main
  // window would give another place than centring on its screen.
  QWidget main;
  main.setWindowTitle("Belvane");
  main.setGeometry(0, 0, 640, 480);
  main.show();
  TfrmProduct products(Records(), &main);
  const QRect screen = main.screen()->availableGeometry();
  products.show();
  const QRect placed = products.frameGeometry();
  // The check of the left edge means something only while the window is wider than the screen. If
  // it ever becomes narrower, the test stops here and does not go on with a premise that no longer
  // holds.
  ASSERT_GT(placed.width(), screen.width());
  EXPECT_EQ(placed.left(), screen.left());
  // Half of an odd height is rounded, so the two centres may lie one pixel apart.
  EXPECT_NEAR(placed.center().y(), screen.center().y(), 1);
  // Placed once: shown again, it stays where it was.
  products.hide();
  products.show();
  EXPECT_EQ(products.frameGeometry().topLeft(), placed.topLeft());
  // The screen as a person sees it: the window over the main window.
  QApplication::processEvents();
  const QPixmap shot = main.screen()->grabWindow(0);
  // This saves a picture of the main window alone and also tells the folder the pictures go to.
  // The grab of the whole screen is then saved beside it.
  const std::filesystem::path folder = SaveScreenshot(main, "frmProductCentredMain", Env.Home()).parent_path();
  EXPECT_TRUE(shot.save(QString::fromStdString((folder / "frmProductCentred.png").string()), "PNG"));
}

TEST_F(ProductWindowTest, TheRecordCountFollowsTheSelectedCategory) {
  auto window = OpenWindow();
  // Nothing has been selected yet: the window opens on the first category by name, and Colour
  // comes before Empty and Skin.
  EXPECT_EQ(Current(*window->qryCategory, "Category"), "Colour");  // names in order
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 4");
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 2");
  EXPECT_EQ(Listed(*window), (std::vector<std::string>{"Cleanser", "Toner"}));
  Select(*window->qryCategory, "CategoryID", kCategoryEmpty);
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 0");
}

TEST_F(ProductWindowTest, AProductNeedsACategoryFirst) {
  {
    // The table is closed at the end of the block, before the window opens and reads the
    // categories. Deleting leaves another row current while there is one, so the loop needs no
    // step forward. The products stay behind without their categories.
    auto categories = PrivateTable("category");
    while (!categories->IsEmpty()) categories->Delete();
  }
  auto window = OpenWindow();
  ExpectError("You cannot add a Product until you have first created a Category.");
  window->btnNewProduct->click();
  // The four products of Colour and the two of Skin are still there, and none was added.
  EXPECT_EQ(Count("product"), 6);
}

TEST_F(ProductWindowTest, ANewProductStartsInTheSelectedCategoryWithNoneOnHand) {
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  std::string id;
  // Capturing by reference works here because the dialog runs inside the click below, while the
  // test's variables are alive.
  ExpectProductDialog([&](TfrmProductDetail& dialog) {
    // The identifier is given when the new record starts, not when it is stored. It is kept from
    // here to find the row after OK.
    id = dialog.tblProduct->FieldByName("ProductID")->GetAsString();
    EXPECT_EQ(dialog.cboCategory->currentText(), "Skin");
    EXPECT_EQ(dialog.edtQuantity->text(), "0");
    TypeOver(dialog.edtProductNo, "S1");
    TypeOver(dialog.edtProduct, "Serum");
    TypeOver(dialog.edtPrice, "24.5");
  });
  window->btnNewProduct->click();
  // New identifiers are eight characters long. If the dialog had not run, the identifier would be
  // empty and the checks below would look for no product at all.
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(ProductField(id, "Product"), "Serum");
  EXPECT_EQ(ProductField(id, "ProductNo"), "S1");
  EXPECT_EQ(ProductField(id, "CategoryID"), kCategorySkin);
  EXPECT_EQ(ProductField(id, "ProductOnHand"), "0");
  EXPECT_EQ(ProductField(id, "ProductPrice"), "24.5");
  EXPECT_EQ(Current(*window->qryProduct, "ProductID"), id);  // the list shows it selected
  // Cleanser and Toner make two, and Serum is the third.
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 3");

  // Cancel stores nothing.
  ExpectProductDialog([](TfrmProductDetail& dialog) { TypeOver(dialog.edtProduct, "Mask"); }, false);
  window->btnNewProduct->click();
  // The six shared products and Serum make seven. Mask was typed but its record was dropped.
  EXPECT_EQ(Count("product"), 7);
}

// Product numbers are unique among the non-empty ones, across categories;
// the product being edited is not compared with itself.
TEST_F(ProductWindowTest, AProductNumberAnotherProductHasIsRefused) {
  // One attempt to give a product a number: the category selected first, the product edited or a
  // new one, the number typed, and whether OK must refuse it.
  struct TCase {
    const char* Name;
    std::string Category;
    std::string Product;  // empty: a new product
    QString Number;
    bool Refused;
  };
  // The cases run one after another on the same rows, so what an accepted case stores is there for
  // the next. The first leaves a third product without a number beside Blush and Liner. The last
  // relies on Balm still having C3, which the case of Balm keeping its own number leaves
  // unchanged.
  const TCase cases[] = {
      {"a third empty number", kCategorySkin, "", "", false},
      {"a number of another category", kCategorySkin, "", "Z0", true},
      {"A1 keeps its own number", kCategorySkin, kProductA1, "A1", false},
      {"A1 takes B2's number", kCategorySkin, kProductA1, "B2", true},
      {"a quote in the identifier", kCategoryColour, kProductBalm, "C3", false},
      {"an empty number kept", kCategoryColour, kProductBlush, "", false},
      {"an empty number given a used one", kCategoryColour, kProductLiner, "C3", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Counted again for each case, because an accepted new product stays in the table: the first
    // case finds six products and the second seven.
    const int productsBefore = Count("product");
    auto window = OpenWindow();
    Select(*window->qryCategory, "CategoryID", c.Category);
    if (!c.Product.empty()) Select(*window->qryProduct, "ProductID", c.Product);
    // The number to compare with when the change is refused. A new product has none, and its case
    // is checked by the row count instead.
    const std::string before = c.Product.empty() ? "" : ProductField(c.Product, "ProductNo");
    bool stayedOpen = false;
    // This dialog is handled here and not by the helper, because after a refusal it is still open
    // and needs a second click to end.
    Prompts.ExpectModal<TfrmProductDetail>([&](TfrmProductDetail& dialog) {
      TypeOver(dialog.edtProductNo, c.Number);
      TypeOver(dialog.edtProduct, c.Name);
      // The error box comes up during the click on OK below, so it is queued just before, from
      // inside the dialog.
      if (c.Refused) ExpectError("ProductNo already exists.  Try again.");
      dialog.btnOK->click();
      // An accepted dialog has closed itself. Otherwise OK was refused and the dialog is still
      // open, which is noted before Cancel closes it.
      if (dialog.result() == QDialog::Accepted) return dialog.result();
      stayedOpen = true;
      dialog.btnCancel->click();
      return dialog.result();
    });
    (c.Product.empty() ? window->btnNewProduct : window->btnEditProduct)->click();
    EXPECT_EQ(stayedOpen, c.Refused);
    if (c.Product.empty()) {
      // A refused new product leaves no row behind, not even one without a number.
      EXPECT_EQ(Count("product"), productsBefore + (c.Refused ? 0 : 1));
    } else {
      EXPECT_EQ(ProductField(c.Product, "ProductNo"), c.Refused ? before : c.Number.toStdString());
      // The case's name was typed as the product's name, so the row carries it exactly when OK was
      // accepted. For Liner, which is refused C3, both the empty number and the old name must
      // remain: a refusal stores no part of the edit.
      EXPECT_EQ(ProductField(c.Product, "Product") == c.Name, !c.Refused);
    }
  }
}

// New products start with none on hand and sales bring stock to none, so
// 0 stays what it is; large stocks are taken.
TEST_F(ProductWindowTest, TheOnHandBoxKeepsNoneAndTakesLargeStocks) {
  auto window = OpenWindow();
  // Lipstick is in Colour, the category the window opens on, so no category has to be selected
  // first.
  Select(*window->qryProduct, "ProductID", kProductZ0);
  ExpectProductDialog([](TfrmProductDetail& dialog) {
    EXPECT_EQ(dialog.edtQuantity->minimum(), 0);
    // The upper limit is that of a 32-bit integer, 2147483647.
    EXPECT_EQ(dialog.edtQuantity->maximum(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(dialog.edtQuantity->text(), "0");
    // Only the name is typed over. Storing the record must not turn the untouched 0 into another
    // number or into an empty field.
    TypeOver(dialog.edtProduct, "Lip Colour");
  });
  window->btnEditProduct->click();
  EXPECT_EQ(ProductField(kProductZ0, "Product"), "Lip Colour");
  EXPECT_EQ(ProductField(kProductZ0, "ProductOnHand"), "0");

  Select(*window->qryProduct, "ProductID", kProductLiner);
  // TypeOver works on a line edit, so the one inside the spin box is looked up. Four digits show
  // that the stock is neither cut to a smaller limit nor stored with a separator.
  ExpectProductDialog([](TfrmProductDetail& dialog) { TypeOver(dialog.edtQuantity->findChild<QLineEdit*>(), "1000"); });
  window->btnEditProduct->click();
  EXPECT_EQ(ProductField(kProductLiner, "ProductOnHand"), "1000");
}

TEST_F(ProductWindowTest, ATypedCategoryIsAddedAtOnceEvenWhenTheProductIsCancelled) {
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  Select(*window->qryProduct, "ProductID", kProductA1);
  std::string nails;
  ExpectProductDialog(
      [&](TfrmProductDetail& dialog) {
        // The question comes up during the Return key below, while the dialog is open, so it is
        // queued from inside it. The line break in the text is a carriage return and a line feed,
        // and the text must match with both.
        Prompts.ExpectBox("Nails: Is not in your Product Categories List, If you\r\nwant to add it click OK",
                          TBoxIcon::Information, TBoxButtons::OkCancel, TBoxAnswer::Ok);
        TypeOver(dialog.cboCategory->lineEdit(), "Nails");
        QTest::keyClick(dialog.cboCategory, Qt::Key_Return);
        // The record being edited already points to the new category before OK. The identifier is
        // kept to find the category after the product's edit has been cancelled.
        nails = dialog.tblProduct->FieldByName("CategoryID")->GetAsString();
        EXPECT_EQ(dialog.cboCategory->currentText(), "Nails");
      },
      false);
  window->btnEditProduct->click();
  ASSERT_EQ(nails.size(), 8u);
  // The category was stored on its own when the question was answered, so cancelling the product
  // does not take it back. The product itself stays in Skin, as the next check shows.
  EXPECT_EQ(Value("category", "CategoryID", nails, "Category"), "Nails");
  EXPECT_EQ(ProductField(kProductA1, "CategoryID"), kCategorySkin);

  // Refused: nothing added, the box shows the product's category again.
  ExpectProductDialog(
      [&](TfrmProductDetail& dialog) {
        Prompts.ExpectBox("Hair: Is not in your Product Categories List, If you\r\nwant to add it click OK",
                          TBoxIcon::Information, TBoxButtons::OkCancel, TBoxAnswer::Cancel);
        TypeOver(dialog.cboCategory->lineEdit(), "Hair");
        QTest::keyClick(dialog.cboCategory, Qt::Key_Return);
        EXPECT_EQ(dialog.cboCategory->currentText(), "Skin");
      },
      false);
  window->btnEditProduct->click();
  // Colour, Empty and Skin were there and Nails was added above. Hair, answered with Cancel, makes
  // no fifth.
  EXPECT_EQ(Count("category"), 4);

  // Taken with OK, the product moves to the new category.
  ExpectProductDialog([&](TfrmProductDetail& dialog) {
    Prompts.ExpectBox("Feet: Is not in your Product Categories List, If you\r\nwant to add it click OK",
                      TBoxIcon::Information, TBoxButtons::OkCancel, TBoxAnswer::Ok);
    TypeOver(dialog.cboCategory->lineEdit(), "Feet");
    QTest::keyClick(dialog.cboCategory, Qt::Key_Return);
  });
  window->btnEditProduct->click();
  // Here the identifier is taken from the stored product and then looked up among the categories,
  // which proves both that the category exists and that the product points to it.
  const std::string feet = ProductField(kProductA1, "CategoryID");
  EXPECT_EQ(Value("category", "CategoryID", feet, "Category"), "Feet");
  // The window shows it where it went: the new category, selected.
  EXPECT_EQ(Current(*window->qryCategory, "CategoryID"), feet);
  EXPECT_EQ(Current(*window->qryProduct, "ProductID"), kProductA1);
}

// A product given another category stays in view: the window moves to
// that category and selects the product there.
TEST_F(ProductWindowTest, AProductMovedToAnotherCategoryIsShownInIt) {
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  Select(*window->qryProduct, "ProductID", kProductA1);
  ExpectProductDialog([&](TfrmProductDetail& dialog) {
    // Colour is in the list already, so Return takes it and no question is queued.
    TypeOver(dialog.cboCategory->lineEdit(), "Colour");
    QTest::keyClick(dialog.cboCategory, Qt::Key_Return);
  });
  window->btnEditProduct->click();
  EXPECT_EQ(ProductField(kProductA1, "CategoryID"), kCategoryColour);
  EXPECT_EQ(Current(*window->qryCategory, "CategoryID"), kCategoryColour);
  EXPECT_EQ(Current(*window->qryProduct, "ProductID"), kProductA1);
  const std::vector<std::string> listed = Listed(*window);
  // The list is read from the window's query and not from the table, so this shows that the list
  // was read again for the new category.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Cleanser"), listed.end());
  // Colour held four products and Cleanser is the fifth.
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 5");
}

// In the product dialog, Tab after the beginning of a category's name takes
// the first category starting with it, as Return does, without asking to
// add what was typed.
TEST_F(ProductWindowTest, TabInTheCategoryBoxTakesTheCategoryTheTypingBegins) {
  {
    // The category is added and the table closed before the window opens, so the lists are read
    // with it in them. The identifier is a fixed one so that the stored product can be compared
    // with it at the end.
    auto categories = PrivateTable("category");
    categories->Append();
    categories->FieldByName("CategoryID")->SetAsString("CATNAILS");
    categories->FieldByName("Category")->SetAsString("Nail Care Collection");
    categories->Post();
  }
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  Select(*window->qryProduct, "ProductID", kProductA1);
  ExpectProductDialog([&](TfrmProductDetail& dialog) {
    // A widget has the keyboard focus only in the active window, and Tab moves the focus only from
    // there. The dialog is therefore shown and made active before the key is sent.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.cboCategory->setFocus();
    ASSERT_TRUE(dialog.cboCategory->hasFocus());
    // Of Colour, Empty, Nail Care Collection and Skin, one name begins with N, so the choice is
    // not in doubt.
    TypeOver(dialog.cboCategory->lineEdit(), "N");
    QTest::keyClick(dialog.cboCategory, Qt::Key_Tab);
    // The key did both things: it took the category and still moved the focus on, as Tab should.
    EXPECT_FALSE(dialog.cboCategory->hasFocus());
    EXPECT_EQ(dialog.cboCategory->currentText(), "Nail Care Collection");
  });
  window->btnEditProduct->click();
  EXPECT_EQ(ProductField(kProductA1, "CategoryID"), "CATNAILS");
  // Three shared categories and the one added above. No category named N was made from the typing.
  EXPECT_EQ(Count("category"), 4);
}

TEST_F(ProductWindowTest, AProductSoldOnAnyInvoiceCannotBeDeleted) {
  auto window = OpenWindow();
  Select(*window->qryProduct, "ProductID", kProductBalm);  // on O'Brien's invoice
  // Only the error is queued, not the question: the invoice is looked at before the user is asked
  // whether to delete.
  ExpectError("You cannot delete a Product if you have Invoice Items using it.");
  window->btnDeleteProduct->click();
  EXPECT_EQ(ProductField(kProductBalm, "Product"), "Balm");

  Select(*window->qryProduct, "ProductID", kProductZ0);
  // The same product is tried twice, first with No and then with Yes, so the answer alone makes
  // the difference between the two counts.
  ExpectQuestion("Delete Product from database?", TBoxAnswer::No);
  window->btnDeleteProduct->click();
  EXPECT_EQ(Count("product"), 6);
  ExpectQuestion("Delete Product from database?", TBoxAnswer::Yes);
  window->btnDeleteProduct->click();
  EXPECT_EQ(Value("product", "ProductID", kProductZ0, "Product"), std::nullopt);
  // Colour had four products. The list was read again after the delete, without Lipstick.
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 3");
  EXPECT_EQ(Listed(*window), (std::vector<std::string>{"Balm", "Blush", "Liner"}));
}

TEST_F(ProductWindowTest, DuplicatingCopiesTheProductWithoutItsNumber) {
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  Select(*window->qryProduct, "ProductID", kProductA1);
  ExpectQuestion("Make a Copy of the Selected Product?", TBoxAnswer::No);
  window->btnCopy->click();
  EXPECT_EQ(Count("product"), 6);

  ExpectQuestion("Make a Copy of the Selected Product?", TBoxAnswer::Yes);
  window->btnCopy->click();
  const std::string copy = Current(*window->qryProduct, "ProductID");  // the copy is selected
  // If the original were still selected, the checks below would read it and say nothing about the
  // copy, so the test ends here in that case.
  ASSERT_NE(copy, kProductA1);
  ASSERT_EQ(copy.size(), 8u);
  // Non-empty numbers are unique among the products, so a copy that kept A1 would clash with the
  // original. An empty number may occur more than once.
  EXPECT_EQ(ProductField(copy, "ProductNo"), "");
  EXPECT_EQ(ProductField(copy, "Product"), "Cleanser");
  EXPECT_EQ(ProductField(copy, "CategoryID"), kCategorySkin);
  // The stock is copied with the rest: 3 on hand as for the original, not the 0 a new product
  // starts with.
  EXPECT_EQ(ProductField(copy, "ProductOnHand"), "3");
  EXPECT_EQ(ProductField(copy, "ProductPrice"), "9.99");
  EXPECT_EQ(ProductField(kProductA1, "ProductNo"), "A1");
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 3");
}

TEST_F(ProductWindowTest, CategoriesAreAddedRenamedAndDeletedOnlyWhenEmpty) {
  auto window = OpenWindow();
  ExpectCategoryDialog("Nails", true);
  window->btnNewCategory->click();
  EXPECT_EQ(Count("category", "Category = 'Nails'"), 1);
  EXPECT_EQ(Current(*window->qryCategory, "Category"), "Nails");
  // The product list followed the selection to the new category, which has no products yet.
  EXPECT_EQ(window->pnlRecordCount->text(), "Record Count: 0");

  Select(*window->qryCategory, "CategoryID", kCategoryEmpty);
  // The same name is typed twice, first cancelled and then taken with OK, so the first check shows
  // that Cancel really drops it.
  ExpectCategoryDialog("Vacant", false);
  window->btnEditCategory->click();
  EXPECT_EQ(Value("category", "CategoryID", kCategoryEmpty, "Category"), "Empty");
  ExpectCategoryDialog("Vacant", true);
  window->btnEditCategory->click();
  EXPECT_EQ(Value("category", "CategoryID", kCategoryEmpty, "Category"), "Vacant");
  // The new name sorts last where the old one stood between Colour and Skin. The selection goes
  // with the identifier, not with the position in the list.
  EXPECT_EQ(Current(*window->qryCategory, "CategoryID"), kCategoryEmpty);

  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  // Skin has Cleanser and Toner in it, so the refusal comes in place of the question.
  ExpectError("You cannot delete a Category if you have Products in it.");
  window->btnDeleteCategory->click();
  Select(*window->qryCategory, "CategoryID", kCategoryEmpty);
  ExpectQuestion("Delete Category?", TBoxAnswer::No);
  window->btnDeleteCategory->click();
  // Three shared categories and Nails. The answer No has deleted nothing.
  EXPECT_EQ(Count("category"), 4);
  ExpectQuestion("Delete Category?", TBoxAnswer::Yes);
  window->btnDeleteCategory->click();
  EXPECT_EQ(Value("category", "CategoryID", kCategoryEmpty, "Category"), std::nullopt);
  EXPECT_EQ(Count("category"), 3);
}

// The product or category went between the list being read and the edit:
// nothing is edited, least of all whatever row is current instead.
TEST_F(ProductWindowTest, AnEditWhoseRowWentMeanwhileEditsNothing) {
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategoryColour);
  Select(*window->qryProduct, "ProductID", kProductZ0);
  {
    // The rows are deleted through tables of the test's own, as another user of the data would do
    // it. The window's queries were read before and still list both, so its buttons start from
    // rows that are gone.
    auto products = PrivateTable("product");
    Select(*products, "ProductID", kProductZ0);
    products->Delete();
    auto categories = PrivateTable("category");
    Select(*categories, "CategoryID", kCategoryColour);
    categories->Delete();
  }
  window->btnEditProduct->click();  // no dialog expected
  window->btnEditCategory->click();
  window->btnDeleteProduct->click();  // no question: there is nothing to delete
  // Nothing is queued for the three clicks, and nothing may have been shown either: the second
  // check catches a box or dialog that came up unasked.
  Prompts.VerifyDone();
  EXPECT_TRUE(Prompts.Seen().empty());
  // The copy command does ask, although the row is gone. The answer Yes then makes no product,
  // neither from the missing row nor from a neighbour.
  ExpectQuestion("Make a Copy of the Selected Product?", TBoxAnswer::Yes);
  window->btnCopy->click();
  // Six products less Lipstick. Had an edit, a delete or the copy hit another row, the count or
  // the one of the categories below could differ.
  EXPECT_EQ(Count("product"), 5);
  EXPECT_EQ(Count("category"), 2);
}

TEST_F(ProductWindowTest, TitleClicksSortDescendingThenAscendingKeepingTheSelection) {
  auto window = OpenWindow();
  Select(*window->qryProduct, "ProductID", kProductLiner);
  // The signal is sent directly, in place of a mouse click that would have to hit the title's
  // position.
  emit window->gridProduct->titleButtonClick("ProductPrice");
  // The first click on a title sorts by it descending. The whole order is compared, since a sort
  // by the wrong column could still begin with the same product.
  EXPECT_EQ(Listed(*window), (std::vector<std::string>{"Blush", "Lipstick", "Liner", "Balm"}));
  EXPECT_EQ(Current(*window->qryProduct, "ProductID"), kProductLiner);
  EXPECT_EQ(Image(*window->gridProduct, "ProductPrice"), 0);
  // The list was sorted by name before. That title goes back to the image of a column that is not
  // sorted, so two titles do not both claim the order.
  EXPECT_EQ(Image(*window->gridProduct, "Product"), 2);
  emit window->gridProduct->titleButtonClick("ProductPrice");
  // The second click on the same title turns the order round: the exact reverse of the list above.
  EXPECT_EQ(Listed(*window), (std::vector<std::string>{"Balm", "Liner", "Lipstick", "Blush"}));
  EXPECT_EQ(Current(*window->qryProduct, "ProductID"), kProductLiner);
  EXPECT_EQ(Image(*window->gridProduct, "ProductPrice"), 1);

  // The categories start in ascending order, so this click turns them round: Skin, Empty, Colour.
  // Colour stays selected although it is now the last.
  emit window->gridCategory->titleButtonClick("Category");
  EXPECT_EQ(Current(*window->qryCategory, "CategoryID"), kCategoryColour);
  window->qryCategory->First();
  EXPECT_EQ(Current(*window->qryCategory, "Category"), "Skin");
  EXPECT_EQ(Image(*window->gridCategory, "Category"), 0);

  // An empty list does not sort.
  Select(*window->qryCategory, "CategoryID", kCategoryEmpty);
  // An empty list has no order to compare, so the query's text is: it must be the same after the
  // click as before.
  const std::string sql = window->qryProduct->GetSQL();
  emit window->gridProduct->titleButtonClick("Product");
  EXPECT_EQ(window->qryProduct->GetSQL(), sql);
}

TEST_F(ProductWindowTest, TheWindowKeepsItsPlacementAndGridLayouts) {
  {
    auto window = OpenWindow();
    // The window is used and destroyed inside the block, before the settings are read back.
    window->show();
    QTest::keyClick(window.get(), Qt::Key_Escape);  // as the one button: OK
    EXPECT_EQ(window->result(), QDialog::Accepted);
  }
  TIniFile settings(IniFileName());
  // The default of -1 comes back when the entry is missing, so another value shows that the
  // placement was written.
  EXPECT_NE(settings.ReadInteger("Product Form", "Right", -1), -1);
  // Finding the text at position 0 means that the entry begins with the field's name. What follows
  // the comma is not compared.
  EXPECT_EQ(settings.ReadString("gridProduct", "Column4", "").rfind("ProductPrice,", 0), 0u);
  // The two grids keep their layouts in different files: the products' in the program's settings,
  // the categories' in the grids file of the records context. The last check makes sure that the
  // categories' layout is not written to the first as well.
  EXPECT_EQ(TIniFile(Records().GridsIni).ReadString("gridCategory", "Column1", "").rfind("Category,", 0), 0u);
  EXPECT_EQ(settings.ReadString("gridCategory", "Column1", ""), "");
}

TEST_F(ProductWindowTest, Screenshots) {
  auto window = OpenWindow();
  Select(*window->qryCategory, "CategoryID", kCategorySkin);
  const std::filesystem::path fallback = Env.Home() / "screenshots";
  EXPECT_FALSE(SaveScreenshot(*window, "TfrmProduct", fallback).empty());
  // The two dialogs are made without the window here, so the row to show is located in the
  // dialog's own table.
  TfrmProductDetail product(Records());
  Select(*product.tblProduct, "ProductID", kProductA1);
  EXPECT_FALSE(SaveScreenshot(product, "TfrmProductDetail", fallback).empty());
  // The price is stored as 9.99. The box shows it as money while it is not being edited.
  EXPECT_EQ(product.edtPrice->text(), "$9.99");
  // The dialog starts in the name and not in the number.
  EXPECT_EQ(product.focusWidget(), product.edtProduct);
  TfrmCategoryDetail category(Records());
  Select(*category.tblCategory, "CategoryID", kCategorySkin);
  EXPECT_FALSE(SaveScreenshot(category, "TfrmCategoryDetail", fallback).empty());
  EXPECT_EQ(category.edtCategory->text(), "Skin");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
