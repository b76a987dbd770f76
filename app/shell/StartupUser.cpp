/*
 * Copies the seller's tax rate into the context and, when the row holds a password, makes the
 * start depend on a modal prompt.
 */
#include "app/shell/StartupUser.h"

#include "app/shell/DatabaseSetup.h"
#include "app/shell/frmPassword.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

bool ReadUserTaxRate(TAppContext& context) {
  tarn::TTarnTable user;
  user.SetDatabaseName(kDatabaseName);
  user.SetSessionName(kSessionName);
  user.SetTableName("user");
  user.Open();
  const dataset::TField& taxRate = *user.FieldByName("TaxRate");
  // Emptiness is tested first, so the field is asked for its value only when a row exists.
  context.SetUserTaxRate(user.IsEmpty() || taxRate.GetIsNull() ? 0 : taxRate.GetAsFloat());
  return !user.IsEmpty() && !user.FieldByName("Password")->GetIsNull();
}

bool ReadSellerAtStart(TAppContext& context, QWidget* parent) {
  // The table is closed again before the prompt, which opens it itself.
  if (!ReadUserTaxRate(context)) return true;
  // Declared before the prompt that receives it, so it is destroyed after it.
  TUserTablePassword check;
  TfrmPassword prompt(context.Prompts(), check, parent);
  return context.Prompts().ShowModal(prompt) == QDialog::Accepted;
}

}  // namespace belvane
