// The seller's row at start: the tax rate every new invoice uses, and the
// password that guards the program when the seller has set one.
#pragma once

#include "app/shell/AppContext.h"

class QWidget;

namespace belvane {

// Reads the first row of table "user" of the program's database (which
// must be open): UserTaxRate := its TaxRate, 0 when that is null or the
// table is empty. True when that row holds a password. Raises when the
// table cannot be opened. Run at start and again after a restore, which may
// bring another seller's rate, or the same seller's from before a change.
bool ReadUserTaxRate(TAppContext& context);

// Reads the seller's row as ReadUserTaxRate does. When the row holds a
// password, shows the password prompt
// modally over Parent. False when that prompt ended other than with OK: the
// program must end. Raises when the table cannot be opened.
bool ReadSellerAtStart(TAppContext& context, QWidget* parent);

}  // namespace belvane
