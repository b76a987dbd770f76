/*
 * Reads address blocks from a dataset's current row without moving it. The customer and seller
 * versions differ only in how they form the name.
 */
#include "app/reports/AddressFields.h"

#include "app/widgets/Win1252Text.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {

QString FieldText(const dataset::TDataSet& dataSet, const char* fieldName) {
  const dataset::TField* field = dataSet.FieldByName(fieldName);
  // Nulls become empty strings here, so the callers can join parts without testing them.
  return field->GetIsNull() ? QString() : ToQString(field->GetAsString());
}

namespace {

TAddress AddressWithName(const dataset::TDataSet& dataSet, const QString& name) {
  // The values must follow the member order of TAddress.
  return {name, FieldText(dataSet, "Address"), FieldText(dataSet, "City"), FieldText(dataSet, "State"),
          FieldText(dataSet, "Zip")};
}

}  // namespace

TAddress CustomerAddress(const dataset::TDataSet& dataSet) {
  return AddressWithName(dataSet, FieldText(dataSet, "FirstName") + u' ' + FieldText(dataSet, "LastName"));
}

TAddress SellerAddress(const dataset::TDataSet& dataSet) {
  return AddressWithName(dataSet, FieldText(dataSet, "Name"));
}

}  // namespace belvane
