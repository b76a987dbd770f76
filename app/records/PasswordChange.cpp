#include "app/records/PasswordChange.h"

#include <optional>

#include "app/shell/UserPrompts.h"
#include "app/shell/frmPassword.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"

namespace belvane {
namespace {

bool Editing(const dataset::TDataSet& dataSet) {
  const dataset::TDataSetState state = dataSet.GetState();
  return state == dataset::TDataSetState::Edit || state == dataset::TDataSetState::Insert;
}

void Refuse(TUserPrompts& prompts, const QString& text) { prompts.Box(text, TBoxIcon::Error, TBoxButtons::Ok); }

// The entry as the field stores it; nothing, after telling the seller, when
// the field could not hold all of it. The field drops trailing blanks, so a
// password ending in one would be stored as another text, and a blank one
// as none at all (no password asked at the next start).
std::optional<std::string> StorableText(TUserPrompts& prompts, const QString& entry) {
  if (PasswordAsStored(entry).isEmpty()) {
    Refuse(prompts, "The password cannot be blank.");
    return std::nullopt;
  }
  if (PasswordAsStored(entry) != entry) {
    Refuse(prompts, "The password cannot end with a blank.");
    return std::nullopt;
  }
  std::string text;
  try {
    text = ToEngineText(entry);
  } catch (const tarn::EConvertError&) {
    Refuse(prompts, "The password can only hold characters of the Western European alphabet.");
    return std::nullopt;
  }
  if (text.size() > static_cast<std::size_t>(kMaxPasswordLength)) {
    Refuse(prompts, "The password can be at most 20 characters long.");
    return std::nullopt;
  }
  return text;
}

}  // namespace

void ChangePassword(TUserPrompts& prompts, dataset::TDataSet& user) {
  if (Editing(user)) user.Post();

  dataset::TField& password = *user.FieldByName("Password");
  // An empty password is none: the start-up prompt lets an empty entry in.
  // The existing one is checked as the start-up prompt checks it.
  if (!password.GetIsNull() && !password.GetAsString().empty()) {
    const std::optional<QString> existing = prompts.Input("Existing Password", "Type existing password.", "");
    if (!existing) return;
    // Table text maps to QString one to one, so this is the exact,
    // case-sensitive comparison of what is stored.
    if (PasswordAsStored(*existing) != ToQString(password.GetAsString())) {
      Refuse(prompts, "Password Incorrect.");
      return;
    }
  }

  const std::optional<QString> first = prompts.Input("Enter New Password", "Type new password.", "");
  if (!first) return;
  const std::optional<std::string> stored = StorableText(prompts, *first);
  if (!stored) return;
  const std::optional<QString> second = prompts.Input("Enter New Password Again", "Type new password again.", "");
  if (!second) return;
  if (*first != *second) {
    Refuse(prompts, "Entries do not match.");
    return;
  }

  user.Edit();
  password.SetAsString(*stored);
  user.Post();
}

}  // namespace belvane
