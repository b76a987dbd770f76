// The rows the record windows' tests start from, one fixed set with fixed
// identifiers so that tests name the rows they mean. Change the rows here,
// in one place; a test that needs another shape adds or deletes its own
// rows on top.
//
//   categories  Skin (2 products), Colour (4 products), Empty (none)
//   products    A1 Cleanser (Skin, 3 on hand, 9.99), B2 Toner (Skin, 5,
//               10.00), two without a number (Colour), Z0 Lipstick (Colour,
//               none on hand), Balm (Colour, id O'Brien1, sold on one of
//               O'Brien's invoices)
//   cities,     one used by the seller only, one by a customer only, one
//   states,     unused (likewise for states and zips)
//   zips
//   seller      Ann Seller, tax rate 10, no password unless asked for
//   customers   12: Smith and Smythe, work phones with and without an
//               extension and none, a city that does not exist, one without
//               invoices, O'Brien (id O'Brien1: invoices 1, 2 (id O'Brien1)
//               and 7 with an item and a payment each, two e-mail log rows),
//               Totals (invoices 3 and 5: totals 10 and 20, payments 4 and
//               6, balances 6 and 14)
#pragma once

#include <string>

namespace belvane::testing {

class TAppDataFolder;

namespace rows {

// The identifier with a quote in it: a customer, an invoice and a product
// have it, so every identifier spliced into SQL is exercised.
inline constexpr char kQuoted[] = "O'Brien1";

inline constexpr char kCategorySkin[] = "CAT00001";
inline constexpr char kCategoryColour[] = "CAT00002";
inline constexpr char kCategoryEmpty[] = "CAT00003";

inline constexpr char kProductA1[] = "PRD0000A";
inline constexpr char kProductB2[] = "PRD0000B";
inline constexpr char kProductBlush[] = "PRD0000C";  // no number
inline constexpr char kProductLiner[] = "PRD0000D";  // no number
inline constexpr char kProductZ0[] = "PRD0000Z";     // none on hand
inline constexpr const char* kProductBalm = kQuoted;

inline constexpr char kCitySeller[] = "CIT00001";
inline constexpr char kCityCustomer[] = "CIT00002";
inline constexpr char kCityUnused[] = "CIT00003";
inline constexpr char kCityMissing[] = "CIT0GONE";  // named by a customer, not in the table
inline constexpr char kStateSeller[] = "STA00001";
inline constexpr char kStateCustomer[] = "STA00002";
inline constexpr char kStateUnused[] = "STA00003";
inline constexpr char kZipSeller[] = "ZIP00001";
inline constexpr char kZipCustomer[] = "ZIP00002";
inline constexpr char kZipUnused[] = "ZIP00003";

inline constexpr char kSeller[] = "USR00001";
inline constexpr double kSellerTaxRate = 10.0;
inline constexpr char kSellerPassword[] = "Secret";

inline constexpr int kCustomerCount = 12;
inline constexpr char kCustomerSmith[] = "CUS00001";
inline constexpr char kCustomerSmythe[] = "CUS00002";
inline constexpr char kCustomerWorkExtension[] = "CUS00003";  // 555-1234, extension 12
inline constexpr char kCustomerWorkOnly[] = "CUS00004";       // 555-1234
inline constexpr char kCustomerNoPhone[] = "CUS00005";
inline constexpr char kCustomerLostCity[] = "CUS00006";  // CityID kCityMissing
inline constexpr char kCustomerNoInvoices[] = "CUS00007";
inline constexpr const char* kCustomerOBrien = kQuoted;
inline constexpr char kCustomerTotals[] = "CUS00009";

// O'Brien's invoices, items and payments, one item and one payment each.
inline constexpr char kInvoiceOBrien1[] = "INV00001";  // number 1
inline constexpr const char* kInvoiceOBrien2 = kQuoted;  // number 2
inline constexpr char kInvoiceOBrien7[] = "INV00003";  // number 7
inline constexpr char kItemOBrien1[] = "ITM00001";     // A1, 1 x 9.99
inline constexpr char kItemOBrien2[] = "ITM00002";     // Balm, 2 x 6.00
inline constexpr char kItemOBrien7[] = "ITM00003";     // B2, 1 x 10.00
inline constexpr char kPaymentOBrien1[] = "PAY00001";
inline constexpr char kPaymentOBrien2[] = "PAY00002";
inline constexpr char kPaymentOBrien7[] = "PAY00003";
inline constexpr char kEmailOBrienFirst[] = "EML00001";
inline constexpr char kEmailOBrienSecond[] = "EML00002";
// The Totals customer's invoices (numbers 3 and 5).
inline constexpr char kInvoiceTotals3[] = "INV00004";
inline constexpr char kInvoiceTotals5[] = "INV00005";

}  // namespace rows

struct TRecordsDataOptions {
  // The seller's row holds rows::kSellerPassword.
  bool SellerPassword = false;
};

// Adds the rows above to Folder's tables (made by the data-folder maker).
void AddRecordsRows(TAppDataFolder& folder, const TRecordsDataOptions& options = {});

}  // namespace belvane::testing
