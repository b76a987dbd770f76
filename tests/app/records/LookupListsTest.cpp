// The city, state and zip list windows and their entry dialogs, each case
// run over the three lists.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <ostream>
#include <string>

#include "app/records/LookupFamilies.h"
#include "app/records/PrivateData.h"
#include "app/records/frmLookupDetails.h"
#include "app/records/frmLookupLists.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/IniFile.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// One list's rows in the shared data: the entry the seller's row names, the
// one a customer names, the unused one, and the first entry in name order
// once the unused one is gone.
struct TListRows {
  // Selects the texts, names and table through LookupFamily, and the concrete dialog type in
  // ExpectDetail.
  TLookupKind Kind;
  const char* Seller;
  const char* Customer;
  const char* Unused;
  // A name, where the three members above are identifiers: the delete test compares it with the
  // name field of the current row.
  const char* FirstAfterDelete;
};

// Each list starts with just these three rows. The counts in the tests build on that, for example
// 4 after one entry is added.
const TListRows kLists[] = {
    {TLookupKind::City, rows::kCitySeller, rows::kCityCustomer, rows::kCityUnused, "Shelbyville"},
    {TLookupKind::State, rows::kStateSeller, rows::kStateCustomer, rows::kStateUnused, "IL"},
    {TLookupKind::Zip, rows::kZipSeller, rows::kZipCustomer, rows::kZipUnused, "44101"},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TListRows. A failure then names the table instead of dumping the bytes of the struct.
void PrintTo(const TListRows& rows, std::ostream* os) { *os << LookupFamily(rows.Kind).TableName; }

// Gives each case its suffix in the test name. googletest accepts only letters, digits and
// underscores there and wants the suffixes to differ, so the three table names must meet both.
std::string ListName(const ::testing::TestParamInfo<TListRows>& info) { return LookupFamily(info.param.Kind).TableName; }

using TDetailAction = std::function<int(TfrmLookupDetail&)>;

// Types Text over the box's whole text, as the consultant does.
void Retype(QLineEdit& box, const QString& text) {
  // The typed keys replace the selection; without it they would be put into the text that is
  // already there.
  box.selectAll();
  QTest::keyClicks(&box, text);
}

// Runs every case on the family of its parameter. Changes made behind the window go through
// private tables, and what is stored is read back with Name, while Current reads what the open
// list itself stands on. Many checks need both, since either one can be right alone.
class LookupListTest : public RecordsFixture, public ::testing::WithParamInterface<TListRows> {
 protected:
  const TLookupFamily& Family() const { return LookupFamily(GetParam().Kind); }

  // Rows that the window should show from the start have to be stored before this call.
  std::unique_ptr<TfrmLookupList> OpenList() { return TfrmLookupList::Make(Records(), GetParam().Kind); }

  // The next modal window is this list's entry dialog, driven by Action.
  void ExpectDetail(TDetailAction action) {
    // ExpectModal takes the dialog's concrete type as its template argument, so each kind needs
    // its own call. The action is captured by value because it runs only when a later click opens
    // the dialog, after this method has returned.
    switch (GetParam().Kind) {
      case TLookupKind::City:
        Prompts.ExpectModal<TfrmCityDetail>([action](TfrmCityDetail& d) { return action(d); });
        break;
      case TLookupKind::State:
        Prompts.ExpectModal<TfrmStateDetail>([action](TfrmStateDetail& d) { return action(d); });
        break;
      case TLookupKind::Zip:
        Prompts.ExpectModal<TfrmZipDetail>([action](TfrmZipDetail& d) { return action(d); });
        break;
    }
  }

  // An entry dialog answered by typing Text and pressing OK or Cancel.
  void ExpectTyped(const QString& text, bool ok) {
    // Text and ok are captured by value for the same reason: the dialog opens after this call is
    // over.
    ExpectDetail([text, ok](TfrmLookupDetail& detail) {
      Retype(*detail.edtEntry, text);
      (ok ? detail.btnOK : detail.btnCancel)->click();
      return detail.result();
    });
  }

  // Reads the stored table and not the list window. The result is empty when no row has this
  // identifier, which is how the tests see that an entry is deleted.
  std::optional<std::string> Name(const std::string& id) const {
    return Value(Family().TableName, Family().IdField, id, Family().NameField);
  }
  // Reads the row the window's query stands on, so a check with it covers the position of the list
  // as well as its contents.
  static std::string Current(const TfrmLookupList& list, const char* field) {
    return list.qryList->FieldByName(field)->GetAsString();
  }
  // Returns void because ASSERT_TRUE can be used only in a function that does.
  void Select(TfrmLookupList& list, const std::string& id) const {
    ASSERT_TRUE(LocateId(*list.qryList, Family().IdField, id));
  }

  // Sets Field of a stored row, as another window would have.
  static void Store(const std::string& table, const std::string& idField, const std::string& id,
                    const std::string& field, const std::string& value) {
    // Works on a table object of its own, so an open list is not moved by it. The row has to be
    // located before Edit, and Post is what stores the new value.
    auto rows = PrivateTable(table);
    ASSERT_TRUE(LocateId(*rows, idField, id));
    rows->Edit();
    rows->FieldByName(field)->SetAsString(value);
    rows->Post();
  }
  // Stores an entry without the dialog, under an identifier the caller chooses and can look for
  // afterwards.
  void AddEntry(const std::string& id, const std::string& name) const {
    auto entries = PrivateTable(Family().TableName);
    entries->Append();
    entries->FieldByName(Family().IdField)->SetAsString(id);
    entries->FieldByName(Family().NameField)->SetAsString(name);
    entries->Post();
  }
  void RemoveEntry(const std::string& id) const {
    auto entries = PrivateTable(Family().TableName);
    // Delete takes the current row, so a failed search must end the method before it, or another
    // entry would go.
    ASSERT_TRUE(LocateId(*entries, Family().IdField, id));
    entries->Delete();
  }
};

TEST_P(LookupListTest, TheWindowShowsTheListInNameOrder) {
  const TLookupFamily& family = Family();
  // Picked by the integer value of the kind, so the order here must be city, state, zip as in the
  // enumeration. Each name sorts before the ones its list already holds.
  const char* first[] = {"aardvark", "aa", "00501"};
  AddEntry("NEW00001", first[static_cast<int>(family.Kind)]);
  auto list = OpenList();
  EXPECT_EQ(list->objectName(), family.ListName);
  EXPECT_EQ(list->windowTitle(), family.ListCaption);
  EXPECT_EQ(list->gridList->objectName(), family.GridName);
  EXPECT_EQ(list->btnNew->objectName(), family.NewName);
  EXPECT_EQ(list->btnEdit->toolTip(), family.EditHint);
  EXPECT_EQ(list->btnDelete->toolTip(), family.DeleteHint);
  // The next line reads column 0, so the test must stop here if there is none.
  ASSERT_EQ(list->gridList->Columns().Count(), 1u);
  EXPECT_EQ(list->gridList->Columns().At(0).FieldName, family.NameField);
  // Names sort without regard to case: a lower-case city or state comes
  // before the capitalised ones.
  EXPECT_EQ(Current(*list, family.IdField), "NEW00001");
  // The three shared rows and the one added above.
  EXPECT_EQ(list->qryList->GetRecordCount(), 4);
}

TEST_P(LookupListTest, DeleteAsksOnlyForAnEntryNobodyUses) {
  const TListRows& rowsOf = GetParam();
  const TLookupFamily& family = Family();
  // The seller's entry is a customer's too, and another customer's entry
  // has an identifier with a quote in it.
  Store("customer", "CustomerID", rows::kCustomerSmythe, family.IdField, rowsOf.Seller);
  // "ZZ" sorts behind the other names, so this entry does not become the first one that the last
  // check of the test looks for.
  AddEntry(rows::kQuoted, "ZZ");
  Store("customer", "CustomerID", rows::kCustomerNoPhone, family.IdField, rows::kQuoted);
  auto list = OpenList();

  // The first entry is used by the seller and by a customer, and the seller's text is the one
  // expected: that use is reported ahead of the other.
  const struct {
    const char* Id;
    const char* Refusal;
  } refused[] = {
      {rowsOf.Seller, family.UsedByUserText},
      {rowsOf.Customer, family.UsedByCustomerText},
      {rows::kQuoted, family.UsedByCustomerText},
  };
  for (const auto& entry : refused) {
    SCOPED_TRACE(entry.Id);
    Select(*list, entry.Id);
    // The box has to be announced before the click, because the click does not return until the
    // box has been answered.
    Prompts.ExpectBox(entry.Refusal, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    list->btnDelete->click();
    // Checked in each round, so that a box that did not come is reported under the entry in the
    // trace and not under a later one.
    Prompts.VerifyDone();
    EXPECT_TRUE(Name(entry.Id).has_value());
  }

  Select(*list, rowsOf.Unused);
  Prompts.ExpectBox(family.DeleteQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No);
  list->btnDelete->click();
  Prompts.VerifyDone();
  EXPECT_TRUE(Name(rowsOf.Unused).has_value());

  // The entry is not selected again: after No the list must still stand on it, or this Yes would
  // delete another row.
  Prompts.ExpectBox(family.DeleteQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  list->btnDelete->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Name(rowsOf.Unused), std::nullopt);
  // Three shared rows and the quoted one make 4, less the deleted one. The table and the window's
  // query must agree on it.
  EXPECT_EQ(Count(family.TableName), 3);
  EXPECT_EQ(list->qryList->GetRecordCount(), 3);
  EXPECT_EQ(Current(*list, family.NameField), rowsOf.FirstAfterDelete);
}

TEST_P(LookupListTest, OkStoresANewOrEditedEntryAndTheListStandsOnIt) {
  const TLookupFamily& family = Family();
  auto list = OpenList();

  // The captures by reference are good here because the dialog runs inside the click below, while
  // the locals still exist.
  ExpectDetail([&](TfrmLookupDetail& detail) {
    EXPECT_EQ(detail.objectName(), family.DetailName);
    EXPECT_EQ(detail.windowTitle(), family.DetailCaption);
    EXPECT_EQ(detail.edtEntry->objectName(), family.EditBoxName);
    EXPECT_EQ(detail.edtEntry->text(), "");
    Retype(*detail.edtEntry, "NW");
    detail.btnOK->click();
    return detail.result();
  });
  list->btnNew->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Count(family.TableName), 4);
  // The identifier is made by the program, so the test learns it from the row the list stands on
  // after the add. The check of its name then proves that this is the new row.
  const std::string added = Current(*list, family.IdField);
  EXPECT_EQ(added.size(), 8u);
  EXPECT_EQ(Name(added), "NW");
  EXPECT_EQ(list->qryList->GetRecordCount(), 4);

  // The selected entry is edited, by its button or a double-click.
  const std::function<void()> edits[] = {[&] { list->btnEdit->click(); },
                                         [&] { emit list->gridList->doubleClicked(); }};
  // Makes the names R1 and R2, so that the double-click cannot pass on what the button stored.
  int round = 0;
  for (const auto& edit : edits) {
    const QString renamed = QString("R%1").arg(++round);
    // Needed in the first round, where the list still stands on the entry just added.
    Select(*list, GetParam().Customer);
    // Read before the dialog opens. In the second round it is "R1", so the box must show the
    // stored name and not the one first loaded.
    const std::string before = *Name(GetParam().Customer);
    ExpectDetail([&](TfrmLookupDetail& detail) {
      EXPECT_EQ(detail.edtEntry->text().toStdString(), before);
      Retype(*detail.edtEntry, renamed);
      detail.btnOK->click();
      return detail.result();
    });
    edit();
    Prompts.VerifyDone();
    // The table, the position of the list and the name it shows are checked apart: a stored name
    // alone would not prove that the list was read again.
    EXPECT_EQ(Name(GetParam().Customer), renamed.toStdString());
    EXPECT_EQ(Current(*list, family.IdField), GetParam().Customer);
    EXPECT_EQ(Current(*list, family.NameField), renamed.toStdString());
  }
  // Still the three shared entries and the added one: the edits changed a row and added none.
  EXPECT_EQ(Count(family.TableName), 4);
}

TEST_P(LookupListTest, CancelAddsAndChangesNothing) {
  const TLookupFamily& family = Family();
  auto list = OpenList();
  ExpectTyped("NW", false);
  list->btnNew->click();
  Select(*list, GetParam().Unused);
  // Taken before the dialog, as the value the cancelled edit has to leave in place.
  const std::optional<std::string> before = Name(GetParam().Unused);
  ExpectTyped("XX", false);
  list->btnEdit->click();
  // One check covers both dialogs, the new one and the edit.
  Prompts.VerifyDone();
  EXPECT_EQ(Count(family.TableName), 3);
  EXPECT_EQ(Name(GetParam().Unused), before);
}

TEST_P(LookupListTest, EditFindsNothingToEditOnAnEmptyListOrAGoneEntry) {
  const TLookupFamily& family = Family();
  // Deleted elsewhere after the list was read: the row is not there, and
  // no other row may be opened in its place.
  auto list = OpenList();
  // The list must stand on the row while it is removed from the table behind it.
  Select(*list, GetParam().Unused);
  RemoveEntry(GetParam().Unused);
  list->btnEdit->click();
  Prompts.VerifyDone();
  // Seen records entry dialogs as well as message boxes, so an empty record means that the click
  // opened neither.
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_EQ(Name(GetParam().Seller).has_value(), true);
  EXPECT_EQ(Count(family.TableName), 2);

  // With the unused entry already gone, these two removals empty the table.
  RemoveEntry(GetParam().Seller);
  RemoveEntry(GetParam().Customer);
  // A second window is opened because the first one read its rows while there still were some.
  auto empty = OpenList();
  EXPECT_TRUE(empty->qryList->IsEmpty());
  empty->btnEdit->click();
  emit empty->gridList->doubleClicked();
  empty->btnDelete->click();
  Prompts.VerifyDone();
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_EQ(Count(family.TableName), 0);
}

// Runs each TEST_P above once for every row of kLists, three times in all.
INSTANTIATE_TEST_SUITE_P(Lists, LookupListTest, ::testing::ValuesIn(kLists), ListName);

using LookupListWindowTest = RecordsFixture;

TEST_F(LookupListWindowTest, TheThreeListsShareOnePlacementAndOneGridSection) {
  // Left, top, width and height, so the right edge the form file should hold is 140 + 520 = 660.
  const QRect moved(140, 90, 520, 430);
  {
    // The block ends the window before its placement is read back from the file.
    auto cities = TfrmLookupList::Make(Records(), TLookupKind::City);
    cities->show();
    cities->setGeometry(moved);
    cities->btnOK->click();
    EXPECT_EQ(cities->result(), QDialog::Accepted);
  }
  const TIniFile forms(App().AppDir() + "FORM.INI");
  // The default of -1 differs from both expected edges, so a missing key fails the check.
  EXPECT_EQ(forms.ReadInteger("City Form", "Left", -1), moved.left());
  // The stored edge is left plus width, 660. QRect::right() would give 659, one less, and must not
  // be used here.
  EXPECT_EQ(forms.ReadInteger("City Form", "Right", -1), moved.left() + moved.width());
  {
    // A window of another kind takes over the rectangle the city window left, which shows that
    // they share the section.
    auto zips = TfrmLookupList::Make(Records(), TLookupKind::Zip);
    EXPECT_EQ(zips->geometry(), moved);
  }
  const TIniFile grids(App().AppDir() + "grids.ini");
  // rfind with position 0 tests only the start of the text, so 0 means that it begins with "Zip,".
  // The zip window was the last to close, and its column stands in the common section.
  EXPECT_EQ(grids.ReadString("gridCategory", "Column1", "").rfind("Zip,", 0), 0u);
}

TEST_F(LookupListWindowTest, EscapeClosesTheListAsItsOkButtonDoes) {
  auto states = TfrmLookupList::Make(Records(), TLookupKind::State);
  // QDialog rejects on Escape by default, so Accepted shows that the list handles the key its own
  // way.
  QTest::keyClick(states.get(), Qt::Key_Escape);
  EXPECT_EQ(states->result(), QDialog::Accepted);
}

TEST_F(LookupListWindowTest, Screenshots) {
  const std::filesystem::path fallback = Env.Home() / "screenshots";
  auto cities = TfrmLookupList::Make(Records(), TLookupKind::City);
  cities->resize(300, 360);
  const std::filesystem::path list = SaveScreenshot(*cities, "TfrmCities", fallback);
  ASSERT_FALSE(list.empty());
  // Reads the saved file back, so the picture has to be loadable and as large as the window.
  EXPECT_EQ(QImage(QString::fromStdString(list.string())).size(), cities->size());
  cities->hide();

  auto detail = TfrmLookupDetail::Make(Records(), TLookupKind::City);
  // Gives the dialog a new, empty row to show. The Cancel below drops it, so nothing is stored.
  detail->tblEntry->Insert();
  const std::filesystem::path entry = SaveScreenshot(*detail, "TfrmCityDetail", fallback);
  ASSERT_FALSE(entry.empty());
  EXPECT_FALSE(QImage(QString::fromStdString(entry.string())).isNull());
  detail->tblEntry->Cancel();
  detail->hide();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
