#include "app/widgets/DBLookupCombo.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest/QTest>

#include "BoundControlFixture.h"
#include "app/widgets/LookupListModel.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TVariant;
using dataset::testing::TMemoryDataSet;

// Products write the key of their category; the combo lists categories by
// name.
class DBLookupComboTest : public BoundControlFixture {
 protected:
  void SetUp() override {
    BoundControlFixture::SetUp();
    Categories.AddColumn("CategoryID", TFieldType::String, 8);
    Categories.AddColumn("Category", TFieldType::String, 20);
    Categories.AddRow({TVariant("c1"), TVariant("Skin")});
    Categories.AddRow({TVariant("c2"), TVariant("Hair")});
    Categories.AddRow({TVariant("c3"), TVariant("Hands")});
    Categories.Open();
  }

  void OpenProducts(bool withRows = true) {
    auto& data = MakeDataSet("product");
    data.AddColumn("ProductName", TFieldType::String, 20);
    data.AddColumn("CategoryID", TFieldType::String, 8);
    if (withRows) {
      data.AddRow({TVariant("Cream"), TVariant("c1")});
      data.AddRow({TVariant("Shampoo"), TVariant::Null()});
      data.AddRow({TVariant("Mystery"), TVariant("gone")});
    }
    data.Open();
    Bind(Combo, "CategoryID");
    Combo.SetLookup(&Categories, "CategoryID", "Category");
  }

  // What the user does: text typed over the box's, then Enter.
  void Enter(const QString& text) {
    Combo.lineEdit()->selectAll();
    TypeText(Combo.lineEdit(), text);
    PressKey(&Combo, Qt::Key_Return);
  }

  TMemoryDataSet Categories{nullptr, "category"};
  TDBLookupCombo Combo;
};

TEST_F(DBLookupComboTest, ShowsTheNameOfTheKeyItsFieldHolds) {
  OpenProducts();
  EXPECT_EQ(Combo.currentText(), "Skin");
  DataSet->Next();
  EXPECT_EQ(Combo.currentText(), "");  // null key
  DataSet->Next();
  EXPECT_EQ(Combo.currentText(), "");  // a key the list lacks
  EXPECT_EQ(Combo.count(), 3);
}

TEST_F(DBLookupComboTest, TheListHasTheDisplayColumnsAndTheDropDownRowCount) {
  OpenProducts();
  Combo.SetLookup(&Categories, "CategoryID", "Category;CategoryID");
  Combo.SetDropDownCount(15);
  const TLookupListModel& list = Combo.GetListModel();
  ASSERT_EQ(list.columnCount(), 2);
  EXPECT_EQ(list.headerData(0, Qt::Horizontal).toString(), "Category");
  EXPECT_EQ(list.data(list.index(1, 0)).toString(), "Hair");
  EXPECT_EQ(list.data(list.index(1, 1)).toString(), "c2");
  EXPECT_EQ(Combo.maxVisibleItems(), 15);
  EXPECT_EQ(Categories.FieldByName("CategoryID")->GetAsString(), "c1");  // reading the list moved nothing
}

TEST_F(DBLookupComboTest, TheListShowsColumnTitlesOnlyOverSeveralColumns) {
  OpenProducts();
  auto* list = qobject_cast<QTableView*>(Combo.view());
  ASSERT_NE(list, nullptr);
  // One column: no title repeating the field's name over it.
  Combo.SetLookup(&Categories, "CategoryID", "Category");
  EXPECT_TRUE(list->horizontalHeader()->isHidden());
  Combo.SetLookup(&Categories, "CategoryID", "Category;CategoryID");
  EXPECT_FALSE(list->horizontalHeader()->isHidden());
  Combo.SetLookup(&Categories, "CategoryID", "Category");
  EXPECT_TRUE(list->horizontalHeader()->isHidden());
}

TEST_F(DBLookupComboTest, TheListOpensWideEnoughForItsColumnsInANarrowBox) {
  OpenProducts();
  Combo.SetLookup(&Categories, "CategoryID", "Category;CategoryID");
  Combo.resize(40, Combo.sizeHint().height());
  Combo.show();
  Combo.showPopup();
  auto* list = qobject_cast<QTableView*>(Combo.view());
  ASSERT_NE(list, nullptr);
  int columns = 0;
  for (int column = 0; column < 2; ++column) {
    columns += list->columnWidth(column);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QString text = list->model()->index(row, column).data().toString();
      EXPECT_GE(list->columnWidth(column), list->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
  }
  EXPECT_GE(list->viewport()->width(), columns);
  Combo.hidePopup();
}

TEST_F(DBLookupComboTest, TypingANameWritesItsKeyIgnoringCase) {
  OpenProducts();
  DataSet->Next();
  Enter("hAIR");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c2");
  EXPECT_EQ(Combo.currentText(), "Hair");
  EXPECT_EQ(Categories.FieldByName("Category")->GetAsString(), "Hair");  // the list moved to the choice
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(1, "CategoryID").AsString(), "c2");
}

// In a window, keys reach the box and the focus really moves on.
TEST_F(DBLookupComboTest, LeavingTheBoxTakesTheNameTyped) {
  OpenProducts();
  TFocusWindow window(&Combo);
  QLineEdit* next = window.Next();
  ASSERT_TRUE(window.ShowActive());
  Combo.setFocus();
  Combo.lineEdit()->selectAll();
  QTest::keyClicks(&Combo, "hands");
  EXPECT_EQ(Combo.currentText(), "hands");
  next->setFocus();
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c3");
  EXPECT_EQ(Combo.currentText(), "Hands");
  window.Release(Combo);
}

// Tab takes what the list offers for the beginning typed, as Return does;
// leaving the box another way takes the text as a whole entry only.
TEST_F(DBLookupComboTest, TabTakesTheFirstEntryStartingWithTheTextTyped) {
  OpenProducts();
  TFocusWindow window(&Combo);
  QLineEdit* next = window.Next();
  ASSERT_TRUE(window.ShowActive());
  QSignalSpy notInList(&Combo, &TDBLookupCombo::notInList);
  struct TCase {
    const char* Name;
    Qt::FocusReason Reason;
    const char* Key;  // the key taken; none: the text is refused
  };
  for (const TCase& c : {TCase{"Tab", Qt::TabFocusReason, "c2"}, TCase{"Shift+Tab", Qt::BacktabFocusReason, "c2"},
                         TCase{"a click elsewhere", Qt::MouseFocusReason, nullptr}}) {
    SCOPED_TRACE(c.Name);
    notInList.clear();
    DataSet->First();
    Combo.setFocus();
    Combo.lineEdit()->selectAll();
    QTest::keyClicks(&Combo, "ha");
    next->setFocus(c.Reason);
    if (c.Key != nullptr) {
      EXPECT_EQ(Field("CategoryID").GetAsString(), c.Key);
      EXPECT_EQ(Combo.currentText(), "Hair");
      EXPECT_EQ(notInList.count(), 0);
    } else {
      EXPECT_EQ(Field("CategoryID").GetAsString(), "c1");
      EXPECT_EQ(notInList.count(), 1);
    }
    DataSet->Cancel();
  }
  window.Release(Combo);
}

TEST_F(DBLookupComboTest, ChoosingARowFromTheListWritesItsKey) {
  OpenProducts();
  emit Combo.activated(2);
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c3");
  EXPECT_EQ(Combo.currentText(), "Hands");
}

TEST_F(DBLookupComboTest, ARenamedEntryShowsAfterTheListIsReadAgain) {
  OpenProducts();
  Categories.First();
  Categories.Edit();
  Categories.FieldByName("Category")->SetAsString("Face & Skin");
  Categories.Post();
  EXPECT_EQ(Combo.currentText(), "Skin");
  Combo.RefreshLookup();
  EXPECT_EQ(Combo.currentText(), "Face & Skin");

  // A rename still being typed is not posted by reading the list.
  Categories.Edit();
  Categories.FieldByName("Category")->SetAsString("Faces");
  Combo.RefreshLookup();
  EXPECT_EQ(Categories.GetState(), TDataSetState::Edit);
  EXPECT_EQ(Combo.currentText(), "Face & Skin");
  Categories.Cancel();
  EXPECT_EQ(Combo.itemText(0), "Face & Skin");
}

TEST_F(DBLookupComboTest, ATextTheListLacksIsSignalledAndRefusedUnlessAdded) {
  OpenProducts();
  QSignalSpy notInList(&Combo, &TDBLookupCombo::notInList);
  Enter("Nails");
  ASSERT_EQ(notInList.count(), 1);
  EXPECT_EQ(notInList.at(0).at(0).toString(), "Nails");
  EXPECT_EQ(Combo.currentText(), "Skin");  // nobody added it: refused
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c1");

  // A handler that adds the category and takes its key: the box shows it.
  QObject::connect(&Combo, &TDBLookupCombo::notInList, [this](const QString& text) {
    Categories.AppendRecord({TVariant("c4"), TVariant(text.toStdString())});
    Field("CategoryID").SetAsString("c4");
  });
  Enter("Feet");
  EXPECT_EQ(notInList.count(), 2);
  EXPECT_EQ(Combo.currentText(), "Feet");
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c4");
  EXPECT_EQ(Combo.count(), 4);
}

// With no handler to add it, a text the list lacks is named in the error
// box after the label of the box, and stays for correction: the field
// keeps its key, a post refuses it with the same words, and once corrected
// the post takes it.
TEST_F(DBLookupComboTest, WithoutAHandlerATextTheListLacksIsNamedAndKept) {
  OpenProducts();
  TFocusWindow window(&Combo);
  QLineEdit* next = window.Next();
  ASSERT_TRUE(window.ShowActive());
  QLabel label("Ca&tegory:", Combo.window());
  label.setBuddy(&Combo);
  Combo.setFocus();
  Combo.lineEdit()->selectAll();
  TypeText(Combo.lineEdit(), "Nails");
  next->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Errors, std::vector<std::string>{"'Nails' is not on the Category list"});
  EXPECT_EQ(Combo.currentText(), "Nails");
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c1");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);

  try {
    DataSet->Post();
    ADD_FAILURE() << "posted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "'Nails' is not on the Category list");
  }
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(Combo.currentText(), "Nails");

  Combo.lineEdit()->selectAll();
  TypeText(Combo.lineEdit(), "hair");
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "CategoryID").AsString(), "c2");
  EXPECT_EQ(Combo.currentText(), "Hair");
  EXPECT_EQ(Errors.size(), 1u);
  window.Release(Combo);
}

// A post while the box still holds a text typed (its drop-down ate the
// Tab, or a tool button posts without taking the focus) takes the entry
// the text names, never the key shown before it.
TEST_F(DBLookupComboTest, APostTakesATextTypedAndNotYetTaken) {
  OpenProducts();
  Combo.lineEdit()->selectAll();
  TypeText(Combo.lineEdit(), "hands");
  EXPECT_EQ(Field("CategoryID").GetAsString(), "c1");
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "CategoryID").AsString(), "c3");
  EXPECT_EQ(Combo.currentText(), "Hands");

  // Emptied, it stores no category.
  Combo.lineEdit()->selectAll();
  PressKey(Combo.lineEdit(), Qt::Key_Backspace);
  DataSet->Post();
  EXPECT_TRUE(DataSet->RowValue(0, "CategoryID").IsNull());
  EXPECT_TRUE(Errors.empty());
}

// Numbers and money in the drop-down stand at the right of their column,
// as in the grids.
TEST_F(DBLookupComboTest, NumbersInTheListAreRightAligned) {
  TMemoryDataSet prices{nullptr, "prices"};
  prices.AddColumn("id", TFieldType::String, 8);
  prices.AddColumn("Product", TFieldType::String, 20);
  prices.AddColumn("OnHand", TFieldType::Integer);
  prices.AddColumn("Price", TFieldType::Float);
  prices.AddRow({TVariant("p1"), TVariant("Cream"), TVariant(4), TVariant(9.99)});
  prices.Open();
  Combo.SetLookup(&prices, "id", "Product;OnHand;Price");
  const TLookupListModel& list = Combo.GetListModel();
  ASSERT_EQ(list.columnCount(), 3);
  const auto horizontal = [&](int column) {
    return list.index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
  };
  EXPECT_EQ(horizontal(0), Qt::AlignLeft);
  EXPECT_EQ(horizontal(1), Qt::AlignRight);
  EXPECT_EQ(horizontal(2), Qt::AlignRight);
  Combo.SetLookup(nullptr, "", "");
}

TEST_F(DBLookupComboTest, TheClearKeyAndAnEmptyTextStoreNull) {
  OpenProducts();
  Combo.SetClearKey(QKeySequence(Qt::Key_Delete));
  PressKey(&Combo, Qt::Key_Delete);
  EXPECT_TRUE(Field("CategoryID").GetIsNull());
  EXPECT_EQ(Combo.currentText(), "");
  DataSet->Cancel();

  Combo.lineEdit()->selectAll();
  PressKey(Combo.lineEdit(), Qt::Key_Backspace);
  LeaveControl(&Combo);
  EXPECT_TRUE(Field("CategoryID").GetIsNull());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(DBLookupComboTest, TypingIntoAnEmptyTableInserts) {
  OpenProducts(false);
  Enter("skin");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Insert);
  DataSet->Post();
  ASSERT_EQ(DataSet->GetRowCount(), 1u);
  EXPECT_EQ(DataSet->RowValue(0, "CategoryID").AsString(), "c1");
}

TEST_F(DBLookupComboTest, TheListDropsDownWhileTypingWhenAsked) {
  OpenProducts();
  Combo.SetDropDownWhileTyping(true);
  Combo.lineEdit()->selectAll();
  TypeText(Combo.lineEdit(), "h");
  QCompleter* typing = Combo.lineEdit()->completer();
  ASSERT_NE(typing, nullptr);
  EXPECT_TRUE(typing->popup()->isVisible());
  EXPECT_EQ(typing->completionCount(), 2);  // Hair, Hands
  typing->popup()->hide();
}

TEST_F(DBLookupComboTest, WithoutADataSourceChoosingMovesTheList) {
  TDBLookupCombo letters;
  letters.setEditable(false);
  letters.SetLookup(&Categories, "CategoryID", "Category");
  EXPECT_EQ(letters.currentText(), "Skin");
  emit letters.activated(1);
  EXPECT_EQ(Categories.FieldByName("CategoryID")->GetAsString(), "c2");
  EXPECT_EQ(letters.currentText(), "Hair");
}

// A window may free its lookup table before its controls; the box must not
// read the freed list when its own data source lets go afterwards.
TEST_F(DBLookupComboTest, ALookupDatasetFreedFirstIsForgotten) {
  auto zips = std::make_unique<TMemoryDataSet>(nullptr, "zip");
  zips->AddColumn("ZipID", TFieldType::String, 8);
  zips->AddColumn("Zip", TFieldType::String, 10);
  zips->AddRow({TVariant("z1"), TVariant("10001")});
  zips->Open();
  auto& data = MakeDataSet("customer");
  data.AddColumn("ZipID", TFieldType::String, 8);
  data.AddRow({TVariant("z1")});
  data.Open();
  TDBLookupCombo box;
  box.SetDataSource(&Source);
  box.SetDataField("ZipID");
  box.SetLookup(zips.get(), "ZipID", "Zip");
  EXPECT_EQ(box.currentText(), "10001");

  zips->Close();
  zips.reset();
  EXPECT_EQ(box.GetLookupDataSet(), nullptr);
  box.SetDataSource(nullptr);
  box.RefreshLookup();
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.currentText(), "");
  EXPECT_TRUE(Errors.empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
