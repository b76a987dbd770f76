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

TfrmCustomer* TWindowRegistry::Customer() const {
  return qobject_cast<TfrmCustomer*>(FSlots[static_cast<std::size_t>(TWindowKind::Customer)].data());
}

TfrmInvoice* TWindowRegistry::Invoice() const {
  return qobject_cast<TfrmInvoice*>(FSlots[static_cast<std::size_t>(TWindowKind::Invoice)].data());
}

TfrmItem* TWindowRegistry::Item() const {
  return qobject_cast<TfrmItem*>(FSlots[static_cast<std::size_t>(TWindowKind::Item)].data());
}

TfrmPayment* TWindowRegistry::Payment() const {
  return qobject_cast<TfrmPayment*>(FSlots[static_cast<std::size_t>(TWindowKind::Payment)].data());
}

TfrmProduct* TWindowRegistry::Product() const {
  return qobject_cast<TfrmProduct*>(FSlots[static_cast<std::size_t>(TWindowKind::Product)].data());
}

void TWindowRegistry::Register(TWindowKind kind, QObject& window) {
  QPointer<QObject>& slot = FSlots[static_cast<std::size_t>(kind)];
  if (slot && slot.data() != &window)
    throw std::logic_error(std::string(KindName(kind)) + " is open already");
  slot = &window;
}

void TWindowRegistry::Unregister(TWindowKind kind, QObject& window) {
  QPointer<QObject>& slot = FSlots[static_cast<std::size_t>(kind)];
  if (slot.data() == &window) slot.clear();
}

}  // namespace belvane
