/*
 * Keeps one weak pointer per window kind: registering fills the slot, the getters read it back as
 * the window's own class, and unregistering empties it. The enumerator's value is the index into
 * the array.
 */
#include "app/records/WindowRegistry.h"

#include <stdexcept>
#include <string>

#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmItem.h"
#include "app/records/frmPayment.h"
#include "app/records/frmProduct.h"

namespace belvane {
namespace {

// The window's name with its article, as a sentence starts with it.
const char* KindName(TWindowKind kind) {
  switch (kind) {
    case TWindowKind::Customer: return "A customer window";
    case TWindowKind::Invoice: return "An invoice window";
    case TWindowKind::Item: return "An item dialog";
    case TWindowKind::Payment: return "A payment dialog";
    case TWindowKind::Product: return "A products window";
  }
  return "A window";
}

}  // namespace

template <class TWindow>
TWindow* TWindowRegistry::Open() const {
  // A QPointer turns null by itself once its object is destroyed, and qobject_cast passes null
  // through, so an empty slot reads as nil.
  return qobject_cast<TWindow*>(FSlots[static_cast<std::size_t>(KindOf<TWindow>())].data());
}

TfrmCustomer* TWindowRegistry::Customer() const { return Open<TfrmCustomer>(); }
TfrmInvoice* TWindowRegistry::Invoice() const { return Open<TfrmInvoice>(); }
TfrmItem* TWindowRegistry::Item() const { return Open<TfrmItem>(); }
TfrmPayment* TWindowRegistry::Payment() const { return Open<TfrmPayment>(); }
TfrmProduct* TWindowRegistry::Product() const { return Open<TfrmProduct>(); }

void TWindowRegistry::Register(TWindowKind kind, QObject& window) {
  QPointer<QObject>& slot = FSlots[static_cast<std::size_t>(kind)];
  // Registering the same window again passes; a different live one throws.
  if (slot && slot.data() != &window)
    throw std::logic_error(std::string(KindName(kind)) + " is open already");
  slot = &window;
}

void TWindowRegistry::Unregister(TWindowKind kind, QObject& window) {
  QPointer<QObject>& slot = FSlots[static_cast<std::size_t>(kind)];
  // A window that does not hold the slot leaves the registered one in place.
  if (slot.data() == &window) slot.clear();
}

}  // namespace belvane
