#include "app/shell/StartupUser.h"

#include <QDialog>

#include "app/shell/DatabaseSetup.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

bool ReadSellerAtStart(TAppContext& context) {
  tarn::TTarnTable user;
  user.SetDatabaseName(kDatabaseName);
  user.SetSessionName(kSessionName);
  user.SetTableName("user");
  user.Open();
  const dataset::TField& taxRate = *user.FieldByName("TaxRate");
  context.SetUserTaxRate(user.IsEmpty() || taxRate.GetIsNull() ? 0 : taxRate.GetAsFloat());
  if (user.IsEmpty() || user.FieldByName("Password")->GetIsNull()) return true;
  // TODO password prompt
  return true;
}

}  // namespace belvane
