// The wait cursor for as long as the guard lives: commands that work a
// while before their window shows (a repair, a report, a send) show it.
#pragma once

#include <QGuiApplication>

namespace belvane {

class TWaitCursor {
 public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace belvane
