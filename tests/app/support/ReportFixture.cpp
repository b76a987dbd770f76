/*
 * Adds to the records fixture's rows the invoices, letters and odd customers that reports have to
 * cope with. The base constructor has already filled the data folder and opened the database when
 * ReportFixture's own body runs, so new rows go in through the folder and changes to existing rows
 * through private tables. The remaining methods reshape the customers or letters for a single
 * test, and are called from its body.
 */
#include "ReportFixture.h"

#include <cstdio>

#include "app/records/PrivateData.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

using namespace rows;

namespace {

// Pads the number to five digits, so "ITS" and 7 give "ITS00007", as long as the fixed
// identifiers. The buffer holds 15 characters; longer text would be cut off.
std::string Numbered(const char* prefix, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%05d", prefix, number);
  return text;
}

void AddInvoices(TAppDataFolder& folder) {
  struct TInvoice {
    const char* Id;
    const char* Customer;
    const char* Number;
    const char* Date;
    const char* Total;
    const char* Payments;
    const char* Balance;
    const char* TaxRate;
    const char* TaxIncludesDiscount;
  };
  // Identifiers and numbers avoid those of the five invoices in RecordsData.cpp. Together the
  // table holds ten invoices, eight of them dated in January 2024.
  for (const TInvoice& i : {
           TInvoice{kInvoice17, kCustomerSmith, "17", "1/31/2024", "20.90", "5.00", "15.90", "10", "True"},
           TInvoice{kInvoiceNegative, kCustomerSmythe, "8", "1/1/2024", "10.00", "12.00", "-2.00", "0", "False"},
           TInvoice{kInvoiceSixtyItems, kCustomerSixtyItems, "18", "1/20/2024", "60.00", "0.00", "60.00", "0",
                    "False"},
           TInvoice{kInvoiceBeforeJanuary, kCustomerSmythe, "6", "12/31/2023", "5.00", "0.00", "5.00", "0", "False"},
           TInvoice{kInvoiceAfterJanuary, kCustomerSmythe, "9", "2/1/2024", "7.00", "0.00", "7.00", "0", "False"},
       })
    folder.AddRow("invoice", {{"InvoiceID", i.Id},
                              {"CustomerID", i.Customer},
                              {"InvoiceNo", i.Number},
                              {"InvoiceDate", i.Date},
                              {"InvoiceTotal", i.Total},
                              {"InvoicePayments", i.Payments},
                              {"InvoiceBalance", i.Balance},
                              {"InvoiceTax", i.TaxRate},
                              {"TaxIncludesDiscount", i.TaxIncludesDiscount}});

  // The discount shows which amount was taxed: 10 % of 19.00 is 1.90 and gives the stored 20.90,
  // where 10 % of the full 20.00 would give 21.00.
  folder.AddRow("item", {{"ItemID", kItem17},
                         {"InvoiceID", kInvoice17},
                         {"ProductID", kProductB2},
                         {"ItemPrice", "10.00"},
                         {"ItemQuantity", "2"},
                         {"ItemDiscount", "1.00"},
                         {"ItemTotal", "19.00"}});
  folder.AddRow("payment",
                {{"PaymentID", kPayment17}, {"InvoiceID", kInvoice17}, {"PaymentDate", "1/31/2024"}, {"Amount", "5.00"}});
  // One line of 10.00 against the payment of 12.00 below gives the balance of -2.00 stored in the
  // invoice.
  folder.AddRow("item", {{"ItemID", "ITM00008"},
                         {"InvoiceID", kInvoiceNegative},
                         {"ProductID", kProductB2},
                         {"ItemPrice", "10.00"},
                         {"ItemQuantity", "1"},
                         {"ItemDiscount", "0"},
                         {"ItemTotal", "10.00"}});
  folder.AddRow("payment", {{"PaymentID", "PAY00008"},
                            {"InvoiceID", kInvoiceNegative},
                            {"PaymentDate", "1/1/2024"},
                            {"Amount", "12.00"}});
  // Sixty lines of 1.00 make up the invoice's 60.00, so kSixtyItems and that total have to change
  // together. The ITS prefix keeps these rows apart from the ITM ones.
  for (int n = 1; n <= kSixtyItems; ++n)
    folder.AddRow("item", {{"ItemID", Numbered("ITS", n)},
                           {"InvoiceID", kInvoiceSixtyItems},
                           {"ProductID", kProductA1},
                           {"ItemPrice", "1.00"},
                           {"ItemQuantity", "1"},
                           {"ItemDiscount", "0"},
                           {"ItemTotal", "1.00"}});
}

void AddLetters(TAppDataFolder& folder) {
  folder.AddRow("letter", {{"LetterID", kLetterThankYou},
                           {"LetterDescription", "Thank You"},
                           {"LetterMemo", "Dear customer,\r\nThank you for your order.\r\nIt ships this week."}});
  // Ends its last line with a line break as well, unlike the Thank You letter.
  std::string body;
  for (int line = 1; line <= kLongLetterLines; ++line) body += "Line " + std::to_string(line) + " of the news.\r\n";
  folder.AddRow("letter", {{"LetterID", kLetterLong}, {"LetterDescription", "Long News"}, {"LetterMemo", body}});
}

}  // namespace

void AddReportRows(TAppDataFolder& folder) {
  AddInvoices(folder);
  AddLetters(folder);
}

ReportFixture::ReportFixture() {
  AddReportRows(Data);
  // The filter leaves Carter as the one row, so Edit works on it without a search; the identifier
  // is that of kCustomerNoName. Clear makes both names null, which differs from storing empty
  // text.
  auto carter = PrivateTable("customer", "", "CustomerID = 'CUS00012'");
  carter->Edit();
  carter->FieldByName("FirstName")->Clear();
  carter->FieldByName("LastName")->Clear();
  carter->Post();
}

void ReportFixture::AddCustomersUpTo(int total) {
  // Count is read once, before the first row is added. From the usual 12 customers, a total of 31
  // adds 19 rows, CUX00013 to CUX00031; a total already reached adds none. The CUX prefix cannot
  // meet the CUS identifiers.
  for (int n = Count("customer") + 1; n <= total; ++n)
    Data.AddRow("customer", {{"CustomerID", Numbered("CUX", n)},
                             {"FirstName", "Extra"},
                             {"LastName", std::to_string(n)},
                             {"Address", std::to_string(n) + " Extra St"}});
}

void ReportFixture::DeleteAllLetters() {
  auto letters = PrivateTable("letter");
  while (!letters->IsEmpty()) letters->Delete();
}

std::vector<ReportFixture::TNoInvoiceCase> ReportFixture::NoInvoiceCases() {
  // The empty Customer of the second case makes OpenCustomerWindow skip its search, which would
  // fail the test on an empty list.
  return {
      {"a customer without invoices", [] {}, kCustomerNoInvoices},
      {"an empty customer list",
       [] {
         // Runs when the test calls Prepare, not when the list of cases is built; the customers
         // are there until then.
         auto customers = PrivateTable("customer");
         while (!customers->IsEmpty()) customers->Delete();
       },
       ""},
  };
}

}  // namespace belvane::testing
