// A detail dataset following its master through a master link.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Customers 1-3 and their invoices: two of customer 1, one of 2, three of 3.
struct TMasterDetail {
  // Members are destroyed in reverse order of declaration, so the link and both sources go before
  // the datasets they refer to.
  std::unique_ptr<TMemoryDataSet> Customers = MakeNumbered(3, "customer");
  std::unique_ptr<TMemoryDataSet> Invoices = std::make_unique<TMemoryDataSet>(nullptr, "invoice");
  TDataSource CustomerSource;
  TDataSource InvoiceSource;
  TRecordingLink InvoiceLink;

  TMasterDetail() {
    Invoices->AddColumn("no", TFieldType::Integer);
    Invoices->AddColumn("customer", TFieldType::Integer);
    Invoices->AddColumn("total", TFieldType::Integer);
    // Row i gets number 101 + i and total 10 * (i + 1): i = 3 gives invoice 104 of customer 3 with
    // total 40.
    const int owners[] = {1, 1, 2, 3, 3, 3};
    for (int i = 0; i < 6; ++i) Invoices->AddRow({TVariant(101 + i), TVariant(owners[i]), TVariant(10 * (i + 1))});
    CustomerSource.SetDataSet(Customers.get());
    InvoiceSource.SetDataSet(Invoices.get());
    InvoiceLink.SetDataSource(&InvoiceSource);
    Invoices->SetMasterSource(&CustomerSource);
    // The master's "id" is paired with the detail's "customer", so with customer 2 current only
    // invoice 103 is in view.
    Invoices->SetMasterFields("id");
    Invoices->SetDetailColumns("customer");
    Customers->SetIndexColumns("id");
    // The master opens first, so it already stands on customer 1 when the detail opens and needs a
    // value to follow.
    Customers->Open();
    Invoices->Open();
  }

  // Collects the numbers of the rows in view by walking the detail's own cursor, so the result
  // shows the range in force at the call. The cursor does not return to where it was: it is left
  // on the first row.
  std::vector<int> InvoiceNumbers() {
    std::vector<int> numbers;
    for (Invoices->First(); !Invoices->GetEof(); Invoices->Next())
      numbers.push_back(Invoices->FieldByName("no")->GetAsInteger());
    Invoices->First();
    return numbers;
  }
};

TEST(MasterDetailTest, DetailFollowsTheMastersRecord) {
  TMasterDetail m;
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{101, 102}));
  // A baseline, because opening the two datasets may already have counted changes.
  const int before = m.Invoices->GetMasterChanges();
  m.Customers->Next();
  EXPECT_EQ(m.Invoices->GetMasterChanges(), before + 1);
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{103}));
  m.Customers->Last();
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{104, 105, 106}));
}

TEST(MasterDetailTest, OnlyAListedFieldOfTheMasterMovesTheDetail) {
  TMasterDetail m;
  m.Customers->Edit();  // the whole record changed: the detail follows
  // Taken after Edit, which counts as a change itself, so that only the field writes below are
  // measured.
  int changes = m.Invoices->GetMasterChanges();
  m.Customers->FieldByName("name")->SetAsString("renamed");
  EXPECT_EQ(m.Invoices->GetMasterChanges(), changes);
  // The new id is not posted, yet the detail already shows the invoices of customer 3: it follows
  // the value in the master's edit buffer.
  m.Customers->FieldByName("id")->SetAsInteger(3);
  EXPECT_EQ(m.Invoices->GetMasterChanges(), changes + 1);
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{104, 105, 106}));
  m.Customers->Cancel();

  // In this state a write to "id" goes to the search key and not to the record, so even the linked
  // field must leave the detail alone.
  m.Customers->SetKey();
  changes = m.Invoices->GetMasterChanges();
  m.Customers->FieldByName("id")->SetAsInteger(2);
  EXPECT_EQ(m.Invoices->GetMasterChanges(), changes);
  m.Customers->Cancel();
}

TEST(MasterDetailTest, ClosingTheMasterDisablesTheDetailRange) {
  TMasterDetail m;
  m.Customers->Close();
  EXPECT_EQ(m.Invoices->GetMasterDisables(), 1);
  // With no master record there is no range, and all six invoices come into view.
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{101, 102, 103, 104, 105, 106}));
  m.Customers->Open();
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{101, 102}));
}

TEST(MasterDetailTest, DetailsPendingEditIsPostedBeforeTheMasterMoves) {
  TMasterDetail m;
  // Moves to invoice 102, the second row of customer 1, whose total starts as 20.
  m.Invoices->Next();
  m.Invoices->Edit();
  m.Invoices->FieldByName("total")->SetAsInteger(999);
  m.Customers->Next();
  EXPECT_EQ(m.Invoices->GetState(), TDataSetState::Browse);
  // Read by zero-based row index from the stored rows, since invoice 102 has left the view once
  // the master stands on customer 2.
  EXPECT_EQ(m.Invoices->RowValue(1, "total").AsInteger(), 999);
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{103}));
}

TEST(MasterDetailTest, DetailFollowsOnlyWhenTheMastersControlsAreEnabled) {
  TMasterDetail m;
  const int changes = m.Invoices->GetMasterChanges();
  m.Customers->DisableControls();
  // Two moves made with controls disabled reach the detail as one change on enabling: it goes from
  // customer 1 straight to customer 3 and never shows invoice 103.
  m.Customers->Next();
  m.Customers->Next();
  EXPECT_EQ(m.Invoices->GetMasterChanges(), changes);
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{101, 102}));
  m.Customers->EnableControls();
  EXPECT_EQ(m.Invoices->GetMasterChanges(), changes + 1);
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{104, 105, 106}));
}

TEST(MasterDetailTest, DetailReopenedWhileDisabledShowsItsSourceOneChange) {
  TMasterDetail m;
  int dataChanges = 0;
  m.InvoiceSource.SetOnDataChange([&](TDataSource&, TField*) { ++dataChanges; });
  // Drops the calls recorded while the fixture opened the datasets, so the counts below cover only
  // the reopening.
  m.InvoiceLink.Calls.clear();
  m.Invoices->DisableControls();
  m.Invoices->Close();
  m.Customers->Next();
  m.Invoices->Open();
  m.Invoices->EnableControls();
  EXPECT_EQ(dataChanges, 1);
  EXPECT_EQ(m.InvoiceLink.Count("changed"), 1);
  // The detail is active again by the time its controls are enabled, so the link never hears of
  // the close in between.
  EXPECT_EQ(m.InvoiceLink.Count("inactive"), 0);
  EXPECT_EQ(m.InvoiceNumbers(), (std::vector<int>{103}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
