/*
 * Looks up one product by identifier and reads or changes its stock. Each call opens its own
 * product table and frees it on return, so no window's current row moves and the results are
 * copies.
 */
#include "app/records/StockChanges.h"

#include <limits>

#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

constexpr const char* kOnHand = "ProductOnHand";

std::int64_t StoredOnHand(const dataset::TField& field) {
  // Lets a product whose stock was never filled in take part in the sums as 0.
  return field.GetIsNull() ? 0 : field.GetAsLargeInt();
}

}  // namespace

std::optional<TProductFacts> FindProduct(const std::string& productId) {
  auto products = PrivateTable("product");
  if (!LocateId(*products, "ProductID", productId)) return std::nullopt;
  TProductFacts facts;
  facts.Product = products->FieldByName("Product")->GetAsString();
  facts.OnHand = StoredOnHand(*products->FieldByName(kOnHand));
  facts.Price = OptionalMoneyFromField(*products->FieldByName("ProductPrice"));
  return facts;
}

std::optional<std::int64_t> OnHandOf(const std::string& productId) {
  const std::optional<TProductFacts> facts = FindProduct(productId);
  if (!facts) return std::nullopt;
  return facts->OnHand;
}

bool AdjustOnHand(const std::string& productId, std::int64_t delta) {
  auto products = PrivateTable("product");
  if (!LocateId(*products, "ProductID", productId)) return false;
  dataset::TField& onHand = *products->FieldByName(kOnHand);
  // Summed in 64 bits so the check below sees the true value: 2147483647 plus 1 gives 2147483648
  // and raises. A negative stock within range is stored; refusing one is left to PlanStock.
  const std::int64_t stock = StoredOnHand(onHand) + delta;
  // The field holds 32 bits; a stock beyond them must not wrap silently.
  if (stock < std::numeric_limits<std::int32_t>::min() || stock > std::numeric_limits<std::int32_t>::max())
    tarn::RaiseConvertError("Stock on hand out of range");
  // Editing starts only after the range check, so a refused value leaves no edit pending.
  products->Edit();
  onHand.SetAsInteger(static_cast<std::int32_t>(stock));
  products->Post();
  return true;
}

}  // namespace belvane
