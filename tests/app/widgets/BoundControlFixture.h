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
#include <QWidget>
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

  std::vector<std::string> Errors;
  // Declared before the dataset so that it goes last: the source forgets
  // the dataset as it is freed.
  dataset::TDataSource Source;
  std::unique_ptr<dataset::testing::TMemoryDataSet> DataSet;
};

}  // namespace belvane::testing
