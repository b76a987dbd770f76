#include "app/reports/PreviewRun.h"

#include <QPointer>

#include "ReportsTestFixture.h"
#include "app/reportkit/PageView.h"
#include "app/reports/AppPreviewHost.h"
#include "app/widgets/IniFile.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::OpenPreviews;
using testing::WhenWaiting;

class PreviewRunTest : public testing::ReportsTest {
 protected:
  // Should a preview never end, this ends it, so the test fails instead of
  // waiting for ever.
  PreviewRunTest() {
    QObject::connect(&FWatchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "The preview was still open";
      for (TfrmPreview* preview : OpenPreviews()) preview->close();
    });
    FWatchdog.start(20000);
  }

  TAppPreviewHost Host{Context};

 private:
  QTimer FWatchdog;
};

TEST_F(PreviewRunTest, ThePlacementIsKeptUnderPreviewFromOnePreviewToTheNext) {
  Context.SetPreviewZoom("50");
  WhenWaiting([] {
    ASSERT_EQ(OpenPreviews().size(), 1u);
    TfrmPreview& preview = *OpenPreviews()[0];
    EXPECT_EQ(preview.QRPreview->Zoom(), 50);
    preview.setGeometry(100, 120, 640, 480);
    preview.close();
  });
  RunPreview(ThreePages(), Host);

  const TIniFile settings(Context.IniFileName());
  EXPECT_EQ(settings.ReadInteger("Preview", "Left", -1), 100);
  EXPECT_EQ(settings.ReadInteger("Preview", "Top", -1), 120);
  EXPECT_EQ(settings.ReadInteger("Preview", "Right", -1), 740);
  EXPECT_EQ(settings.ReadInteger("Preview", "Bottom", -1), 600);

  QRect placed;
  WhenWaiting([&] {
    ASSERT_EQ(OpenPreviews().size(), 1u);
    placed = OpenPreviews()[0]->geometry();
    OpenPreviews()[0]->close();
  });
  RunPreview(ThreePages(), Host);
  EXPECT_EQ(placed, QRect(100, 120, 640, 480));
}

TEST_F(PreviewRunTest, ClosingEveryPreviewEndsTheWaitBeforeTheDataGoes) {
  for (TPreviewMode mode : {TPreviewMode::Modeless, TPreviewMode::Modal}) {
    SCOPED_TRACE(mode == TPreviewMode::Modal ? "modal" : "modeless");
    // The window whose data the report was made from: the exit, a repair,
    // a backup or a restore closes the previews and then frees it.
    QPointer<QWidget> customerWindow = new QWidget;
    bool previewWasModal = false;
    WhenWaiting([&] {
      ASSERT_EQ(OpenPreviews().size(), 1u);
      previewWasModal = OpenPreviews()[0]->isModal();
      Context.Previews().CloseAll();
      delete customerWindow.data();
    });
    RunPreview(ThreePages(), Host, mode);

    // Back in the command: the preview is freed, and the command finds its
    // window gone instead of using it.
    EXPECT_EQ(previewWasModal, mode == TPreviewMode::Modal);
    EXPECT_TRUE(OpenPreviews().empty());
    for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TfrmPreview*>(widget), nullptr);
    EXPECT_TRUE(customerWindow.isNull());
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
