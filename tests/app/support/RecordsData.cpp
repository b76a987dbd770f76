#include "RecordsData.h"

#include <string_view>
#include <tuple>
#include <utility>

#include "AppDataFolder.h"

namespace belvane::testing {

using namespace rows;

void AddRecordsRows(TAppDataFolder& folder, const TRecordsDataOptions& options) {
  for (const auto& [id, name] : {std::pair{kCategorySkin, "Skin"}, {kCategoryColour, "Colour"}, {kCategoryEmpty, "Empty"}})
    folder.AddRow("category", {{"CategoryID", id}, {"Category", name}});

  struct TProduct {
    const char* Id;
    const char* Category;
    const char* Number;
    const char* Name;
    const char* OnHand;
    const char* Price;
  };
  for (const TProduct& p : {
           TProduct{kProductA1, kCategorySkin, "A1", "Cleanser", "3", "9.99"},
           TProduct{kProductB2, kCategorySkin, "B2", "Toner", "5", "10.00"},
           TProduct{kProductBlush, kCategoryColour, "", "Blush", "2", "15.00"},
           TProduct{kProductLiner, kCategoryColour, "", "Liner", "4", "8.50"},
           TProduct{kProductZ0, kCategoryColour, "Z0", "Lipstick", "0", "12.00"},
           TProduct{kProductBalm, kCategoryColour, "C3", "Balm", "7", "6.00"},
       })
    folder.AddRow("product", {{"ProductID", p.Id},
                              {"CategoryID", p.Category},
                              {"ProductNo", p.Number},
                              {"Product", p.Name},
                              {"ProductOnHand", p.OnHand},
                              {"ProductPrice", p.Price}});

  for (const auto& [id, name] :
       {std::pair{kCitySeller, "Springfield"}, {kCityCustomer, "Shelbyville"}, {kCityUnused, "Ogdenville"}})
    folder.AddRow("city", {{"CityID", id}, {"City", name}});
  for (const auto& [id, name] : {std::pair{kStateSeller, "IL"}, {kStateCustomer, "OH"}, {kStateUnused, "TX"}})
    folder.AddRow("state", {{"StateID", id}, {"State", name}});
  for (const auto& [id, name] : {std::pair{kZipSeller, "62701"}, {kZipCustomer, "44101"}, {kZipUnused, "73301"}})
    folder.AddRow("zip", {{"ZipID", id}, {"Zip", name}});

  folder.AddRow("user", {{"UserID", kSeller},
                         {"Name", "Ann Seller"},
                         {"Address", "1 Main St"},
                         {"CityID", kCitySeller},
                         {"StateID", kStateSeller},
                         {"ZipID", kZipSeller},
                         {"TaxRate", "10.0000"},
                         {"Password", options.SellerPassword ? kSellerPassword : ""}});

  struct TCustomer {
    const char* Id;
    const char* First;
    const char* Last;
    const char* Address;
    const char* WorkPhone;
    const char* Extension;
    const char* City;
  };
  for (const TCustomer& c : {
           TCustomer{kCustomerSmith, "John", "Smith", "12 Oak St", "", "", kCityCustomer},
           TCustomer{kCustomerSmythe, "Jane", "Smythe", "4 Elm Rd", "", "", ""},
           TCustomer{kCustomerWorkExtension, "Walt", "Worker", "9 Mill Ln", "555-1234", "12", ""},
           TCustomer{kCustomerWorkOnly, "Wanda", "Phone", "3 Bay Ave", "555-1234", "", ""},
           TCustomer{kCustomerNoPhone, "Nora", "None", "8 Quiet Ct", "", "", ""},
           TCustomer{kCustomerLostCity, "Gus", "Ghost", "13 Fog Way", "", "", kCityMissing},
           TCustomer{kCustomerNoInvoices, "Ivy", "Idle", "2 Rest Pl", "", "", ""},
           TCustomer{kCustomerOBrien, "Pat", "O'Brien", "7 Shamrock Rd", "555-7777", "", kCityCustomer},
           TCustomer{kCustomerTotals, "Terry", "Totals", "100 Sum St", "", "", ""},
           TCustomer{"CUS00010", "Al", "Adams", "21 Ash St", "", "", ""},
           TCustomer{"CUS00011", "Bea", "Baker", "5 Bread Ln", "", "", ""},
           TCustomer{"CUS00012", "Cy", "Carter", "77 Cart Rd", "", "", ""},
       }) {
    TAppDataFolder::TFieldValues values = {{"CustomerID", c.Id},   {"FirstName", c.First},
                                           {"LastName", c.Last},   {"Address", c.Address},
                                           {"WorkPhone", c.WorkPhone}, {"Extension", c.Extension},
                                           {"CityID", c.City}};
    if (std::string_view(c.City) == kCityCustomer) {
      values.push_back({"StateID", kStateCustomer});
      values.push_back({"ZipID", kZipCustomer});
    }
    if (std::string_view(c.Id) == kCustomerOBrien) {
      values.push_back({"Email", "pat@example.com"});
      values.push_back({"Note", "Prefers e-mail."});
    }
    folder.AddRow("customer", values);
  }

  struct TInvoice {
    const char* Id;
    const char* Customer;
    const char* Number;
    const char* Date;
    const char* Total;
    const char* Payments;
    const char* Balance;
  };
  for (const TInvoice& i : {
           TInvoice{kInvoiceOBrien1, kCustomerOBrien, "1", "1/2/2024", "9.99", "5.00", "4.99"},
           TInvoice{kInvoiceOBrien2, kCustomerOBrien, "2", "1/5/2024", "12.00", "12.00", "0.00"},
           TInvoice{kInvoiceOBrien7, kCustomerOBrien, "7", "1/10/2024", "10.00", "2.00", "8.00"},
           TInvoice{kInvoiceTotals3, kCustomerTotals, "3", "1/3/2024", "10.00", "4.00", "6.00"},
           TInvoice{kInvoiceTotals5, kCustomerTotals, "5", "1/4/2024", "20.00", "6.00", "14.00"},
       })
    folder.AddRow("invoice", {{"InvoiceID", i.Id},
                              {"CustomerID", i.Customer},
                              {"InvoiceNo", i.Number},
                              {"InvoiceDate", i.Date},
                              {"InvoiceTotal", i.Total},
                              {"InvoicePayments", i.Payments},
                              {"InvoiceBalance", i.Balance},
                              {"InvoiceTax", "0"}});

  struct TItem {
    const char* Id;
    const char* Invoice;
    const char* Product;
    const char* Price;
    const char* Quantity;
    const char* Total;
  };
  for (const TItem& i : {
           TItem{kItemOBrien1, kInvoiceOBrien1, kProductA1, "9.99", "1", "9.99"},
           TItem{kItemOBrien2, kInvoiceOBrien2, kProductBalm, "6.00", "2", "12.00"},
           TItem{kItemOBrien7, kInvoiceOBrien7, kProductB2, "10.00", "1", "10.00"},
       })
    folder.AddRow("item", {{"ItemID", i.Id},
                           {"InvoiceID", i.Invoice},
                           {"ProductID", i.Product},
                           {"ItemPrice", i.Price},
                           {"ItemQuantity", i.Quantity},
                           {"ItemDiscount", "0"},
                           {"ItemTotal", i.Total}});

  for (const auto& [id, invoice, date, amount] : {
           std::tuple{kPaymentOBrien1, kInvoiceOBrien1, "1/2/2024", "5.00"},
           std::tuple{kPaymentOBrien2, static_cast<const char*>(kInvoiceOBrien2), "1/5/2024", "12.00"},
           std::tuple{kPaymentOBrien7, kInvoiceOBrien7, "1/11/2024", "2.00"},
       })
    folder.AddRow("payment",
                  {{"PaymentID", id}, {"InvoiceID", invoice}, {"PaymentDate", date}, {"Amount", amount}});

  for (const auto& [id, date, time, subject] : {
           std::tuple{kEmailOBrienFirst, "1/3/2024", "9:00 AM", "Your order"},
           std::tuple{kEmailOBrienSecond, "1/8/2024", "2:30 PM", "Thank you"},
       })
    folder.AddRow("emaillog", {{"EmailLogID", id},
                               {"CustomerID", kCustomerOBrien},
                               {"EmailDate", date},
                               {"EmailTime", time},
                               {"To", "pat@example.com"},
                               {"Subject", subject}});
}

}  // namespace belvane::testing
