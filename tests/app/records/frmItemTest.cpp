// The item dialog against the shared rows: the stock it keeps in step, the
// checks before it posts, the discount as amount and percentage, and a post
// that fails.
#include "app/records/frmItem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <map>

#include "app/records/PrivateData.h"
#include "app/records/frmProduct.h"
#include "app/support/FailingWrites.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"
#include "app/widgets/IniFile.h"
#include "app/widgets/LookupListModel.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Drives the real item dialog through its fields, boxes and buttons and then compares the stored
// item and product rows. NewLine and EditLine put tblItem into Insert or Edit before the dialog is
// shown; a test fills the line, clicks OK and reads the outcome from the dialog's result and from
// the database. A message box or modal window comes up inside the click that causes it, so the
// test announces it to Prompts beforehand. After a refusal the line is still open in the dialog,
// and most tests then cancel it themselves.
const QString kNoProduct = "You must select a Product or click Cancel to continue.";
const QString kNoPrice = "You must enter a Price or click Cancel to continue.";
// The lines are parted by a carriage return alone, and the expected text has to have the same
// breaks as the dialog's.
const QString kNotEnoughOnHand =
    "You don't have enough Product On Hand for this Quantity.\r"
    "Edit your Product to add more On Hand or\r"
    "use a lower Quantity.";

class TfrmItemTest : public RecordsFixture {
 protected:
  // The dialog as the invoice window hands it over for a new line.
  std::unique_ptr<TfrmItem> NewLine() {
    // The dialog is told that it adds a line before the table goes into Insert, and it is shown
    // last, with the line already open. By then the line has its ItemID, which several tests read
    // to find the stored row later.
    auto item = std::make_unique<TfrmItem>(Records());
    item->SetAddingItem(true);
    item->tblItem->Insert();
    Show(*item);
    return item;
  }

  // ... and for the stored line ItemID.
  std::unique_ptr<TfrmItem> EditLine(const std::string& itemId) {
    auto item = std::make_unique<TfrmItem>(Records());
    item->SetAddingItem(false);
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. Were
    // the row not found, Edit would open whichever line is current.
    EXPECT_TRUE(LocateId(*item->tblItem, "ItemID", itemId));
    item->tblItem->Edit();
    Show(*item);
    return item;
  }

  // Tests that type or move the focus need an active window, because a widget gets the keyboard
  // focus only in one. The ASSERT ends this helper alone; the calling test goes on with its
  // failure noted.
  static void Show(TfrmItem& item) {
    item.show();
    QApplication::setActiveWindow(&item);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&item));
  }

  // The field belongs to the dialog's open line, so a value set here reaches the database only
  // when OK posts it.
  static dataset::TField& Field(TfrmItem& item, const char* name) { return *item.tblItem->FieldByName(name); }

  // The product's stock, as stored.
  std::string OnHand(const char* productId) const {
    // A missing product gives a text that no stock figure equals, so the comparison fails and says
    // why.
    return Value("product", "ProductID", productId, "ProductOnHand").value_or("(no product)");
  }

  // Writes through a table of its own, so the new stock is stored before the dialog under test
  // checks it.
  static void SetOnHand(const char* productId, int onHand) {
    auto products = PrivateTable("product");
    ASSERT_TRUE(LocateId(*products, "ProductID", productId));
    products->Edit();
    products->FieldByName("ProductOnHand")->SetAsInteger(onHand);
    products->Post();
  }

  // Adding a row this way leaves the stock alone. A test that sets 3 on hand and adds a line of 2
  // still has 3 on hand, with the 2 counted as already taken.
  static void AddLine(const std::string& itemId, const char* productId, int quantity, double price,
                      double discount = 0) {
    AddItemRow(rows::kInvoiceOBrien7, itemId, productId, quantity, price, discount);
  }

  // Moves the focus as a click or the tab key would, so the control left
  // writes its text and its exit handler runs.
  static void Leave(QWidget& to) {
    to.setFocus(Qt::TabFocusReason);
    // Lets events still waiting after the change of focus be handled before the test looks at the
    // outcome.
    QApplication::processEvents();
  }

  // The text is sent as key strokes over a full selection: it replaces the old content, and the
  // box sees it as typed by the user, which setText would not do.
  static void TypeInto(QLineEdit& edit, const QString& text) {
    edit.setFocus(Qt::TabFocusReason);
    edit.selectAll();
    QTest::keyClicks(&edit, text);
  }
};

TEST_F(TfrmItemTest, TheStockFollowsTheLineOrTheLineIsRefused) {
  struct TCase {
    const char* Name;
    // The stored line edited (its product and quantity); none: a new line.
    const char* OldProduct;
    int OldQuantity;
    // The stock before OK, with the old line's quantity already taken out of it.
    int OnHandA1;
    int OnHandB2;
    const char* Product;
    int Quantity;
    bool Refused;
    int AfterA1;
    int AfterB2;
    // What the item row holds afterwards. 0 means that no such row may exist; a refused edit keeps
    // its old quantity.
    int StoredQuantity;
  };
  // On the same product only the difference counts: from 2 to 5 needs 3 more, so 2 on hand are
  // refused and 3 on hand leave 0. When the product changes, the old one gets its whole quantity
  // back and the new one gives the whole new quantity: A1 goes from 0 to 3 and B2 from 5 to 2. If
  // B2 has too few, neither stock moves.
  const TCase cases[] = {
      {"new 5 with 4 on hand", nullptr, 0, 4, 5, rows::kProductA1, 5, true, 4, 5, 0},
      {"new 5 with 5 on hand", nullptr, 0, 5, 5, rows::kProductA1, 5, false, 0, 5, 5},
      {"quantity 0 becomes 1 before the check", nullptr, 0, 1, 5, rows::kProductA1, 0, false, 0, 5, 1},
      // The product list stands on the first category's first product, which
      // has fewer than 5 on hand; the stock that counts is B2's.
      {"new line of a product the list does not stand on", nullptr, 0, 3, 5, rows::kProductB2, 5, false, 3, 0, 5},
      {"edit 2 to 5 with 2 on hand", rows::kProductA1, 2, 2, 5, rows::kProductA1, 5, true, 2, 5, 2},
      {"edit 2 to 5 with 3 on hand", rows::kProductA1, 2, 3, 5, rows::kProductA1, 5, false, 0, 5, 5},
      {"edit 5 to 2 gives 3 back", rows::kProductA1, 5, 0, 5, rows::kProductA1, 2, false, 3, 5, 2},
      {"edit A to B moves the stock", rows::kProductA1, 3, 0, 5, rows::kProductB2, 3, false, 3, 2, 3},
      {"edit A to B without enough of B", rows::kProductA1, 3, 0, 2, rows::kProductB2, 3, true, 0, 2, 3},
      {"edit that changes neither", rows::kProductB2, 4, 3, 1, rows::kProductB2, 4, false, 3, 1, 4},
  };
  // Accepted lines stay in the table while the loop runs, so each case gets an id of its own, TST1
  // onwards.
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both stocks are set anew in each round, since the case before may have changed them.
    SetOnHand(rows::kProductA1, c.OnHandA1);
    SetOnHand(rows::kProductB2, c.OnHandB2);
    const std::string itemId = "TST" + std::to_string(++n);
    // Declared inside the loop so that the dialog is gone before the next round builds one; a
    // second open item dialog is refused.
    std::unique_ptr<TfrmItem> item;
    if (c.OldProduct != nullptr) {
      AddLine(itemId, c.OldProduct, c.OldQuantity, 9.99);
      item = EditLine(itemId);
    } else {
      item = NewLine();
      // Replaces the id the new line came with, so that the stored row can be found under a known
      // one.
      Field(*item, "ItemID").SetAsString(itemId);
    }
    // A new line gets no price here, because setting its product brings the product's price along.
    Field(*item, "ProductID").SetAsString(c.Product);
    Field(*item, "ItemQuantity").SetAsInteger(c.Quantity);
    if (c.Refused) Prompts.ExpectBox(kNotEnoughOnHand, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);

    item->btnOK->click();

    Prompts.VerifyDone();
    // Rejected is also what a dialog returns before it has been closed, so for a refused line the
    // state check below is needed to show that it is still open.
    EXPECT_EQ(item->result(), c.Refused ? QDialog::Rejected : QDialog::Accepted);
    EXPECT_EQ(OnHand(rows::kProductA1), std::to_string(c.AfterA1));
    EXPECT_EQ(OnHand(rows::kProductB2), std::to_string(c.AfterB2));
    if (c.StoredQuantity == 0)
      EXPECT_EQ(Value("item", "ItemID", itemId, "ItemID"), std::nullopt);
    else
      EXPECT_EQ(Value("item", "ItemID", itemId, "ItemQuantity"), std::to_string(c.StoredQuantity));
    if (c.Refused) {
      // Still open on the line, for the user to put right or cancel.
      EXPECT_NE(item->tblItem->GetState(), dataset::TDataSetState::Browse);
      // Ends the open line before the dialog is destroyed at the end of the round.
      item->tblItem->Cancel();
    }
  }
}

TEST_F(TfrmItemTest, AMissingProductOrPriceIsRefusedAndNothingPosted) {
  struct TCase {
    const char* Product;
    bool ClearPrice;
    QString Message;
  };
  for (const TCase& c : {TCase{nullptr, false, kNoProduct}, TCase{rows::kProductA1, true, kNoPrice}}) {
    SCOPED_TRACE(c.Message.toStdString());
    auto item = NewLine();
    if (c.Product != nullptr) Field(*item, "ProductID").SetAsString(c.Product);
    // Has to come after the product is set, because that fills in the price; cleared earlier, it
    // would be filled again.
    if (c.ClearPrice) Field(*item, "ItemPrice").Clear();
    Prompts.ExpectBox(c.Message, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);

    item->btnOK->click();

    Prompts.VerifyDone();
    EXPECT_EQ(item->result(), QDialog::Rejected);
    // The shared rows hold three items and 3 of product A1 on hand, so these figures mean that
    // nothing was written.
    EXPECT_EQ(Count("item"), 3);
    EXPECT_EQ(OnHand(rows::kProductA1), "3");
    item->tblItem->Cancel();
  }
}

TEST_F(TfrmItemTest, AProductDeletedMeanwhileCannotBeSold) {
  auto item = NewLine();
  Field(*item, "ProductID").SetAsString(rows::kProductB2);
  {
    // The product goes only after the line has taken its id, so the field is filled but points to
    // no row. The dialog has to look at the stored products when OK is clicked, and it answers as
    // if none had been chosen.
    auto products = PrivateTable("product");
    ASSERT_TRUE(LocateId(*products, "ProductID", rows::kProductB2));
    products->Delete();
  }
  Prompts.ExpectBox(kNoProduct, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);

  item->btnOK->click();

  EXPECT_EQ(item->result(), QDialog::Rejected);
  EXPECT_EQ(Count("item"), 3);
}

TEST_F(TfrmItemTest, AFailedPostLeavesTheStockAndTheLineToRetry) {
  auto item = NewLine();
  const std::string itemId = Field(*item, "ItemID").GetAsString();
  Field(*item, "ProductID").SetAsString(rows::kProductA1);
  Field(*item, "ItemQuantity").SetAsInteger(2);
  // The box shows the engine's own error with the failing trigger's message inside it, closed by a
  // full stop.
  Prompts.ExpectBox(QString("Tarn Engine Error # 11314 An error occurred during a trigger on the table 'item' - ") +
                        TFailingWrites::kMessage + ".",
                    TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  {
    // Inserts into item fail only while this object lives, so the second click below meets a
    // working table.
    TFailingWrites failing("item", TWriteKind::Insert);
    item->btnOK->click();
    // One attempt and no more: the dialog doesn't try again by itself.
    EXPECT_EQ(failing.Seen(), 1);
  }
  Prompts.VerifyDone();
  EXPECT_EQ(item->result(), QDialog::Rejected);
  EXPECT_EQ(OnHand(rows::kProductA1), "3");
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemID"), std::nullopt);
  // The retry makes sense only if the line is still being inserted with its values, so the test
  // stops otherwise.
  ASSERT_EQ(item->tblItem->GetState(), dataset::TDataSetState::Insert);

  item->btnOK->click();

  EXPECT_EQ(item->result(), QDialog::Accepted);
  // 3 on hand less 2 sold. Had the failed attempt taken its 2 as well, the stock would have run
  // below zero.
  EXPECT_EQ(OnHand(rows::kProductA1), "1");
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemQuantity"), "2");
}

TEST_F(TfrmItemTest, ChoosingAProductByItsNumberBringsItsPriceAndName) {
  auto item = NewLine();
  // Categories list by name: Colour comes first.
  EXPECT_EQ(item->cboCategory->currentText(), "Colour");
  EXPECT_FALSE(item->txtProduct->isVisibleTo(item.get()));
  const int skin = item->cboCategory->GetListModel().FindText("Skin", false);
  ASSERT_GE(skin, 0);
  // Raises the signal of a choice made by the user; setting the index from code would not raise
  // it. The product list then holds the two products of this category.
  emit item->cboCategory->activated(skin);
  ASSERT_EQ(item->cboProduct->GetListModel().rowCount(), 2);

  item->cboProduct->setFocus(Qt::TabFocusReason);
  // Typed in lower case, while the product's number is B2: the case makes no difference here.
  QTest::keyClicks(item->cboProduct, "b2");
  // The list offered while typing is left alone; the tab key goes on.
  if (QCompleter* typing = item->cboProduct->lineEdit()->completer()) typing->popup()->hide();
  Leave(*item->edtPrice);

  EXPECT_EQ(Field(*item, "ProductID").GetAsString(), rows::kProductB2);
  EXPECT_DOUBLE_EQ(Field(*item, "ItemPrice").GetAsFloat(), 10.00);
  EXPECT_TRUE(item->txtProduct->isVisibleTo(item.get()));
  EXPECT_EQ(item->txtProduct->text(), "Toner");
  // No quantity was typed, so the total is the price of one piece.
  EXPECT_EQ(item->lblTotal->text(), "$10.00");
  // Going on with the tab key has not confirmed the dialog.
  EXPECT_EQ(item->result(), QDialog::Rejected);
  item->tblItem->Cancel();
}

TEST_F(TfrmItemTest, APercentageSetsTheDiscountUnroundedAndTheTotalFollows) {
  auto item = NewLine();
  const std::string itemId = Field(*item, "ItemID").GetAsString();
  const int skin = item->cboCategory->GetListModel().FindText("Skin", false);
  emit item->cboCategory->activated(skin);
  Field(*item, "ProductID").SetAsString(rows::kProductA1);

  item->edtQuantity->setFocus(Qt::TabFocusReason);
  item->edtQuantity->selectAll();
  QTest::keyClicks(item->edtQuantity, "3");
  // 3 times 9.99, shown while the focus is still in the quantity box: the total follows the
  // typing.
  EXPECT_EQ(item->lblTotal->text(), "$29.97");
  TypeInto(*item->edtPercent, "10");
  // The percentage is turned into an amount when its box is left: 10% of 29.97 is 2.997. The field
  // keeps all three decimals, and only the label rounds 26.973 to $26.97.
  Leave(*item->edtDiscount);
  EXPECT_DOUBLE_EQ(Field(*item, "ItemDiscount").GetAsFloat(), 2.997);
  EXPECT_EQ(item->lblTotal->text(), "$26.97");

  item->btnOK->click();

  ASSERT_EQ(item->result(), QDialog::Accepted);
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemDiscount"), "2.997");
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemTotal"), "26.973");
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemQuantity"), "3");
  // The 3 on hand less the 3 sold.
  EXPECT_EQ(OnHand(rows::kProductA1), "0");
  // The next new line starts in the category this one was chosen in.
  EXPECT_EQ(TIniFile(IniFileName()).ReadString("Category", "CategoryID", ""), rows::kCategorySkin);
}

TEST_F(TfrmItemTest, APercentageConfirmedWithReturnIsTheDiscountOfTheStoredLine) {
  auto item = NewLine();
  const std::string itemId = Field(*item, "ItemID").GetAsString();
  emit item->cboCategory->activated(item->cboCategory->GetListModel().FindText("Skin", false));
  Field(*item, "ProductID").SetAsString(rows::kProductA1);
  item->edtQuantity->setFocus(Qt::TabFocusReason);
  item->edtQuantity->selectAll();
  QTest::keyClicks(item->edtQuantity, "3");
  TypeInto(*item->edtPercent, "10");
  // Return goes on to OK with the focus still in the box.
  QTest::keyClick(item->edtPercent, Qt::Key_Return);

  ASSERT_EQ(item->result(), QDialog::Accepted);
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemDiscount"), "2.997");
  EXPECT_EQ(Value("item", "ItemID", itemId, "ItemTotal"), "26.973");
  EXPECT_EQ(OnHand(rows::kProductA1), "0");
  // Nothing is written into the posted line as the dialog goes.
  item->hide();
  // The dialog is destroyed before the last check, so a box raised while it closes would be
  // counted too.
  item.reset();
  EXPECT_TRUE(Prompts.Seen().empty());
}

TEST_F(TfrmItemTest, PassingThroughThePercentBoxKeepsTheDiscount) {
  // 3 times 9.99 is 29.97, less a discount of 1.00 gives the 28.97 expected at the end.
  AddLine("TST1", rows::kProductA1, 3, 9.99, 1.00);
  auto item = EditLine("TST1");

  item->edtDiscount->setFocus(Qt::TabFocusReason);
  Leave(*item->edtPercent);
  // The percentage shown is rounded; taking it back would make 1.001.
  EXPECT_EQ(item->edtPercent->text(), "3.34");
  // Leaves the percent box with nothing typed in it. Only a percentage the user has entered may be
  // written back; 3.34% of 29.97 would change the exact 1.00.
  Leave(*item->edtPrice);
  EXPECT_DOUBLE_EQ(Field(*item, "ItemDiscount").GetAsFloat(), 1.00);

  item->btnOK->click();

  ASSERT_EQ(item->result(), QDialog::Accepted);
  EXPECT_EQ(Value("item", "ItemID", "TST1", "ItemDiscount"), "1");
  EXPECT_EQ(Value("item", "ItemID", "TST1", "ItemTotal"), "28.97");
  // The quantity has not changed, so the stock stays where it was.
  EXPECT_EQ(OnHand(rows::kProductA1), "3");
}

TEST_F(TfrmItemTest, TheProductsWindowOpensOnTheLinesProductAndWhatItAddsIsListedAfter) {
  auto item = NewLine();
  emit item->cboCategory->activated(item->cboCategory->GetListModel().FindText("Skin", false));
  emit item->cboProduct->activated(item->cboProduct->GetListModel().FindText("B2", false));
  ASSERT_EQ(Field(*item, "ProductID").GetAsString(), rows::kProductB2);
  // The function is run with the products window in place of a user, and what it returns is that
  // window's result. Its first two checks show where the window stands when it opens.
  Prompts.ExpectModal<TfrmProduct>([](TfrmProduct& products) {
    EXPECT_EQ(products.qryCategory->FieldByName("CategoryID")->GetAsString(), rows::kCategorySkin);
    EXPECT_EQ(products.qryProduct->FieldByName("ProductID")->GetAsString(), rows::kProductB2);
    // Added through a separate table, so the dialog can know of the product only by reading its
    // list again once the window has closed.
    auto added = PrivateTable("product");
    added->Append();
    added->FieldByName("ProductID")->SetAsString("PRDNEW01");
    added->FieldByName("CategoryID")->SetAsString(rows::kCategorySkin);
    added->FieldByName("ProductNo")->SetAsString("C9");
    added->FieldByName("Product")->SetAsString("Serum");
    added->FieldByName("ProductOnHand")->SetAsInteger(1);
    added->FieldByName("ProductPrice")->SetAsFloat(20);
    added->Post();
    return QDialog::Accepted;
  });

  item->btnProduct->click();

  Prompts.VerifyDone();
  // The two products of the category and the one just added.
  EXPECT_EQ(item->cboProduct->GetListModel().rowCount(), 3);
  EXPECT_GE(item->cboProduct->GetListModel().FindText("C9", false), 0);
  // The line keeps its product, price and name.
  EXPECT_EQ(Field(*item, "ProductID").GetAsString(), rows::kProductB2);
  EXPECT_DOUBLE_EQ(Field(*item, "ItemPrice").GetAsFloat(), 10.00);
  EXPECT_EQ(item->txtProduct->text(), "Toner");
  EXPECT_EQ(item->cboProduct->currentText(), "B2");
  item->tblItem->Cancel();
}

// The products button takes no focus, and the products window takes no
// entry as it takes the focus: a product number typed and not confirmed
// is the line's product before the window opens on it.
TEST_F(TfrmItemTest, AProductNumberTypedAndNotConfirmedIsTheLinesBeforeTheProductsWindowOpens) {
  auto item = NewLine();
  emit item->cboCategory->activated(item->cboCategory->GetListModel().FindText("Skin", false));
  item->cboProduct->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(item->cboProduct, "B2");
  Prompts.ExpectModal<TfrmProduct>([](TfrmProduct& products) {
    // The window is really shown and activated here, so the focus leaves the item dialog as it
    // does in use. The typed number must have been taken over by then.
    products.show();
    QApplication::setActiveWindow(&products);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&products));
    EXPECT_EQ(products.qryProduct->FieldByName("ProductID")->GetAsString(), rows::kProductB2);
    return int(QDialog::Rejected);
  });
  // Sent as a real mouse press and release, so the button's own focus rules apply and the number
  // box isn't left first.
  QTest::mouseClick(item->btnProduct, Qt::LeftButton);
  Prompts.VerifyDone();
  EXPECT_EQ(Field(*item, "ProductID").GetAsString(), rows::kProductB2);
  EXPECT_DOUBLE_EQ(Field(*item, "ItemPrice").GetAsFloat(), 10.00);
  EXPECT_EQ(item->cboProduct->currentText(), "B2");
  EXPECT_EQ(item->txtProduct->text(), "Toner");
  item->tblItem->Cancel();
}

TEST_F(TfrmItemTest, ChoosingAProductMovesNoField) {
  auto item = NewLine();
  item->resize(item->sizeHint());
  // Lets the layout settle, so that the first set of places is final and not one from halfway
  // through.
  QApplication::processEvents();
  const auto placed = [&] {
    std::map<std::string, QRect> places;
    // The element type is spelled out because the boxes are of different classes and a common one
    // can't be deduced.
    for (QWidget* box : std::initializer_list<QWidget*>{item->edtPrice, item->edtQuantity, item->edtDiscount,
                                                         item->edtPercent, item->lblTotal, item->btnOK})
      places[box->objectName().toStdString()] = QRect(box->mapTo(item.get(), QPoint(0, 0)), box->size());
    return places;
  };
  const auto before = placed();
  EXPECT_FALSE(item->txtProduct->isVisibleTo(item.get()));
  emit item->cboCategory->activated(item->cboCategory->GetListModel().FindText("Skin", false));
  Field(*item, "ProductID").SetAsString(rows::kProductA1);
  QApplication::processEvents();
  // The name must be hidden before and visible now; otherwise equal places would prove nothing.
  EXPECT_TRUE(item->txtProduct->isVisibleTo(item.get()));
  EXPECT_EQ(placed(), before);
  const std::filesystem::path file = SaveScreenshot(*item, "TfrmItemWithProduct", Env.Home());
  EXPECT_FALSE(file.empty());
  item->tblItem->Cancel();
}

TEST_F(TfrmItemTest, Screenshot) {
  auto item = NewLine();
  const int skin = item->cboCategory->GetListModel().FindText("Skin", false);
  emit item->cboCategory->activated(skin);
  Field(*item, "ProductID").SetAsString(rows::kProductA1);
  const std::filesystem::path file = SaveScreenshot(*item, "TfrmItem", Env.Home());
  ASSERT_FALSE(file.empty());
  // The picture isn't compared with anything; the file only has to exist and have content.
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  item->tblItem->Cancel();
}

// The category box is as wide as its longest name: no name is cut.
TEST_F(TfrmItemTest, TheCategoryBoxShowsEveryNameWhole) {
  {
    // The block stores the added names and lets go of the table before the dialog is built and
    // reads its categories.
    auto categories = PrivateTable("category");
    const std::pair<const char*, const char*> added[] = {
        {"CATNAILS", "Nail Care Collection"}, {"CATGIFTS", "Fragrance, Bath and Body Gift Sets for Holidays"}};
    for (const auto& [id, name] : added) {
      categories->Append();
      categories->FieldByName("CategoryID")->SetAsString(id);
      categories->FieldByName("Category")->SetAsString(name);
      categories->Post();
    }
  }
  auto item = NewLine();
  TDBLookupCombo& box = *item->cboCategory;
  for (int row = 0; row < box.count(); ++row) {
    emit box.activated(row);
    QApplication::processEvents();
    // The option is filled by hand because the box's own initStyleOption is protected. Whether the
    // box is editable matters, as a style may place the text field differently.
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.currentText = box.currentText();
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    // Measured against the text field alone, without frame and arrow, so a box that is merely wide
    // enough overall would not pass.
    EXPECT_GE(field.width(), box.fontMetrics().horizontalAdvance(box.currentText())) << box.currentText().toStdString();
  }
  item->tblItem->Cancel();
}

TEST_F(TfrmItemTest, TheProductListShowsEveryNameWhole) {
  auto item = NewLine();
  item->show();
  // The list is opened before it is measured, so the widths are those the user sees.
  item->cboProduct->showPopup();
  auto* list = qobject_cast<QTableView*>(item->cboProduct->view());
  ASSERT_NE(list, nullptr);
  const QAbstractItemModel& model = *list->model();
  // With no rows the loops below would check no name at all and still pass.
  ASSERT_GT(model.rowCount(), 0);
  int columns = 0;
  for (int column = 0; column < model.columnCount(); ++column) {
    columns += list->columnWidth(column);
    for (int row = 0; row < model.rowCount(); ++row) {
      const QString text = model.index(row, column).data().toString();
      EXPECT_GE(list->columnWidth(column), list->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
  }
  // The columns together have to fit into the visible part, so that no name is reached only by
  // scrolling sideways.
  EXPECT_GE(list->viewport()->width(), columns);
  // The list is in a window of its own, so that window is pictured and not the dialog.
  const std::filesystem::path file = SaveScreenshot(*list->window(), "TfrmItem-ProductList", Env.Home());
  EXPECT_FALSE(file.empty());
  item->cboProduct->hidePopup();
  item->tblItem->Cancel();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
