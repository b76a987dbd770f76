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

namespace belvane {

class TfrmCustomer;
class TfrmInvoice;
class TfrmItem;
class TfrmPayment;
class TfrmProduct;

enum class TWindowKind : std::size_t { Customer, Invoice, Item, Payment, Product };

// The slot of each registered window class.
template <class TWindow>
struct TWindowSlot;
template <>
struct TWindowSlot<TfrmCustomer> {
  static constexpr TWindowKind Kind = TWindowKind::Customer;
};
template <>
struct TWindowSlot<TfrmInvoice> {
  static constexpr TWindowKind Kind = TWindowKind::Invoice;
};
template <>
struct TWindowSlot<TfrmItem> {
  static constexpr TWindowKind Kind = TWindowKind::Item;
};
template <>
struct TWindowSlot<TfrmPayment> {
  static constexpr TWindowKind Kind = TWindowKind::Payment;
};
template <>
struct TWindowSlot<TfrmProduct> {
  static constexpr TWindowKind Kind = TWindowKind::Product;
};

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

  std::array<QPointer<QObject>, 5> FSlots;
};

// A window's entry in the registry for as long as this member lives.
template <class TWindow>
class TRegistration {
 public:
  TRegistration(TWindowRegistry& registry, TWindow& window) : FRegistry(registry), FWindow(window) {
    FRegistry.Register(TWindowSlot<TWindow>::Kind, FWindow);
  }
  ~TRegistration() { FRegistry.Unregister(TWindowSlot<TWindow>::Kind, FWindow); }
  TRegistration(const TRegistration&) = delete;
  TRegistration& operator=(const TRegistration&) = delete;

 private:
  TWindowRegistry& FRegistry;
  QObject& FWindow;
};

}  // namespace belvane
