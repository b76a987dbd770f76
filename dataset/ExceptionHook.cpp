/*
 * Routes an exception that has no caller left to the installed handler, or to standard error when
 * none is installed.
 */
#include "dataset/ExceptionHook.h"

#include <iostream>
#include <utility>

#include "engine/base/Abort.h"

namespace dataset {
namespace {

void WriteToStandardError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
    std::cerr << "Unknown exception\n";
  }
}

TExceptionHandler& InstalledHandler() {
  // A local static is built on first use, so a handler can be installed even during static
  // initialization.
  static TExceptionHandler handler;
  return handler;
}

bool IsAbort(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const tarn::EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
  return std::exchange(InstalledHandler(), std::move(handler));
}

void HandleException(std::exception_ptr error) {
  // The null test comes first, since rethrowing an empty exception pointer is undefined.
  if (!error || IsAbort(error)) return;
  if (InstalledHandler())
    InstalledHandler()(error);
  else
    WriteToStandardError(error);
}

}  // namespace dataset
