// The seller's row at start: the tax rate every new invoice uses, and the
// password that guards the program when the seller has set one.
#pragma once

#include "app/shell/AppContext.h"

class QWidget;

namespace belvane {

// Reads the first row of table "user" of the program's database (which
// must be open): UserTaxRate := its TaxRate, 0 when that is null or the
// table is empty. When the row holds a password, shows the password prompt
// modally over Parent. False when that prompt ended other than with OK: the
// program must end. Raises when the table cannot be opened.
bool ReadSellerAtStart(TAppContext& context, QWidget* parent);

}  // namespace belvane
