// What the report tests share: the records fixture's rows (RecordsData.h)
// and, on top, the rows the reports need to show their edge cases:
//
//   invoices    January 2024 from the 1st to the 31st (both ends of the
//               month taken), one on 12/31/2023 and one on 2/1/2024 just
//               outside it; invoice 17 (Smith, 1/31/2024): 2 x 10.00 less
//               1.00 discount = 19.00, tax 10 % on the discounted amount
//               (checked): total 20.90, one payment of 5.00, balance
//               15.90; invoice 8 (Smythe, 1/1/2024) paid over: balance
//               -2.00; invoice 18 (Adams, 1/20/2024): 60 items, no payment
//   customers   still 12: Idle has no invoices, Smythe no city, state or
//               zip, and Carter's name is cleared (a customer without name)
//   letters     "Thank You" (three lines) and "Long News" (a body longer
//               than a page)
//
// AddCustomersUpTo adds plain customers until the table holds the number
// asked for (31 make two sheets of labels).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/support/RecordsFixture.h"

namespace belvane::testing {

namespace rows {

inline constexpr char kInvoice17[] = "INV00017";
inline constexpr char kItem17[] = "ITM00017";
inline constexpr char kPayment17[] = "PAY00017";
inline constexpr char kInvoiceNegative[] = "INV00008";  // number 8, balance -2.00
inline constexpr char kInvoiceSixtyItems[] = "INV00018";
inline constexpr int kSixtyItems = 60;
inline constexpr char kInvoiceBeforeJanuary[] = "INV00006";  // 12/31/2023
inline constexpr char kInvoiceAfterJanuary[] = "INV00009";   // 2/1/2024
inline constexpr char kCustomerNoCity[] = "CUS00002";         // Smythe
inline constexpr char kCustomerNoName[] = "CUS00012";         // Carter, name cleared
inline constexpr char kCustomerSixtyItems[] = "CUS00010";     // Adams
inline constexpr char kLetterThankYou[] = "LTR00001";
inline constexpr char kLetterLong[] = "LTR00002";
inline constexpr int kLongLetterLines = 150;

}  // namespace rows

// Adds the rows above to a folder that already holds RecordsData.h's.
void AddReportRows(TAppDataFolder& folder);

class ReportFixture : public RecordsFixture {
 protected:
  ReportFixture();

  // Adds customers "Extra 13", "Extra 14" ... until there are Total.
  void AddCustomersUpTo(int total);
  // Removes every letter.
  void DeleteAllLetters();

  // The two ways the customer window has no invoice to act on: a customer
  // without invoices, and an empty customer list (Prepare empties it).
  struct TNoInvoiceCase {
    const char* Name;
    std::function<void()> Prepare;
    std::string Customer;
  };
  static std::vector<TNoInvoiceCase> NoInvoiceCases();
};

}  // namespace belvane::testing
