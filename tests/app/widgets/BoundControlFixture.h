// What the bound controls' tests share: an in-memory dataset behind a data
// source, the error texts that reached the framework's exception hook (where
// the program's error box would show them), and user input sent as Qt
// events: characters as key events carrying their text (QTest's own
// keyClicks would narrow them to Latin-1) and the focus leaving a control.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "MemoryDataSet.h"
#include "app/support/HookedErrors.h"
#include "dataset/DataSource.h"
#include "dataset/ExceptionHook.h"
#include "dataset/Field.h"

namespace belvane::testing {

inline void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

inline void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
}

inline void LeaveControl(QWidget* widget) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &out);
}

// A window holding a control and, under it, a plain line edit, so that
// leaving the control is a real move of the focus once the window is shown
// and active.
class TFocusWindow {
 public:
  // Control goes with the window unless Release takes it out first.
  explicit TFocusWindow(QWidget* control) : FLayout(new QVBoxLayout(&FWindow)), FNext(new QLineEdit) {
    FLayout->addWidget(control);
    FLayout->addWidget(FNext);
  }

  // Shows the window and makes it the active one; false when it did not
  // become active.
  bool ShowActive() {
    FWindow.show();
    QApplication::setActiveWindow(&FWindow);
    return QTest::qWaitForWindowActive(&FWindow);
  }
  // The line edit the focus moves to.
  QLineEdit* Next() const { return FNext; }
  // Takes out a control the test owns itself, so the window does not free it.
  void Release(QWidget& control) {
    FLayout->removeWidget(&control);
    control.setParent(nullptr);
  }

 private:
  QWidget FWindow;
  QVBoxLayout* FLayout;
  QLineEdit* FNext;
};

class BoundControlFixture : public ::testing::Test {
 protected:
  void SetUp() override { CollectHookedErrors(Errors); }
  void TearDown() override { dataset::SetExceptionHandler({}); }

  // A dataset named Name behind Source, still closed so columns can be added.
  dataset::testing::TMemoryDataSet& MakeDataSet(const std::string& name = "tbl") {
    DataSet = std::make_unique<dataset::testing::TMemoryDataSet>(nullptr, name);
    Source.SetDataSet(DataSet.get());
    return *DataSet;
  }
  dataset::TField& Field(const std::string& name) const { return *DataSet->FieldByName(name); }
  // Binds Control to the field named FieldName of the dataset behind Source.
  template <class TControl>
  void Bind(TControl& control, const std::string& fieldName) {
    control.SetDataSource(&Source);
    control.SetDataField(fieldName);
  }

  std::vector<std::string> Errors;
  // Declared before the dataset so that it goes last: the source forgets
  // the dataset as it is freed.
  dataset::TDataSource Source;
  std::unique_ptr<dataset::testing::TMemoryDataSet> DataSet;
};

}  // namespace belvane::testing
