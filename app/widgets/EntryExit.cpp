/*
 * Decides from the focus event's reason, and from a dynamic property on the widget gaining the
 * focus, whether an entry is taken.
 */
#include "app/widgets/EntryExit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

namespace belvane {
namespace {

constexpr const char* kDropsEntry = "belvaneDropsEntry";

}  // namespace

void SetDropsEntry(QWidget& button) { button.setProperty(kDropsEntry, true); }

bool TakesEntryOnExit(const QFocusEvent& event) {
  switch (event.reason()) {
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason: return false;
    default: break;
  }
  // With no gaining widget the entry is taken; an unset property reads as false, so unmarked
  // widgets do not block it.
  const QWidget* gaining = QApplication::focusWidget();
  return gaining == nullptr || !gaining->property(kDropsEntry).toBool();
}

}  // namespace belvane
