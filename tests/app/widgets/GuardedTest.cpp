/*
 * Checks that exceptions thrown by a handler do not travel into Qt's signal code. Guarded wraps an
 * object and its method as a slot, RunGuarded does the same for a plain callable, and what escapes
 * goes to the hook set through dataset::SetExceptionHandler. The fixture's hook gathers the
 * messages in Handled, which the tests then compare.
 */
#include "app/widgets/Guarded.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/support/HookedErrors.h"
#include "engine/base/Abort.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

struct THandler {
  int Clicks = 0;
  std::vector<int> Values;
  void Click() {
    ++Clicks;
    throw std::runtime_error("Cannot open");
  }
  void ValueChanged(int value) {
    Values.push_back(value);
    // The value is recorded before the throw, so the test can tell that the handler ran even
    // though nothing is reported.
    if (value == 3) throw tarn::EAbort();
  }
};

class GuardedTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::CollectHookedErrors(Handled); }
  // The hook outlives a single test, so it is cleared before the Handled vector it reports into is
  // destroyed.
  void TearDown() override { dataset::SetExceptionHandler({}); }

  std::vector<std::string> Handled;
};

TEST_F(GuardedTest, AHandlersEscapeReachesTheHookNotQt) {
  THandler handler;
  QPushButton button("OK");
  QObject::connect(&button, &QPushButton::clicked, &button, Guarded(&handler, &THandler::Click));
  QTest::mouseClick(&button, Qt::LeftButton);
  button.click();
  EXPECT_EQ(handler.Clicks, 2);
  EXPECT_EQ(Handled, (std::vector<std::string>{"Cannot open", "Cannot open"}));
}

// The signal's argument reaches the handler; the silent abort goes nowhere.
TEST_F(GuardedTest, PassesTheSignalsArgumentsAndLetsTheAbortPass) {
  THandler handler;
  QSpinBox box;
  QObject::connect(&box, &QSpinBox::valueChanged, &box, Guarded(&handler, &THandler::ValueChanged));
  // A new spin box stands at 0, so both calls change the value and each emits the signal once.
  box.setValue(2);
  box.setValue(3);
  EXPECT_EQ(handler.Values, (std::vector<int>{2, 3}));
  EXPECT_TRUE(Handled.empty());
}

TEST_F(GuardedTest, AFailingHookStillKeepsTheExceptionOutOfQt) {
  // Replaces the hook from SetUp. Its own error, not the original "Cannot open", is what ends up
  // on stderr.
  dataset::SetExceptionHandler([](std::exception_ptr) { throw std::runtime_error("No display"); });
  ::testing::internal::CaptureStderr();
  RunGuarded([] { throw std::runtime_error("Cannot open"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No display\n");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
