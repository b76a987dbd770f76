// The registry of open windows, on the real customer window: the slot is
// set while the window lives and empty before any of its datasets closes;
// a second customer window is refused and leaves the first registered.
#include "app/records/WindowRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmItem.h"
#include "app/records/frmPayment.h"
#include "app/records/frmProduct.h"
#include "app/support/RecordsFixture.h"
#include "dataset/DataLink.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using WindowRegistryTest = RecordsFixture;

// A data link that notes whether the customer window was still registered
// when its dataset closed or its source went away.
class TRegistryProbe : public dataset::TDataLink {
 public:
  explicit TRegistryProbe(const TWindowRegistry& windows) : FWindows(windows) {}
  int Notices = 0;
  bool RegisteredAtNotice = false;

 protected:
  void ActiveChanged() override { Note(); }
  void DataSetChanged() override { Note(); }

 private:
  void Note() {
    ++Notices;
    RegisteredAtNotice = RegisteredAtNotice || FWindows.Customer() != nullptr;
  }
  const TWindowRegistry& FWindows;
};

TEST_F(WindowRegistryTest, TheSlotFollowsTheWindowsLife) {
  TWindowRegistry& windows = Records().Windows;
  EXPECT_EQ(windows.Customer(), nullptr);
  auto window = std::make_unique<TfrmCustomer>(Records());
  EXPECT_EQ(windows.Customer(), window.get());
  EXPECT_EQ(windows.Invoice(), nullptr);
  EXPECT_EQ(windows.Payment(), nullptr);

  // What a control on the customer list sees of the registry when the
  // window's datasets go.
  TRegistryProbe probe(windows);
  probe.SetDataSource(window->dsCustomer.get());
  ASSERT_TRUE(probe.GetActive());
  probe.Notices = 0;
  probe.RegisteredAtNotice = false;
  window.reset();
  EXPECT_GT(probe.Notices, 0);
  EXPECT_FALSE(probe.RegisteredAtNotice) << "the slot must be empty before the datasets close";
  EXPECT_EQ(windows.Customer(), nullptr);

  // A new window takes the slot again.
  TfrmCustomer again(Records());
  EXPECT_EQ(windows.Customer(), &again);
}

TEST_F(WindowRegistryTest, ASecondLiveWindowOfAKindIsRefused) {
  TfrmCustomer first(Records());
  EXPECT_THROW(TfrmCustomer second(Records()), std::logic_error);
  EXPECT_EQ(Records().Windows.Customer(), &first) << "the refused one must not clear the slot";

  // Kinds are apart.
  TfrmPayment payment(Records());
  EXPECT_EQ(Records().Windows.Payment(), &payment);
  EXPECT_EQ(Records().Windows.Customer(), &first);
}

template <class TWindow>
std::string RefusalOf(TRecordsContext& records) {
  try {
    TWindow second(records);
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "(not refused)";
}

TEST_F(WindowRegistryTest, TheRefusalNamesTheKindWithItsArticle) {
  TfrmCustomer customer(Records());
  TfrmInvoice invoice(Records());
  TfrmItem item(Records());
  TfrmPayment payment(Records());
  TfrmProduct products(Records());
  EXPECT_EQ(RefusalOf<TfrmCustomer>(Records()), "A customer window is open already");
  EXPECT_EQ(RefusalOf<TfrmInvoice>(Records()), "An invoice window is open already");
  EXPECT_EQ(RefusalOf<TfrmItem>(Records()), "An item dialog is open already");
  EXPECT_EQ(RefusalOf<TfrmPayment>(Records()), "A payment dialog is open already");
  EXPECT_EQ(RefusalOf<TfrmProduct>(Records()), "A products window is open already");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
