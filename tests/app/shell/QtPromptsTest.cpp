/*
 * Opens the real Qt dialogs behind TQtPrompts and answers them as a user would. A prompt blocks
 * until its dialog closes, so AnswerNextModal has to be called before it; the answer then runs
 * inside the dialog's own event loop, notes what is shown and closes it. The tests check the
 * returned values, and that every dialog is wide enough for its caption.
 */
#include "app/shell/QtPrompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "app/shell/WholeCaption.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Acts on the next modal window as soon as its event loop runs, the way a
// user would answer it.
void AnswerNextModal(std::function<void(QWidget&)> answer) {
  // Polls each millisecond, since the dialog does not exist yet when this is called. The timer
  // lives on the heap because it outlasts this function.
  auto* timer = new QTimer;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    // Stopped before the answer runs, so that events handled during the answer cannot trigger it a
    // second time. The timer is inside its own signal here, hence deleteLater instead of delete.
    timer->stop();
    timer->deleteLater();
    answer(*modal);
  });
  timer->start();
}

// Closing with Escape gives the cautious answer where there is one: Cancel for OkCancel, No for
// YesNo. A box with OK alone has nothing else to return, so Escape counts as OK there.
TEST(QtPrompts, BoxShowsCaptionIconAndTextAndReturnsTheButtonPressed) {
  struct TCase {
    TBoxIcon Icon;
    TBoxButtons Buttons;
    QMessageBox::StandardButton Pressed;  // NoButton: closed with Escape
    QMessageBox::Icon ShownIcon;
    TBoxAnswer Answer;
  };
  for (const TCase& c : {
           TCase{TBoxIcon::Information, TBoxButtons::Ok, QMessageBox::Ok, QMessageBox::Information, TBoxAnswer::Ok},
           TCase{TBoxIcon::Error, TBoxButtons::Ok, QMessageBox::NoButton, QMessageBox::Critical, TBoxAnswer::Ok},
           TCase{TBoxIcon::Information, TBoxButtons::OkCancel, QMessageBox::Ok, QMessageBox::Information,
                 TBoxAnswer::Ok},
           TCase{TBoxIcon::Warning, TBoxButtons::OkCancel, QMessageBox::Cancel, QMessageBox::Warning,
                 TBoxAnswer::Cancel},
           TCase{TBoxIcon::Warning, TBoxButtons::OkCancel, QMessageBox::NoButton, QMessageBox::Warning,
                 TBoxAnswer::Cancel},
           TCase{TBoxIcon::Question, TBoxButtons::YesNo, QMessageBox::Yes, QMessageBox::Question, TBoxAnswer::Yes},
           TCase{TBoxIcon::Question, TBoxButtons::YesNo, QMessageBox::No, QMessageBox::Question, TBoxAnswer::No},
           TCase{TBoxIcon::None, TBoxButtons::YesNo, QMessageBox::NoButton, QMessageBox::NoIcon, TBoxAnswer::No},
       }) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    AnswerNextModal([&](QWidget& modal) {
      // A cast to a reference throws if some other kind of window came up, so a wrong dialog
      // cannot pass unnoticed.
      auto& box = dynamic_cast<QMessageBox&>(modal);
      caption = box.windowTitle();
      text = box.text();
      icon = box.icon();
      if (c.Pressed == QMessageBox::NoButton)
        QTest::keyClick(&box, Qt::Key_Escape);
      else
        box.button(c.Pressed)->click();
    });
    TQtPrompts prompts;
    EXPECT_EQ(prompts.Box("Insert disk 2", c.Icon, c.Buttons), c.Answer) << int(c.Pressed);
    // The caption and text also prove that the answer ran; the icon alone would not, as it starts
    // out as NoIcon, which the last case expects.
    EXPECT_EQ(caption, "Belvane");
    EXPECT_EQ(text, "Insert disk 2");
    EXPECT_EQ(icon, c.ShownIcon);
  }
}

TEST(QtPrompts, InputReturnsTheTextOrNothingWhenCancelled) {
  TQtPrompts prompts;
  QString caption, label, initial;
  AnswerNextModal([&](QWidget& modal) {
    auto& dialog = dynamic_cast<QInputDialog&>(modal);
    caption = dialog.windowTitle();
    label = dialog.labelText();
    // Read before the new text is set, or it would show "Ann" and not the initial value.
    initial = dialog.textValue();
    dialog.setTextValue("Ann");
    dialog.accept();
  });
  EXPECT_EQ(prompts.Input("Seller", "Name:", "Bob"), QString("Ann"));
  EXPECT_EQ(caption, "Seller");
  EXPECT_EQ(label, "Name:");
  EXPECT_EQ(initial, "Bob");

  AnswerNextModal([](QWidget& modal) { dynamic_cast<QDialog&>(modal).reject(); });
  // Cancelling gives nothing at all, not the initial "Bob", so a caller can tell it from an
  // accepted text.
  EXPECT_EQ(prompts.Input("Seller", "Name:", "Bob"), std::nullopt);
}

// However short a box's text, the box is as wide as its whole caption; an
// input box too, whose caption the program words ("Enter New Password
// Again").
TEST(QtPrompts, BoxesAndInputBoxesShowTheirWholeCaption) {
  const testing::TProgramNamed named;
  TQtPrompts prompts;
  struct TBox {
    const char* Text;
    TBoxIcon Icon;
  };
  for (const TBox& box : {TBox{"Message Sent.", TBoxIcon::Information}, TBox{"No records", TBoxIcon::None},
                          TBox{"Incorrect Password", TBoxIcon::Error}, TBox{"Entries do not match.", TBoxIcon::Error},
                          TBox{"Delete City from database?", TBoxIcon::Question}}) {
    int width = 0;
    int needed = 0;
    AnswerNextModal([&](QWidget& modal) {
      width = modal.width();
      needed = testing::WholeCaptionWidth(modal);
      // Each box here has OK as its single button, so Escape closes it whatever its icon.
      QTest::keyClick(&modal, Qt::Key_Escape);
    });
    prompts.Box(box.Text, box.Icon, TBoxButtons::Ok);
    // Guards the next check: if the needed width came out as 0, any box would be wide enough.
    EXPECT_GT(needed, 4 * 24) << box.Text;
    EXPECT_GE(width, needed) << box.Text;
  }
  for (const char* caption : {"Existing Password", "Enter New Password", "Enter New Password Again"}) {
    int width = 0;
    int needed = 0;
    QString shown;
    AnswerNextModal([&](QWidget& modal) {
      width = modal.width();
      needed = testing::WholeCaptionWidth(modal);
      shown = modal.windowTitle();
      dynamic_cast<QDialog&>(modal).reject();
    });
    prompts.Input(caption, "Type new password again.", "");
    // An empty title would mean that the answer never ran and both widths were still 0.
    EXPECT_EQ(shown, caption);
    EXPECT_GE(width, needed) << caption;
  }
}

// The file dialogs and the print dialog the program opens show their whole
// caption too, the longest the program gives them included.
TEST(QtPrompts, FileAndPrintDialogsShowTheirWholeCaption) {
  const testing::TProgramNamed named;
  TQtPrompts prompts;
  int width = 0;
  int needed = 0;
  QString shown;
  // Has to be called again before each dialog, since it answers just one. The width goes back to 0
  // so that the last dialog's value cannot pass for the next one's.
  const auto look = [&] {
    width = 0;
    AnswerNextModal([&](QWidget& modal) {
      width = modal.width();
      needed = testing::WholeCaptionWidth(modal);
      shown = modal.windowTitle();
      dynamic_cast<QDialog&>(modal).reject();
    });
  };
  TFileDialogOptions options;
  options.Title = "Backup Belvane Data To File";
  options.Filter = "Backup files (*.001)";
  look();
  EXPECT_EQ(prompts.SaveFile(options), std::nullopt);
  EXPECT_EQ(shown, options.Title);
  EXPECT_GE(width, needed) << "save dialog";
  options.Title = "Restore Database From File";
  look();
  EXPECT_EQ(prompts.OpenFile(options), std::nullopt);
  EXPECT_EQ(shown, options.Title);
  EXPECT_GE(width, needed) << "open dialog";
  QPrinter printer;
  look();
  EXPECT_FALSE(prompts.Print(printer));
  // The test gives the print dialog no title, so it can only ask that there is one.
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_GT(needed, 4 * 24);
  EXPECT_GE(width, needed) << "print dialog";
}

TEST(QtPrompts, ShowModalReturnsTheDialogsResult) {
  TQtPrompts prompts;
  // The 7 is neither Accepted nor Rejected: ShowModal must pass on a dialog's own result code, not
  // reduce it to yes or no.
  for (int result : {int(QDialog::Accepted), int(QDialog::Rejected), 7}) {
    QDialog dialog;
    AnswerNextModal([result](QWidget& modal) { dynamic_cast<QDialog&>(modal).done(result); });
    EXPECT_EQ(prompts.ShowModal(dialog), result);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
