// One invoice's money as every place sees it: the invoice window's live
// totals, what its Close stores, whether the customer window keeps the
// invoice, and the printed Sub Total, Tax and Balance, each against a
// reference worked out here in whole integers (the cents shown too, and
// their text).
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CentsOracle.h"
#include "PageQuery.h"
#include "app/records/InvoiceTotals.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/reports/rptInvoice.h"
#include "app/support/ReportFixture.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// One line as the item dialog stores it: the discount given as a percent
// of quantity x price and kept unrounded, the total from the discount
// rounded to 1/10,000.
struct TAgreeItem {
  int Quantity;
  std::int64_t PriceCents;
  std::int64_t DiscountBasisPoints;  // 1000 = 10 %
};

struct TAgreeCase {
  const char* Name;
  std::vector<TAgreeItem> Items;
  std::int64_t RateBasisPoints;  // 825 = 8.25 %
  bool TaxIncludesDiscount;
  std::vector<std::int64_t> PaymentCents;
};

// All in 1/10,000.
struct TAgreeReference {
  std::int64_t SubTotal = 0;
  std::int64_t Tax = 0;
  std::int64_t Total = 0;
  std::int64_t Payments = 0;
  std::int64_t Balance = 0;
};

// The item's discount in millionths (cents x basis points), and in
// 1/10,000 as the invoice sums it.
std::int64_t AgreeDiscountMillionths(const TAgreeItem& item) {
  return item.Quantity * item.PriceCents * item.DiscountBasisPoints;
}
std::int64_t AgreeDiscountUnits(const TAgreeItem& item) {
  return DivideHalfEven(AgreeDiscountMillionths(item), 100);
}

TAgreeReference AgreeReferenceOf(const TAgreeCase& c) {
  TAgreeReference r;
  std::int64_t discounts = 0;
  for (const TAgreeItem& item : c.Items) {
    const std::int64_t discount = AgreeDiscountUnits(item);
    discounts += discount;
    r.SubTotal += item.Quantity * item.PriceCents * 100 - discount;
  }
  const std::int64_t taxed = c.TaxIncludesDiscount ? r.SubTotal : r.SubTotal + discounts;
  r.Tax = DivideHalfEven(taxed * c.RateBasisPoints, 10000);
  r.Total = r.SubTotal + r.Tax;
  for (std::int64_t cents : c.PaymentCents) r.Payments += cents * 100;
  r.Balance = r.Total - r.Payments;
  return r;
}

class InvoiceTotalsAgreeTest : public ReportFixture {
 protected:
  // The invoice's lines, stored as the item and payment dialogs post them.
  void StoreLines(const std::string& invoiceId, const TAgreeCase& c) {
    auto items = PrivateTable("item");
    for (const TAgreeItem& item : c.Items) {
      items->Append();
      items->FieldByName("ItemID")->SetAsString(NextId("AGI"));
      items->FieldByName("InvoiceID")->SetAsString(invoiceId);
      items->FieldByName("ProductID")->SetAsString(rows::kProductB2);
      items->FieldByName("ItemQuantity")->SetAsInteger(item.Quantity);
      items->FieldByName("ItemPrice")->SetAsFloat(static_cast<double>(item.PriceCents) / 100);
      items->FieldByName("ItemDiscount")->SetAsFloat(static_cast<double>(AgreeDiscountMillionths(item)) / 1e6);
      items->FieldByName("ItemTotal")
          ->SetAsFloat(static_cast<double>(item.Quantity * item.PriceCents * 100 - AgreeDiscountUnits(item)) / 1e4);
      items->Post();
    }
    auto payments = PrivateTable("payment");
    for (std::int64_t cents : c.PaymentCents) {
      payments->Append();
      payments->FieldByName("PaymentID")->SetAsString(NextId("AGP"));
      payments->FieldByName("InvoiceID")->SetAsString(invoiceId);
      payments->FieldByName("Amount")->SetAsFloat(static_cast<double>(cents) / 100);
      payments->Post();
    }
  }

  // A stored money field in 1/10,000; the table keeps it with its four
  // decimals, so the nearest unit is the amount.
  std::int64_t StoredUnits(const std::string& invoiceId, const std::string& field) const {
    const std::optional<std::string> text = Value("invoice", "InvoiceID", invoiceId, field);
    EXPECT_TRUE(text && !text->empty()) << field;
    return text && !text->empty() ? std::llround(std::stod(*text) * 1e4) : -1;
  }

  static QString AgreeAmountBeside(const TPageQuery& query, const QString& title) {
    const auto found = query.Find(title);
    if (!found) return "<no " + title + ">";
    for (const TTextCommand* text : query.Commands<TTextCommand>(found->Page))
      if (text->Box.Top == found->Box().Top && text->Box.Left > found->Box().Left) return text->Text;
    return "<nothing beside " + title + ">";
  }

  // An amount in 1/10,000 as shown: in cents, halves up.
  static QString Shown(std::int64_t units) { return Dollars(CentsUp(units)); }

 private:
  // An identifier of eight characters no fixture row uses.
  std::string NextId(const char* prefix) {
    char id[16];
    std::snprintf(id, sizeof id, "%s%05d", prefix, ++FIds);
    return id;
  }

  int FIds = 0;
};

TEST_F(InvoiceTotalsAgreeTest, WindowCloseCustomerWindowAndPrintedTaxAgreeWithIntegerArithmetic) {
  const TAgreeCase cases[] = {
      {"9.99 at 8.25 %, paid 10.81", {{1, 999, 0}}, 825, true, {1081}},
      {"33.33 at 8.25 %, paid 36.08", {{1, 3333, 0}}, 825, true, {3608}},
      {"3 x 9.99 less 10 %, taxed after it", {{3, 999, 1000}}, 825, true, {2000, 920}},
      {"3 x 9.99 less 10 %, taxed before it", {{3, 999, 1000}}, 825, false, {2945}},
      {"a discount of six decimals", {{3, 999, 825}, {7, 1234, 333}}, 725, true, {}},
      {"the same taxed before it", {{3, 999, 825}, {7, 1234, 333}}, 725, false, {10000}},
      // 0.05 less 3 % = 0.0485; 10 % of it is half a unit: to the even 0.0048.
      {"tax of half a unit, down to even", {{1, 5, 300}}, 1000, true, {5}},
      // 30 % of 0.0485 is 0.01455: up to the even 0.0146.
      {"tax of half a unit, up to even", {{1, 5, 300}}, 3000, true, {}},
      {"large amounts, several lines", {{12, 123456, 5000}, {99, 999999, 1}, {1, 1, 0}}, 999, false, {500000, 1}},
      {"no tax", {{2, 1000, 1000}}, 0, true, {1900}},
      {"paid over", {{2, 1000, 0}}, 1000, true, {2500}},
      {"a payment and no items", {}, 825, true, {1500}},
      {"neither items nor payments", {}, 825, true, {}},
  };
  TfrmCustomer customer(Records());
  ASSERT_TRUE(LocateId(*customer.qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  for (const TAgreeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TAgreeReference r = AgreeReferenceOf(c);
    std::string invoiceId;
    Prompts.ExpectModal<TfrmInvoice>([&](TfrmInvoice& invoice) {
      invoiceId = invoice.CurrentInvoiceId();
      invoice.tblInvoice->FieldByName("InvoiceTax")->SetAsFloat(static_cast<double>(c.RateBasisPoints) / 100);
      invoice.tblInvoice->FieldByName("TaxIncludesDiscount")->SetAsBoolean(c.TaxIncludesDiscount);
      StoreLines(invoiceId, c);
      // As the dialogs' OK refreshes them.
      invoice.UpdateItemTotals();
      invoice.UpdatePaymentTotals();
      const TInvoiceTotals& live = invoice.Totals();
      EXPECT_EQ(live.SubTotal, r.SubTotal);
      EXPECT_EQ(live.Tax, r.Tax);
      EXPECT_EQ(live.Total, r.Total);
      EXPECT_EQ(live.Payments, r.Payments);
      EXPECT_EQ(live.Balance, r.Balance);
      EXPECT_EQ(invoice.lblBalance->text(), Shown(r.Balance));
      invoice.btnClose->click();
      return invoice.result();
    });
    customer.btnNewInvoice->click();
    Prompts.VerifyDone();

    const bool kept = !c.Items.empty() || !c.PaymentCents.empty();
    ASSERT_EQ(Value("invoice", "InvoiceID", invoiceId, "InvoiceID").has_value(), kept);
    if (!kept) continue;
    EXPECT_EQ(StoredUnits(invoiceId, "InvoiceTotal"), r.Total);
    EXPECT_EQ(StoredUnits(invoiceId, "InvoicePayments"), r.Payments);
    EXPECT_EQ(StoredUnits(invoiceId, "InvoiceBalance"), r.Balance);

    TrptInvoice printed;
    printed.Select(rows::kCustomerNoInvoices, invoiceId);
    printed.Open();
    printed.SetMargins({});
    const TReportPages pages = printed.Layout();
    const TPageQuery query(pages);
    if (!c.Items.empty()) {
      EXPECT_EQ(AgreeAmountBeside(query, "Sub Total"), Shown(r.SubTotal));
      // The total shown less the Sub Total shown, so the paper adds up.
      EXPECT_EQ(AgreeAmountBeside(query, "Tax"), Dollars(CentsUp(r.Total) - CentsUp(r.SubTotal)));
    } else {
      EXPECT_FALSE(query.Find("Tax").has_value());
    }
    EXPECT_EQ(AgreeAmountBeside(query, "Balance"), Shown(r.Balance));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
