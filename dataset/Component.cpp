/*
 * Maintains ownership and free notifications between components. Notification links are recorded
 * on both sides, so whichever component goes first can find the other and unlink itself.
 */
#include "dataset/Component.h"

#include <algorithm>

namespace dataset {

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->Insert(this);
}

TComponent::~TComponent() {
  FDestroying = true;
  // Each link is removed on both sides before Notification runs, because that call may itself
  // change the list; the loop therefore looks at the end afresh each time.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    other->ForgetFreeNotification(this);
    other->Notification(this, TOperation::Remove);
  }
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    FComponents.pop_back();
    // With its owner cleared, the child's destructor does not call Remove on the list being
    // emptied here.
    child->FOwner = nullptr;
    delete child;
  }
  if (FOwner != nullptr) FOwner->Remove(this);
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Each side holds a link once, so repeated requests lead to a single notification.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
    FFreeNotifies.push_back(component);
  auto& theirs = component->FFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  ForgetFreeNotification(component);
  component->ForgetFreeNotification(this);
}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it != FComponents.end()) FComponents.erase(it);
  component->FOwner = nullptr;
}

void TComponent::ForgetFreeNotification(TComponent* component) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

}  // namespace dataset
