// The one open instance of each record window that other windows read: the
// customer window (the current customer and invoice), the invoice window
// (the invoice its item and payment dialogs belong to), the item and
// payment dialogs and the products window.
//
// A window registers itself for its whole life through a TRegistration
// member declared last, so it is destroyed first: the slot is empty before
// any of the window's datasets close, and nothing reads a half-destroyed
// window. An empty slot means the window is not open; readers test it and
// never dereference it blindly.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <cstddef>
#include <type_traits>

namespace belvane {

class TfrmCustomer;
class TfrmInvoice;
class TfrmItem;
class TfrmPayment;
class TfrmProduct;

enum class TWindowKind : std::size_t { Customer, Invoice, Item, Payment, Product };

// The slot of each registered window class.
template <class TWindow>
constexpr TWindowKind KindOf() {
  if constexpr (std::is_same_v<TWindow, TfrmCustomer>) return TWindowKind::Customer;
  else if constexpr (std::is_same_v<TWindow, TfrmInvoice>) return TWindowKind::Invoice;
  else if constexpr (std::is_same_v<TWindow, TfrmItem>) return TWindowKind::Item;
  else if constexpr (std::is_same_v<TWindow, TfrmPayment>) return TWindowKind::Payment;
  else if constexpr (std::is_same_v<TWindow, TfrmProduct>) return TWindowKind::Product;
  else static_assert(!std::is_same_v<TWindow, TWindow>, "not a registered window class");
}

class TWindowRegistry {
 public:
  TWindowRegistry() = default;
  TWindowRegistry(const TWindowRegistry&) = delete;
  TWindowRegistry& operator=(const TWindowRegistry&) = delete;

  // The open window of each kind, or nil.
  TfrmCustomer* Customer() const;
  TfrmInvoice* Invoice() const;
  TfrmItem* Item() const;
  TfrmPayment* Payment() const;
  TfrmProduct* Product() const;

 private:
  template <class TWindow>
  friend class TRegistration;

  // Raises std::logic_error when a live window of Kind is registered
  // already: two would leave readers guessing which one is meant.
  void Register(TWindowKind kind, QObject& window);
  // Empties the slot when it holds Window.
  void Unregister(TWindowKind kind, QObject& window);
  // The open window of TWindow's kind, or nil.
  template <class TWindow>
  TWindow* Open() const;

  std::array<QPointer<QObject>, 5> FSlots;
};

// A window's entry in the registry for as long as this member lives.
template <class TWindow>
class TRegistration {
 public:
  TRegistration(TWindowRegistry& registry, TWindow& window) : FRegistry(registry), FWindow(window) {
    FRegistry.Register(KindOf<TWindow>(), FWindow);
  }
  ~TRegistration() { FRegistry.Unregister(KindOf<TWindow>(), FWindow); }
  TRegistration(const TRegistration&) = delete;
  TRegistration& operator=(const TRegistration&) = delete;

 private:
  TWindowRegistry& FRegistry;
  QObject& FWindow;
};

}  // namespace belvane
