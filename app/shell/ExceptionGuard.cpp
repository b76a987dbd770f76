/*
 * Turns a caught exception into one message box: Show rethrows it to learn its type. The installed
 * handler captures this, so nested guards must end in reverse order of creation.
 */
#include "app/shell/ExceptionGuard.h"

#include <utility>

#include "app/widgets/Win1252Text.h"
#include "engine/base/Abort.h"

namespace belvane {

QString ErrorBoxText(const QString& message) {
  // The empty test comes first because back() needs a character; "Failed" becomes "Failed.", while
  // "(x)" stays.
  if (message.isEmpty() || message.back() <= QChar(u'.')) return message;
  return message + u'.';
}

TExceptionGuard::TExceptionGuard(TUserPrompts& prompts)
    : FPrompts(prompts), FPrevious(dataset::SetExceptionHandler([this](std::exception_ptr error) { Show(error); })) {}

TExceptionGuard::~TExceptionGuard() { dataset::SetExceptionHandler(std::move(FPrevious)); }

void TExceptionGuard::Show(std::exception_ptr error) {
  if (!error) return;
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const tarn::EAbort&) {
    return;
  } catch (const std::exception& e) {
    message = MessageToQString(e.what());
  } catch (...) {
    message = "Unknown error";
  }
  FPrompts.Box(ErrorBoxText(message), TBoxIcon::Error, TBoxButtons::Ok);
}

}  // namespace belvane
