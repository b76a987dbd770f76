// Runs the program's code that Qt calls (slots, overridden events) so that
// no exception ever unwinds into Qt, which is not built to be unwound
// through. An escape goes to the dataset framework's exception hook, where
// the program's error box shows it.
#pragma once

#include <exception>
#include <iostream>
#include <utility>

#include "dataset/ExceptionHook.h"

namespace belvane {

template <class TBody>
void RunGuarded(TBody&& body) noexcept {
  try {
    body();
  } catch (...) {
    try {
      dataset::HandleException(std::current_exception());
    } catch (const std::exception& e) {
      // The error box itself failed; standard error is all that is left.
      std::cerr << e.what() << '\n';
    } catch (...) {
      std::cerr << "Unknown exception\n";
    }
  }
}

// A slot for connect() that calls Object's Method under RunGuarded:
//   connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmItem::btnOKClick));
template <class TObject, class TOwner, class... TArgs>
auto Guarded(TObject* object, void (TOwner::*method)(TArgs...)) {
  return [object, method](TArgs... args) {
    RunGuarded([&] { (object->*method)(std::forward<TArgs>(args)...); });
  };
}

}  // namespace belvane
