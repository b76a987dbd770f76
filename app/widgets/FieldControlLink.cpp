/*
 * Passes the inner data link's events to the handlers a control sets, and carries text between the
 * field and the control. A user's change goes through BeginUserChange, which starts the edit and
 * puts the change back under Showing; the control then calls Modified, and its OnUpdateData
 * handler writes the value later.
 */
#include "app/widgets/FieldControlLink.h"

#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"

namespace belvane {

namespace {

void Fire(const std::function<void()>& handler) {
  if (handler) handler();
}

}  // namespace

TFieldControlLink::TFieldControlLink() {
  // The handlers are looked up when an event comes, so they may be set or replaced after
  // construction, and Fire skips one not set. The captured this stays right because the link
  // cannot be copied.
  FLink.SetOnDataChange([this](dataset::TFieldDataLink&) { Fire(FOnDataChange); });
  FLink.SetOnEditingChange([this](dataset::TFieldDataLink&) { Fire(FOnEditingChange); });
  FLink.SetOnUpdateData([this](dataset::TFieldDataLink&) { Fire(FOnUpdateData); });
  FLink.SetOnActiveChange([this](dataset::TFieldDataLink&) { Fire(FOnActiveChange); });
}

bool TFieldControlLink::FieldIsNull() const {
  const dataset::TField* field = FLink.GetField();
  return field == nullptr || field->GetIsNull();
}

QString TFieldControlLink::FieldText(bool forEditing) const {
  if (FieldIsNull()) return {};
  const dataset::TField* field = FLink.GetField();
  return ToQString(forEditing ? field->GetText() : field->GetDisplayText());
}

void TFieldControlLink::WriteFieldText(const QString& text) const {
  dataset::TField* field = FLink.GetField();
  if (field == nullptr) return;
  if (text.isEmpty()) {
    field->Clear();
    return;
  }
  // Converted first: a character the code page cannot hold raises before
  // the field is touched.
  field->SetText(ToEngineText(text));
}

bool TFieldControlLink::BeginChange() {
  if (FLink.GetField() == nullptr) return false;
  return FLink.Edit();
}

bool TFieldControlLink::BeginUserChange(const std::function<void()>& putBack) {
  // With the edit already on, nothing is started that could show the record again, so putBack is
  // not run.
  if (GetEditing()) return true;
  if (!BeginChange()) {
    Fire(FOnDataChange);
    return false;
  }
  Showing(putBack);
  return true;
}

void TFieldControlLink::Showing(const std::function<void()>& change) {
  // Restored however Change ends: a control left believing it is showing
  // would ignore the user's every change from then on.
  class TShowingScope {
   public:
    explicit TShowingScope(bool& flag) : FFlag(flag), FBefore(flag) { FFlag = true; }
    // The earlier value is restored, not false: a Showing run inside another must leave the flag
    // true for the rest of the outer one.
    ~TShowingScope() { FFlag = FBefore; }
    TShowingScope(const TShowingScope&) = delete;
    TShowingScope& operator=(const TShowingScope&) = delete;

   private:
    bool& FFlag;
    const bool FBefore;
  };
  const TShowingScope scope(FShowing);
  change();
}

}  // namespace belvane
