/*
 * Fills a home folder with a settings file and tables of invented records. Make runs the steps in
 * order and hands one open database to the Add methods; each describes a single row in a lambda
 * and leaves opening, batching and committing to AppendRows. Tables refer to each other through
 * identifiers computed from row numbers, with no lookup, so the counts in FSize have to mean the
 * same in the method that writes a table and in those that point into it. Methods with random
 * values each start their own generator from a fixed seed.
 */
#include "bench/startup/StartupData.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

#include "app/records/DatabaseTransaction.h"
#include "app/records/tables/DataFolderMaker.h"
#include "app/widgets/IniFile.h"
#include "dataset/Field.h"
#include "engine/base/Currency.h"
#include "engine/base/DateTime.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"

namespace belvane::bench {
namespace {

// Make gives this name to the database component and AppendRows gives it to its tables; the two
// must match.
constexpr const char* kDatabaseName = "BelvaneStartupData";
// Large enough that the commits cost little, small enough that one
// transaction's changes stay a modest amount of memory.
constexpr int kRowsPerTransaction = 1'000;
// The same records on every run, so runs compare.
constexpr unsigned kSeed = 20261213;

// The length is read where a name is picked, so a name can be added freely. A pick takes one
// random draw whatever the length, which leaves the other columns as they were.
constexpr std::array kFirstNames = {"Ann", "Beth", "Carla", "Dana", "Erin", "Fay", "Gail", "Hope",
                                    "Iris", "Jill", "Kay", "Lena", "Mia", "Nell", "Olga", "Pam"};
constexpr std::array kLastNames = {"Adams",  "Baker", "Clark",  "Davis",  "Evans",  "Foster", "Garcia", "Hughes",
                                   "Irwin",  "Jones", "King",   "Lopez",  "Miller", "Nolan",  "Owens",  "Parker",
                                   "Quinn",  "Reed",  "Smith",  "Turner", "Upton",  "Vance",  "Walker", "Young"};

// A record identifier of eight characters: the table's letter and the row's
// number.
std::string Id(char table, int number) {
  // Id('C', 42) gives "C0000042". From 10,000,000 on the number needs more than seven digits and
  // the identifier grows past eight characters; the buffer still holds it.
  char text[16];
  std::snprintf(text, sizeof text, "%c%07d", table, number);
  return text;
}

std::string Digits(int value, int width) {
  // Width is a minimum: Digits(7, 3) gives "007", while Digits(1234, 3) keeps all four digits.
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// Callers draw days from 1 to 28, which exist in every month, so the throw is reached only if
// those ranges are changed.
tarn::TDateTime Date(int year, int month, int day) {
  tarn::TDateTime value = 0;
  if (!tarn::TryEncodeDate(year, month, day, value)) throw std::logic_error("invalid date in the start-up data");
  return value;
}

// Appends count rows to table, fill giving row number n (from 0) its
// values, committing every kRowsPerTransaction rows.
void AppendRows(tarn::TTarnDatabase& database, const std::string& table, int count,
                const std::function<void(tarn::TTarnTable&, int)>& fill) {
  tarn::TTarnTable rows;
  rows.SetDatabaseName(kDatabaseName);
  rows.SetTableName(table);
  rows.Open();
  // With count 2,500 the batches are rows 0 to 999, 1,000 to 1,999 and 2,000 to 2,499; std::min
  // ends the last one early. A count of 0 opens and closes the table without a transaction.
  for (int first = 0; first < count; first += kRowsPerTransaction) {
    TDatabaseTransaction transaction(database);
    for (int n = first; n < std::min(count, first + kRowsPerTransaction); ++n) {
      rows.Append();
      fill(rows, n);
      rows.Post();
    }
    // An exception from fill or Post leaves before this call, while the batches before this one
    // have already been committed.
    transaction.Commit();
  }
  rows.Close();
}

void Set(tarn::TTarnTable& rows, const char* field, const std::string& value) {
  rows.FieldByName(field)->SetAsString(value);
}

}  // namespace

TStartupData::TStartupData(std::string home, const TStartupDataSize& size) : FHome(std::move(home)), FSize(size) {
  // DataFolder and WriteSettings append names directly to FHome, so it has to end in a slash.
  if (FHome.empty() || FHome.back() != '/') FHome += '/';
}

void TStartupData::Make() {
  std::filesystem::create_directories(FHome);
  WriteSettings();
  // AppendRows opens tables and never creates them, so the data folder must be made before the
  // first Add call.
  TDataFolderMaker(DataFolder()).Make(TSellerRow{Id('U', 1), "Ann Seller"});
  tarn::TTarnDatabase database(nullptr);
  database.SetDatabaseName(kDatabaseName);
  database.SetDirectory(DataFolder());
  database.Open();
  // Rows are written before the rows that name them: lookups before customers, customers before
  // invoices, invoices and products before the lines.
  AddLookups(database);
  AddCustomers(database);
  AddInvoices(database);
  AddProducts(database);
  AddInvoiceLines(database);
}

void TStartupData::WriteSettings() const {
  // The program reopens the customer window on the record it showed last;
  // the first one is where a user who never moved starts.
  TIniFile(FHome + "belvane.ini").WriteInteger("Customer", "Record", 1);
}

void TStartupData::AddLookups(tarn::TTarnDatabase& database) const {
  AppendRows(database, "city", FSize.Cities, [](tarn::TTarnTable& rows, int n) {
    Set(rows, "CityID", Id('Y', n));
    Set(rows, "City", "City " + Digits(n, 3));
  });
  AppendRows(database, "state", FSize.States, [](tarn::TTarnTable& rows, int n) {
    Set(rows, "StateID", Id('S', n));
    // Counts through two-letter names: row 0 is "AA" and row 27 is "BB". After 676 rows the names
    // repeat, though the identifiers do not.
    Set(rows, "State", std::string{static_cast<char>('A' + n / 26 % 26), static_cast<char>('A' + n % 26)});
  });
  AppendRows(database, "zip", FSize.Zips, [](tarn::TTarnTable& rows, int n) {
    Set(rows, "ZipID", Id('Z', n));
    Set(rows, "Zip", Digits(10'000 + n, 5));
  });
}

void TStartupData::AddCustomers(tarn::TTarnDatabase& database) const {
  std::mt19937 random(kSeed);
  const TStartupDataSize size = FSize;
  AppendRows(database, "customer", size.Customers, [&random, size](tarn::TTarnTable& rows, int n) {
    // Yields 0 to count - 1, matching the row numbers AddLookups used, so each picked identifier
    // names a written row. Count must be above zero, which means customers need at least one city,
    // state and zip.
    const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    Set(rows, "CustomerID", Id('C', n));
    Set(rows, "CityID", Id('Y', pick(size.Cities)));
    Set(rows, "StateID", Id('S', pick(size.States)));
    Set(rows, "ZipID", Id('Z', pick(size.Zips)));
    Set(rows, "FirstName", kFirstNames[pick(kFirstNames.size())]);
    Set(rows, "LastName", kLastNames[pick(kLastNames.size())]);
    Set(rows, "Address", std::to_string(1 + pick(9'999)) + " Main St");
    Set(rows, "HomePhone", "555-" + Digits(pick(10'000), 4));
    // Rows 0, 3, 6 and so on get a work number; the others leave both fields unset and take no
    // draws for them.
    if (n % 3 == 0) {
      Set(rows, "WorkPhone", "555-" + Digits(pick(10'000), 4));
      Set(rows, "Extension", std::to_string(1 + pick(99)));
    }
    Set(rows, "Email", "customer" + std::to_string(n) + "@example.com");
    rows.FieldByName("StartDate")->SetAsDateTime(Date(2015 + pick(10), 1 + pick(12), 1 + pick(28)));
  });
}

void TStartupData::AddInvoices(tarn::TTarnDatabase& database) const {
  // A separate seed keeps the invoices unchanged when the draws made for customers change.
  std::mt19937 random(kSeed + 1);
  const TStartupDataSize size = FSize;
  AppendRows(database, "invoice", size.Invoices, [&random, size](tarn::TTarnTable& rows, int n) {
    const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    // CurrencyScale / 100 is a hundredth of a whole unit, so totals run from 5.00 to 504.99. They
    // are drawn here, not summed from the item lines.
    const tarn::TCurrency total = (500 + pick(50'000)) * (tarn::CurrencyScale / 100);
    // About half the invoices are paid in full and the rest by half. The balance is taken by
    // subtraction, so it and the payments add up to the total exactly.
    const tarn::TCurrency payments = pick(2) == 0 ? total : total / 2;
    Set(rows, "InvoiceID", Id('I', n));
    Set(rows, "CustomerID", Id('C', pick(size.Customers)));
    rows.FieldByName("InvoiceNo")->SetAsInteger(n + 1);
    rows.FieldByName("InvoiceDate")->SetAsDateTime(Date(2020 + pick(5), 1 + pick(12), 1 + pick(28)));
    rows.FieldByName("InvoiceTotal")->SetAsCurrency(total);
    rows.FieldByName("InvoicePayments")->SetAsCurrency(payments);
    rows.FieldByName("InvoiceBalance")->SetAsCurrency(total - payments);
    rows.FieldByName("InvoiceTax")->SetAsFloat(8.25);
    rows.FieldByName("TaxIncludesDiscount")->SetAsBoolean(true);
  });
}

void TStartupData::AddProducts(tarn::TTarnDatabase& database) const {
  // Without products the categories are left out as well. With products, Categories must be above
  // zero because it divides the row number below.
  if (FSize.Products == 0) return;
  const TStartupDataSize size = FSize;
  AppendRows(database, "category", size.Categories, [](tarn::TTarnTable& rows, int n) {
    Set(rows, "CategoryID", Id('G', n));
    Set(rows, "Category", "Category " + Digits(n, 2));
  });
  AppendRows(database, "product", size.Products, [size](tarn::TTarnTable& rows, int n) {
    Set(rows, "ProductID", Id('R', n));
    // Products go round the categories in turn: with 10 categories, product 23 falls in category
    // 3.
    Set(rows, "CategoryID", Id('G', n % size.Categories));
    Set(rows, "ProductNo", "P-" + Digits(n, 4));
    Set(rows, "Product", "Product " + Digits(n, 4));
    rows.FieldByName("ProductOnHand")->SetAsInteger(100);
    rows.FieldByName("ProductPrice")->SetAsCurrency((5 + n % 95) * tarn::CurrencyScale);
  });
}

void TStartupData::AddInvoiceLines(tarn::TTarnDatabase& database) const {
  const TStartupDataSize size = FSize;
  std::mt19937 random(kSeed + 2);
  // Items and payments share this generator, so switching the items on also changes the values the
  // payments get.
  const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  if (size.ItemsPerInvoice > 0 && size.Products > 0) {
    AppendRows(database, "item", size.Invoices * size.ItemsPerInvoice, [&pick, size](tarn::TTarnTable& rows, int n) {
      const int quantity = 1 + pick(3);
      const tarn::TCurrency price = (5 + pick(95)) * tarn::CurrencyScale;
      const tarn::TCurrency discount = pick(4) == 0 ? price / 10 : 0;
      Set(rows, "ItemID", Id('T', n));
      // Integer division keeps an invoice's lines together: at three items each, rows 0 to 2
      // belong to invoice 0 and row 7 to invoice 2.
      Set(rows, "InvoiceID", Id('I', n / size.ItemsPerInvoice));
      Set(rows, "ProductID", Id('R', pick(size.Products)));
      rows.FieldByName("ItemPrice")->SetAsCurrency(price);
      rows.FieldByName("ItemQuantity")->SetAsInteger(quantity);
      rows.FieldByName("ItemDiscount")->SetAsCurrency(discount);
      // The discount comes off the line once, not per piece: three at 20.00 with a discount of
      // 2.00 make 58.00.
      rows.FieldByName("ItemTotal")->SetAsCurrency(quantity * price - discount);
    });
  }
  // Payments do not refer to products, so they are checked apart from the items.
  if (size.PaymentsPerInvoice > 0) {
    AppendRows(database, "payment", size.Invoices * size.PaymentsPerInvoice, [&pick, size](tarn::TTarnTable& rows, int n) {
      Set(rows, "PaymentID", Id('P', n));
      Set(rows, "InvoiceID", Id('I', n / size.PaymentsPerInvoice));
      rows.FieldByName("PaymentDate")->SetAsDateTime(Date(2020 + pick(5), 1 + pick(12), 1 + pick(28)));
      rows.FieldByName("CheckNo")->SetAsInteger(1000 + pick(9000));
      rows.FieldByName("Amount")->SetAsCurrency((5 + pick(500)) * tarn::CurrencyScale);
      Set(rows, "PaymentDescription", "Check");
    });
  }
}

}  // namespace belvane::bench
