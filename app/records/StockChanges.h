// Reading and changing a product's stock on hand by its identifier, on a
// private product table made for the one step. The item dialog uses them
// when it posts a line; the invoice window when it deletes one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/Currency.h"

namespace belvane {

// What the item dialog needs to know of one product.
struct TProductFacts {
  std::string Product;
  // A null stock reads as 0.
  std::int64_t OnHand = 0;
  // Nothing when the product has no price.
  std::optional<tarn::TCurrency> Price;
};

// The product whose ProductID is exactly ProductID; nothing when there is
// none (never stored, or deleted meanwhile).
std::optional<TProductFacts> FindProduct(const std::string& productId);
// Its ProductOnHand; nothing when there is no such product.
std::optional<std::int64_t> OnHandOf(const std::string& productId);

// Adds Delta to the product's ProductOnHand and posts it. False, with
// nothing changed, when there is no such product. Raises the conversion
// error when the stock would leave the field's range.
bool AdjustOnHand(const std::string& productId, std::int64_t delta);

}  // namespace belvane
