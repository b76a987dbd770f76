/*
 * Exercises the list of open preview windows with fake previews that count close events. A preview
 * that closes leaves the list, one that refuses stays in it for the next CloseAll, and one freed
 * in the meantime is passed over.
 */
#include "app/shell/PreviewWindows.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QWidget>
#include <memory>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// A preview stand-in that counts its closes and may refuse them.
class TFakePreview : public QWidget {
 public:
  int Closes = 0;
  bool Refuse = false;

 protected:
  // A close event starts out accepted, so without ignore() the widget is hidden; an ignored one
  // leaves it visible.
  void closeEvent(QCloseEvent* event) override {
    ++Closes;
    if (Refuse) event->ignore();
  }
};

TEST(PreviewWindows, ClosesEveryOpenPreviewOnce) {
  TFakePreview first, second;
  first.show();
  second.show();
  TPreviewWindows previews;
  previews.Add(&first);
  previews.Add(&second);

  previews.CloseAll();
  EXPECT_EQ(first.Closes, 1);
  EXPECT_EQ(second.Closes, 1);
  EXPECT_FALSE(first.isVisible());
  EXPECT_FALSE(second.isVisible());

  // Closed previews leave the list.
  previews.CloseAll();
  EXPECT_EQ(first.Closes, 1);
  EXPECT_EQ(second.Closes, 1);
}

TEST(PreviewWindows, SkipsPreviewsAlreadyFreedAndKeepsThoseThatStayOpen) {
  auto freed = std::make_unique<TFakePreview>();
  TFakePreview stubborn;
  stubborn.Refuse = true;
  stubborn.show();
  TPreviewWindows previews;
  previews.Add(freed.get());
  previews.Add(&stubborn);
  // Freed while still registered: CloseAll must not touch the pointer that Add was given.
  freed.reset();

  previews.CloseAll();
  EXPECT_EQ(stubborn.Closes, 1);
  EXPECT_TRUE(stubborn.isVisible());
  previews.CloseAll();
  // The second close event shows that a refusal did not drop the preview from the list.
  EXPECT_EQ(stubborn.Closes, 2);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
