// The wait cursor for as long as the guard lives: the commands that read
// the database before their first window show it while they work.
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
