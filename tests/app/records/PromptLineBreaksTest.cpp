// Message texts break lines with "\r" or "\r\n" as the program's messages
// are written; the box must show each as one line break, while the text
// the program passed (and a scripted test sees) stays exact.
#include "app/shell/QtPrompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(PromptLineBreaks, CarriageReturnsShowAsOneLineBreakEach) {
  struct TCase {
    QString Text;
    QString Shown;
  };
  for (const TCase& c : {
           TCase{"You don't have enough Product On Hand for this Quantity.\rEdit your Product to add more On Hand "
                 "or\ruse a lower Quantity.",
                 "You don't have enough Product On Hand for this Quantity.\nEdit your Product to add more On Hand "
                 "or\nuse a lower Quantity."},
           TCase{"Are you sure?\r\nThis will delete all Invoices. ", "Are you sure?\nThis will delete all Invoices. "},
           TCase{"One\n\nTwo\r\rThree", "One\n\nTwo\n\nThree"},
           TCase{"Plain", "Plain"},
       }) {
    QString shown;
    auto* timer = new QTimer;
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer, &shown] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      timer->stop();
      timer->deleteLater();
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    timer->start();
    TQtPrompts prompts;
    EXPECT_EQ(prompts.Box(c.Text, TBoxIcon::Error, TBoxButtons::Ok), TBoxAnswer::Ok);
    EXPECT_EQ(shown, c.Shown) << c.Text.toStdString();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
