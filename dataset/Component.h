// The component: a named object that may belong to an owner. An owner frees
// what it owns when it is freed, the last-added first. Two components that
// refer to each other without ownership ask for a free notification: when
// either is freed, the other is told (Notification with Remove) and clears
// its reference.
//
// Components live on the heap: an owned component is freed by its owner, an
// unowned one by whoever made it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dataset {

enum class TOperation { Insert, Remove };

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  TComponent* GetOwner() const { return FOwner; }
  std::size_t GetComponentCount() const { return FComponents.size(); }
  TComponent* GetComponent(std::size_t index) const { return FComponents.at(index); }

  // Asks that Component be told when this one is freed, and this one when
  // Component is freed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // True once the component has begun to be freed; it then fires no events
  // of its own.
  bool IsDestroying() const { return FDestroying; }

 protected:
  // Component is being freed (Remove); only its address may be used.
  virtual void Notification(TComponent* component, TOperation operation) {}
  // Marks the component as being freed. A subclass calls it first in its
  // destructor when it still has work to do there.
  void Destroying() { FDestroying = true; }

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void ForgetFreeNotification(TComponent* component);

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  bool FDestroying = false;
};

}  // namespace dataset
