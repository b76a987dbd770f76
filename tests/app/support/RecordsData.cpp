/*
 * Fills a test's data folder with a small set of linked shop records, written as text through
 * TAppDataFolder::AddRow. AddRecordsRows hands AddRows one table at a time, as column names and
 * rows of values, and the rows refer to one another by the identifiers of RecordsData.h. Stored
 * sums are typed in, not computed, so a changed price, quantity or payment has to be carried by
 * hand to the item, payment and invoice rows that depend on it.
 */
#include "RecordsData.h"

#include <initializer_list>
#include <string>

#include "AppDataFolder.h"

namespace belvane::testing {

using namespace rows;

namespace {

// A table's rows as a list of columns and, per row, a value for each; a
// null value leaves the field unset (null), where "" stores empty text.
void AddRows(TAppDataFolder& folder, const std::string& table, std::initializer_list<const char*> columns,
             std::initializer_list<std::initializer_list<const char*>> rows) {
  for (const auto& row : rows) {
    TAppDataFolder::TFieldValues values;
    auto value = row.begin();
    // A row may stop before its columns do: Jane Smythe's seven values reach CityID, which gets
    // empty text, while StateID, ZipID, Email and Note stay null.
    for (const char* column : columns) {
      if (value != row.end() && *value != nullptr) values.push_back({column, *value});
      // The step is taken after a null value too, so that the values behind it keep their own
      // columns.
      if (value != row.end()) ++value;
    }
    folder.AddRow(table, values);
  }
}

}  // namespace

void AddRecordsRows(TAppDataFolder& folder, const TRecordsDataOptions& options) {
  AddRows(folder, "category", {"CategoryID", "Category"},
          {{kCategorySkin, "Skin"}, {kCategoryColour, "Colour"}, {kCategoryEmpty, "Empty"}});

  // Blush and Liner store empty text as ProductNo, not null, since AddRows skips null pointers
  // alone.
  AddRows(folder, "product", {"ProductID", "CategoryID", "ProductNo", "Product", "ProductOnHand", "ProductPrice"},
          {
              {kProductA1, kCategorySkin, "A1", "Cleanser", "3", "9.99"},
              {kProductB2, kCategorySkin, "B2", "Toner", "5", "10.00"},
              {kProductBlush, kCategoryColour, "", "Blush", "2", "15.00"},
              {kProductLiner, kCategoryColour, "", "Liner", "4", "8.50"},
              {kProductZ0, kCategoryColour, "Z0", "Lipstick", "0", "12.00"},
              {kProductBalm, kCategoryColour, "C3", "Balm", "7", "6.00"},
          });

  // kCityMissing must stay out of this table: Gus Ghost's CityID names it in order to find no row.
  AddRows(folder, "city", {"CityID", "City"},
          {{kCitySeller, "Springfield"}, {kCityCustomer, "Shelbyville"}, {kCityUnused, "Ogdenville"}});
  AddRows(folder, "state", {"StateID", "State"}, {{kStateSeller, "IL"}, {kStateCustomer, "OH"}, {kStateUnused, "TX"}});
  AddRows(folder, "zip", {"ZipID", "Zip"}, {{kZipSeller, "62701"}, {kZipCustomer, "44101"}, {kZipUnused, "73301"}});

  // TaxRate has to agree with kSellerTaxRate, which RecordsFixture gives to the application
  // context without reading this row. Without the SellerPassword option the password is stored as
  // empty text, not left null.
  AddRows(folder, "user", {"UserID", "Name", "Address", "CityID", "StateID", "ZipID", "TaxRate", "Password"},
          {{kSeller, "Ann Seller", "1 Main St", kCitySeller, kStateSeller, kZipSeller, "10.0000",
            options.SellerPassword ? kSellerPassword : ""}});

  // A customer in kCityCustomer has that city's state and zip as well.
  AddRows(folder, "customer",
          {"CustomerID", "FirstName", "LastName", "Address", "WorkPhone", "Extension", "CityID", "StateID", "ZipID",
           "Email", "Note"},
          {
              {kCustomerSmith, "John", "Smith", "12 Oak St", "", "", kCityCustomer, kStateCustomer, kZipCustomer},
              {kCustomerSmythe, "Jane", "Smythe", "4 Elm Rd", "", "", ""},
              {kCustomerWorkExtension, "Walt", "Worker", "9 Mill Ln", "555-1234", "12", ""},
              {kCustomerWorkOnly, "Wanda", "Phone", "3 Bay Ave", "555-1234", "", ""},
              {kCustomerNoPhone, "Nora", "None", "8 Quiet Ct", "", "", ""},
              {kCustomerLostCity, "Gus", "Ghost", "13 Fog Way", "", "", kCityMissing},
              {kCustomerNoInvoices, "Ivy", "Idle", "2 Rest Pl", "", "", ""},
              {kCustomerOBrien, "Pat", "O'Brien", "7 Shamrock Rd", "555-7777", "", kCityCustomer, kStateCustomer,
               kZipCustomer, "pat@example.com", "Prefers e-mail."},
              {kCustomerTotals, "Terry", "Totals", "100 Sum St", "", "", ""},
              {"CUS00010", "Al", "Adams", "21 Ash St", "", "", ""},
              {"CUS00011", "Bea", "Baker", "5 Bread Ln", "", "", ""},
              {"CUS00012", "Cy", "Carter", "77 Cart Rd", "", "", ""},
          });

  // InvoiceBalance is InvoiceTotal less InvoicePayments: 9.99 - 5.00 = 4.99 for invoice 1. The two
  // invoices of Totals get no item or payment rows below, so their amounts stand in the invoice
  // rows alone; together they make 30.00 in totals, 10.00 paid and 20.00 open.
  AddRows(folder, "invoice",
          {"InvoiceID", "CustomerID", "InvoiceNo", "InvoiceDate", "InvoiceTotal", "InvoicePayments", "InvoiceBalance",
           "InvoiceTax"},
          {
              {kInvoiceOBrien1, kCustomerOBrien, "1", "1/2/2024", "9.99", "5.00", "4.99", "0"},
              {kInvoiceOBrien2, kCustomerOBrien, "2", "1/5/2024", "12.00", "12.00", "0.00", "0"},
              {kInvoiceOBrien7, kCustomerOBrien, "7", "1/10/2024", "10.00", "2.00", "8.00", "0"},
              {kInvoiceTotals3, kCustomerTotals, "3", "1/3/2024", "10.00", "4.00", "6.00", "0"},
              {kInvoiceTotals5, kCustomerTotals, "5", "1/4/2024", "20.00", "6.00", "14.00", "0"},
          });

  // ItemTotal is price times quantity less discount, 6.00 x 2 - 0 = 12.00 for the Balm line. With
  // one line to an invoice and a tax of 0 it must equal that invoice's InvoiceTotal.
  AddRows(folder, "item",
          {"ItemID", "InvoiceID", "ProductID", "ItemPrice", "ItemQuantity", "ItemDiscount", "ItemTotal"},
          {
              {kItemOBrien1, kInvoiceOBrien1, kProductA1, "9.99", "1", "0", "9.99"},
              {kItemOBrien2, kInvoiceOBrien2, kProductBalm, "6.00", "2", "0", "12.00"},
              {kItemOBrien7, kInvoiceOBrien7, kProductB2, "10.00", "1", "0", "10.00"},
          });

  // Amount repeats the InvoicePayments of its invoice. The payment of invoice 7 is dated one day
  // after the invoice, the other two on the invoice's own day.
  AddRows(folder, "payment", {"PaymentID", "InvoiceID", "PaymentDate", "Amount"},
          {
              {kPaymentOBrien1, kInvoiceOBrien1, "1/2/2024", "5.00"},
              {kPaymentOBrien2, kInvoiceOBrien2, "1/5/2024", "12.00"},
              {kPaymentOBrien7, kInvoiceOBrien7, "1/11/2024", "2.00"},
          });

  AddRows(folder, "emaillog", {"EmailLogID", "CustomerID", "EmailDate", "EmailTime", "To", "Subject"},
          {
              {kEmailOBrienFirst, kCustomerOBrien, "1/3/2024", "9:00 AM", "pat@example.com", "Your order"},
              {kEmailOBrienSecond, kCustomerOBrien, "1/8/2024", "2:30 PM", "pat@example.com", "Thank you"},
          });
}

}  // namespace belvane::testing
