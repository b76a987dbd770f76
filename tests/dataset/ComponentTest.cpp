// Ownership and free notification of components, and the application's
// exception handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/Component.h"
#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/Abort.h"

namespace dataset {
namespace {
namespace BELVANE_UNITY_ID {

// Shared by the tests of this file: destroying any TTracked adds to it, so a test that reads the
// list has to clear it first.
std::vector<std::string> gFreed;

class TTracked : public TComponent {
 public:
  TTracked(TComponent* owner, const std::string& name) : TComponent(owner) { SetName(name); }
  // The name is read in the destructor body, while the base part that holds it still exists.
  ~TTracked() override { gFreed.push_back(GetName()); }
};

// Holds a reference to another component and clears it when that one goes.
class TWatcher : public TComponent {
 public:
  TComponent* Watched = nullptr;

  // The component must not be null. Registering for its free notification is what makes
  // Notification run when it goes; without that the pointer would be left dangling.
  void Watch(TComponent* component) {
    Watched = component;
    component->FreeNotification(this);
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    // The component is compared because a removal of some other one must not clear the reference.
    if (operation == TOperation::Remove && component == Watched) Watched = nullptr;
  }
};

TEST(ComponentTest, OwnerFreesWhatItOwnsLastFirst) {
  gFreed.clear();
  auto* owner = new TTracked(nullptr, "owner");
  new TTracked(owner, "a");
  auto* b = new TTracked(owner, "b");
  new TTracked(b, "b1");
  new TTracked(owner, "c");
  // b1 belongs to b, so the owner counts only a, b and c.
  EXPECT_EQ(owner->GetComponentCount(), 3u);
  delete owner;
  // Each destructor records its own name before its base frees the children.
  EXPECT_EQ(gFreed, (std::vector<std::string>{"owner", "c", "b", "b1", "a"}));
}

TEST(ComponentTest, FreeingAnOwnedComponentTakesItFromItsOwner) {
  TTracked owner(nullptr, "owner");
  auto* child = new TTracked(&owner, "child");
  delete child;
  // The child has to leave the owner's list when it is deleted, or the owner would delete it a
  // second time at the end of the test.
  EXPECT_EQ(owner.GetComponentCount(), 0u);
}

TEST(ComponentTest, FreeNotificationClearsTheReference) {
  TWatcher watcher;
  auto* watched = new TTracked(nullptr, "watched");
  watcher.Watch(watched);
  delete watched;
  EXPECT_EQ(watcher.Watched, nullptr);

  // Once removed, no notification comes.
  auto* other = new TTracked(nullptr, "other");
  watcher.Watch(other);
  other->RemoveFreeNotification(&watcher);
  delete other;
  // The old address is still there, which proves that no notification came. It may only be
  // compared, since the object behind it is gone.
  EXPECT_NE(watcher.Watched, nullptr);
}

TEST(ComponentTest, FreeingTheWatcherFirstLeavesNothingBehind) {
  auto* watcher = new TWatcher;
  // Lives on the stack and so is destroyed at the end of the test, after the watcher has been
  // deleted.
  TTracked watched(nullptr, "watched");
  watcher->Watch(&watched);
  delete watcher;  // the watched component must not tell a freed watcher later
}

TEST(ExceptionHookTest, HandsExceptionsToTheInstalledHandlerButNeverAnAbort) {
  std::vector<std::string> shown;
  SetExceptionHandler([&](std::exception_ptr error) {
    try {
      // Rethrowing is the way to reach the message, since an exception_ptr gives no direct access
      // to the exception it holds.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      shown.push_back(e.what());
    }
  });
  HandleException(std::make_exception_ptr(EDatabaseError("tbl: broken")));
  HandleException(std::make_exception_ptr(tarn::EAbort()));
  // The handler is global and refers to a local list, so it has to be taken out before that list
  // goes.
  SetExceptionHandler({});
  EXPECT_EQ(shown, (std::vector<std::string>{"tbl: broken"}));
}

TEST(ExceptionHookTest, InstallingAHandlerHandsBackTheOneItReplaces) {
  std::vector<std::string> shown;
  auto first = [&](std::exception_ptr) { shown.push_back("first"); };
  // The call returns the handler that was installed before, and an empty one tests as false. This
  // holds only if earlier tests have removed theirs.
  EXPECT_FALSE(SetExceptionHandler(first));  // the default is no handler
  TExceptionHandler previous = SetExceptionHandler([&](std::exception_ptr) { shown.push_back("second"); });
  ASSERT_TRUE(previous);
  HandleException(std::make_exception_ptr(EDatabaseError("x")));
  // Puts the first handler back, so the two exceptions are recorded as "second" and then "first".
  SetExceptionHandler(std::move(previous));
  HandleException(std::make_exception_ptr(EDatabaseError("x")));
  // Removes the last handler and, by what it returns, shows that the first one really was
  // installed again.
  EXPECT_TRUE(SetExceptionHandler({}));
  EXPECT_EQ(shown, (std::vector<std::string>{"second", "first"}));
}

TEST(DatabaseErrorTest, NamedComponentPrefixesItsName) {
  TComponent named;
  named.SetName("tbl");
  TComponent unnamed;
  try {
    DatabaseErrorFmt("Field '%s' not found", {"x"}, &named);
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tbl: Field 'x' not found");
  }
  try {
    // A component without a name adds no prefix, not even the colon.
    DatabaseError("plain", &unnamed);
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "plain");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset
