// The application's exception handler: where an exception that a framework
// operation cannot raise to a caller ends up (a failure inside a callback
// from the engine, a stream that fails while it is freed). The application
// installs its error box; tests install a recorder. The default writes the
// message to standard error; the silent abort is never shown.
#pragma once

#include <exception>
#include <functional>

namespace dataset {

using TExceptionHandler = std::function<void(std::exception_ptr error)>;

// Installs Handler (empty: the default) and returns the one it replaces,
// so that whoever installs a handler for a while can put the previous back.
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);
// Hands Error to the installed handler; EAbort goes nowhere.
void HandleException(std::exception_ptr error);

}  // namespace dataset
