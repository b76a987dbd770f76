// The address blocks the address reports print, read from the current row
// of their queries: a customer's (FirstName, LastName, Address and the
// joined City, State and Zip) and the seller's (Name instead of the two
// name fields).
#pragma once

#include <QString>

#include "app/reports/AddressBlock.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

// FieldName's text in the current row; empty for a null field. Raises the
// dataset's error when there is no such field.
QString FieldText(const dataset::TDataSet& dataSet, const char* fieldName);

// Name is "First Last", so a customer with neither has a blank name line,
// which the address block leaves out.
TAddress CustomerAddress(const dataset::TDataSet& dataSet);
TAddress SellerAddress(const dataset::TDataSet& dataSet);

}  // namespace belvane
