// The home folder the start-up benchmark starts the program on: a
// belvane.ini that opens the customer window on its first record, and the
// data folder below it with the program's tables holding a consultant's
// records of several years (and, when asked for, the products, the
// invoices' item lines and their payments).
#pragma once

#include <string>

namespace tarn {
class TTarnDatabase;
}

namespace belvane::bench {

struct TStartupDataSize {
  int Customers = 10'000;
  int Invoices = 20'000;
  int Cities = 500;
  int States = 50;
  int Zips = 1'000;
  // Products, spread over the categories; none unless asked for.
  int Products = 0;
  int Categories = 10;
  // Lines of each invoice: items of random products and payments.
  int ItemsPerInvoice = 0;
  int PaymentsPerInvoice = 0;
};

// The customer window's list query, as the window opens it.
constexpr const char* kCustomerList =
    "SELECT C.CustomerID, C.Note, C.FirstName, C.LastName, C.FirstName + ' ' + C.LastName AS FirstLast, "
    "C.Address, C.HomePhone, C.WorkPhone, C.FaxPhone, C.CellPhone, C.Extension, C.Email, "
    "IF(C.Extension = '' THEN C.WorkPhone ELSE C.WorkPhone + ' Ext.' + C.Extension) AS WorkPhExt, "
    "CI.City + ', ' + S.State + ' ' + Z.Zip AS CityStZip, CI.CityID, CI.City, S.StateID, S.State, Z.ZipID, Z.Zip "
    "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID) "
    "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID) "
    "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)";

class TStartupData {
 public:
  // Home: the folder to fill, made when missing; it must hold no tables yet.
  TStartupData(std::string home, const TStartupDataSize& size);

  // Writes the settings and makes the data folder; rows are appended through
  // the engine's table component in transactions of a bounded size, as the
  // program's own windows add them. Raises what the engine raises.
  void Make();

  // The data folder, ending in "/".
  std::string DataFolder() const { return FHome + "data/"; }

 private:
  void WriteSettings() const;
  void AddLookups(tarn::TTarnDatabase& database) const;
  void AddCustomers(tarn::TTarnDatabase& database) const;
  void AddInvoices(tarn::TTarnDatabase& database) const;
  void AddProducts(tarn::TTarnDatabase& database) const;
  void AddInvoiceLines(tarn::TTarnDatabase& database) const;

  std::string FHome;
  TStartupDataSize FSize;
};

}  // namespace belvane::bench
