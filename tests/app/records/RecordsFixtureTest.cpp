// The shared rows read back as the record windows' tests rely on them.
#include "app/support/RecordsFixture.h"

#include <gtest/gtest.h>

#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using RecordsFixtureTest = RecordsFixture;

TEST_F(RecordsFixtureTest, TheRowsReadBack) {
  EXPECT_TRUE(DB().GetConnected());
  EXPECT_EQ(DB().GetDatabaseName(), "BelvaneDB");
  EXPECT_EQ(App().UserTaxRate(), 10.0);
  EXPECT_EQ(Count("customer"), rows::kCustomerCount);
  EXPECT_EQ(Count("category"), 3);
  EXPECT_EQ(Count("product"), 6);
  // Four of the six products are in this category, while the category counted next exists without
  // products and serves the tests of empty lists.
  EXPECT_EQ(Count("product", SqlEquals("CategoryID", rows::kCategoryColour)), 4);
  EXPECT_EQ(Count("product", SqlEquals("CategoryID", rows::kCategoryEmpty)), 0);
  // Two products share an empty number, so a test must pick its product by ProductID and not by
  // ProductNo.
  EXPECT_EQ(Count("product", "ProductNo = ''"), 2);
  EXPECT_EQ(Count("invoice", SqlEquals("CustomerID", rows::kCustomerOBrien)), 3);
  EXPECT_EQ(Count("invoice", SqlEquals("CustomerID", rows::kCustomerNoInvoices)), 0);
  EXPECT_EQ(Count("item", SqlEquals("ProductID", rows::kProductBalm)), 1);
  EXPECT_EQ(Count("emaillog", SqlEquals("CustomerID", rows::kCustomerOBrien)), 2);
  EXPECT_EQ(Count("user"), 1);

  // Value hands back the field as text, so numbers, dates and times are compared in their
  // displayed form, such as "9.99", "1/5/2024" and "2:30:00 PM".
  EXPECT_EQ(Value("product", "ProductID", rows::kProductA1, "ProductOnHand"), "3");
  EXPECT_EQ(Value("product", "ProductID", rows::kProductA1, "ProductPrice"), "9.99");
  EXPECT_EQ(Value("product", "ProductID", rows::kProductZ0, "ProductOnHand"), "0");
  EXPECT_EQ(Value("customer", "CustomerID", rows::kCustomerWorkExtension, "Extension"), "12");
  EXPECT_EQ(Value("customer", "CustomerID", rows::kCustomerLostCity, "CityID"), rows::kCityMissing);
  // The customer above refers to a city that has no row. Value answers nullopt for a missing row,
  // which keeps it apart from a row whose field is empty.
  EXPECT_EQ(Value("city", "CityID", rows::kCityMissing, "City"), std::nullopt);
  EXPECT_EQ(Value("invoice", "InvoiceID", rows::kInvoiceOBrien2, "InvoiceNo"), "2");
  EXPECT_EQ(Value("invoice", "InvoiceID", rows::kInvoiceOBrien2, "InvoiceDate"), "1/5/2024");
  EXPECT_EQ(Value("user", "UserID", rows::kSeller, "Name"), "Ann Seller");
  EXPECT_EQ(Value("user", "UserID", rows::kSeller, "Password"), "");
  EXPECT_EQ(Value("emaillog", "EmailLogID", rows::kEmailOBrienSecond, "EmailTime"), "2:30:00 PM");

  // The Totals customer's stored sums, which its footers show.
  auto totals = PrivateQuery({"SELECT SUM(I.InvoiceTotal) AS T, SUM(I.InvoicePayments) AS P, "
                              "SUM(I.InvoiceBalance) AS B",
                              "FROM INVOICE I", "WHERE I.CustomerID = " + SqlQuoted(rows::kCustomerTotals)});
  // The three sums must agree with one another: a total of 30 less payments of 10 leaves the
  // balance of 20.
  EXPECT_DOUBLE_EQ(totals->FieldByName("T")->GetAsFloat(), 30.0);
  EXPECT_DOUBLE_EQ(totals->FieldByName("P")->GetAsFloat(), 10.0);
  EXPECT_DOUBLE_EQ(totals->FieldByName("B")->GetAsFloat(), 20.0);

  // Numbers run over all customers: 1, 2, 3, 5 and 7.
  auto numbers = PrivateQuery({"SELECT MAX(I.InvoiceNo) AS N, COUNT(*) AS C", "FROM INVOICE I"});
  // The numbers have gaps at 4 and 6, so the highest is 7 although there are five invoices. Code
  // that derived the next number from the count would get 6 instead of 8.
  EXPECT_EQ(numbers->FieldByName("N")->GetAsInteger(), 7);
  EXPECT_EQ(numbers->FieldByName("C")->GetAsInteger(), 5);
  // None of the reads above may have reported a record position, so tests that check it start from
  // an empty text.
  EXPECT_TRUE(LastRecordPosition.isEmpty());
}

class RecordsFixtureWithPassword : public RecordsFixture {
 protected:
  // The option has to go through the base constructor, because the base is fully built before this
  // class's own body could change anything.
  RecordsFixtureWithPassword() : RecordsFixture({.SellerPassword = true}) {}
};

TEST_F(RecordsFixtureWithPassword, TheSellerHasTheirPassword) {
  EXPECT_EQ(Value("user", "UserID", rows::kSeller, "Password"), rows::kSellerPassword);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
