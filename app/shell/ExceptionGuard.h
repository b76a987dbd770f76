// The program's one error box. While a guard lives it is the dataset
// framework's exception handler, so every failure that reaches a handler,
// a Qt event or a framework callback ends up here and is shown the same way.
#pragma once

#include <QString>
#include <exception>

#include "app/shell/UserPrompts.h"
#include "dataset/ExceptionHook.h"

namespace belvane {

// The text of the error box for Message: a full stop is added when the text
// does not already end in a mark that sorts at or before '.' (so "Done.",
// "Stop!" and "(x)" stay as they are). Only the error box applies this rule;
// explicit boxes show their text unchanged.
QString ErrorBoxText(const QString& message);

class TExceptionGuard {
 public:
  explicit TExceptionGuard(TUserPrompts& prompts);
  // Puts back the handler that was installed before this guard (the
  // framework's default when there was none), so an inner guard leaves the
  // outer one working.
  ~TExceptionGuard();
  TExceptionGuard(const TExceptionGuard&) = delete;
  TExceptionGuard& operator=(const TExceptionGuard&) = delete;

  // Shows Error in an error box with an OK button; the silent abort shows
  // nothing.
  void Show(std::exception_ptr error);

 private:
  TUserPrompts& FPrompts;
  dataset::TExceptionHandler FPrevious;
};

}  // namespace belvane
