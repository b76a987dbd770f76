/*
 * Spells out the tables as nested brace lists, with small helpers that fix the size or flags a
 * kind of field or index shares. The lists are built on the first call and kept until the program
 * ends, so callers may hold references into them. The folder maker walks the tables in the order
 * given here, turns each missing one into SQL and compares each existing one with its entry. A
 * changed entry therefore affects new tables only: one made earlier stays as it is and then counts
 * as having another shape.
 */
#include "app/records/tables/AppTables.h"

namespace belvane {

namespace {

using ft = dataset::TFieldType;

// Length is both the VARCHAR size in the SQL and the size compared with an existing table, so
// Text("City", 30) does not match a stored City of 25.
TAppFieldDef Text(const char* name, int length) { return {name, ft::String, length}; }
TAppFieldDef Id(const char* name) { return Text(name, 8); }
// Size is 0 because these types declare none. The shape check compares it too, so strings and BCD
// go through Text and Rate instead.
TAppFieldDef Of(const char* name, ft type) { return {name, type, 0}; }
// Tax rates are kept to four decimal places (8.2500).
TAppFieldDef Rate(const char* name) { return {name, ft::BCD, 4}; }

// Every row is found by its identifier, so the identifier is the primary
// key; identifiers differ in letter case (base 62), so it compares case.
TAppIndexDef PrimaryKey(const char* field) { return {"", field, true, false, true}; }
// A name-ordered list; people do not expect "smith" after "Zorn".
TAppIndexDef NameOrder(const char* field) { return {field, field, false, true, false}; }
// A lookup of stored keys, which compare exactly.
TAppIndexDef Lookup(const char* field) { return {field, field, false, false, false}; }

// Index entries written out in full are positional: name, fields, unique, no-case, full
// compression. The customer index Name is thus not unique, so two customers may share a name. A
// primary index has to stand first in its list, because the shape check looks for it only there.
std::vector<TAppTableDef> MakeTables() {
  return {
      {"customer",
       {Id("CustomerID"), Id("TypeID"), Id("CityID"), Id("StateID"), Id("ZipID"), Text("FirstName", 25),
        Text("LastName", 25), Text("Address", 50), Text("HomePhone", 13), Text("WorkPhone", 13),
        Text("Extension", 5), Text("CellPhone", 13), Text("FaxPhone", 13), Of("Note", ft::Memo),
        Of("StartDate", ft::Date), Text("Email", 50)},
       {PrimaryKey("CustomerID"), {"Name", "LastName;FirstName", false, true, true}}},
      {"invoice",
       {Id("InvoiceID"), Id("CustomerID"), Of("InvoiceNo", ft::Integer), Of("InvoiceDate", ft::Date),
        Of("InvoiceTotal", ft::Currency), Of("InvoicePayments", ft::Currency), Of("InvoiceBalance", ft::Currency),
        Of("InvoiceTax", ft::Float), Of("Note", ft::Memo), Of("TaxIncludesDiscount", ft::Boolean)},
       {PrimaryKey("InvoiceID"), Lookup("CustomerID")}},
      {"item",
       {Id("ItemID"), Id("InvoiceID"), Id("ProductID"), Of("ItemPrice", ft::Currency), Of("ItemQuantity", ft::Integer),
        Of("ItemDiscount", ft::Currency), Of("ItemTotal", ft::Currency)},
       {PrimaryKey("ItemID")}},
      {"payment",
       {Id("PaymentID"), Id("InvoiceID"), Of("PaymentDate", ft::Date), Of("CheckNo", ft::Integer),
        Of("Amount", ft::Currency), Text("PaymentDescription", 200)},
       {PrimaryKey("PaymentID")}},
      {"product",
       {Id("ProductID"), Id("CategoryID"), Text("ProductNo", 20), Text("Product", 200),
        Of("ProductOnHand", ft::Integer), Of("ProductPrice", ft::Currency)},
       {PrimaryKey("ProductID"), Lookup("ProductNo")}},
      {"category", {Id("CategoryID"), Text("Category", 50)}, {PrimaryKey("CategoryID"), NameOrder("Category")}},
      {"city", {Id("CityID"), Text("City", 30)}, {PrimaryKey("CityID"), NameOrder("City")}},
      {"state", {Id("StateID"), Text("State", 2)}, {PrimaryKey("StateID"), NameOrder("State")}},
      {"zip", {Id("ZipID"), Text("Zip", 10)}, {PrimaryKey("ZipID"), NameOrder("Zip")}},
      {"user",
       {Id("UserID"), Text("Name", 50), Text("Address", 50), Id("CityID"), Id("StateID"), Id("ZipID"),
        Text("HomePhone", 13), Text("WorkPhone", 13), Text("CellPhone", 13), Text("FaxPhone", 13),
        Text("Extension", 5), Text("EmailAddress", 50), Text("WebSite", 200), Rate("TaxRate"), Of("Logo", ft::Blob),
        Text("Password", 20)},
       {PrimaryKey("UserID")}},
      {"letter",
       {Id("LetterID"), Text("LetterDescription", 100), Of("LetterMemo", ft::Memo)},
       {PrimaryKey("LetterID")}},
      {"report", {Text("ReportName", 50)}, {}},
      {"emaillog",
       {Id("EmailLogID"), Id("CustomerID"), Of("EmailDate", ft::Date), Of("EmailTime", ft::Time), Text("To", 512),
        Text("Subject", 512), Text("CC", 512), Text("BCC", 512), Of("Message", ft::Blob)},
       {PrimaryKey("EmailLogID")}},
  };
}

}  // namespace

const std::vector<TAppTableDef>& AppTableDefs() {
  static const std::vector<TAppTableDef> tables = MakeTables();
  return tables;
}

const std::vector<std::string>& ReportNames() {
  // These are compared exactly with the stored rows, so a name changed here is added to an
  // existing folder as a new row while the old row stays.
  static const std::vector<std::string> names = {
      "Customer List Summary",  "Invoice List Summary", "Customer Labels", "Personal Envelope",
      "#10 Envelope",           "Customer Detail Report", "Customer Totals", "Customer Letter"};
  return names;
}

}  // namespace belvane
