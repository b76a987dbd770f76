// Reading and changing a product's stock by its identifier.
#include "app/records/StockChanges.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/support/RecordsFixture.h"
#include "engine/base/ConvertError.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using StockChangesTest = RecordsFixture;

TEST_F(StockChangesTest, TheStockIsFoundAndChangedByTheExactIdentifier) {
  EXPECT_EQ(OnHandOf(rows::kProductA1), 3);
  EXPECT_EQ(OnHandOf(rows::kProductBalm), 7);
  // Written in lower case, an identifier must find no product: the match is exact.
  EXPECT_EQ(OnHandOf("prd0000a"), std::nullopt);
  EXPECT_EQ(OnHandOf("NOSUCH01"), std::nullopt);

  // Taking 3 from a stock of 3 leaves 0, which is still allowed, and adding 2 to 7 gives 9.
  EXPECT_TRUE(AdjustOnHand(rows::kProductA1, -3));
  EXPECT_TRUE(AdjustOnHand(rows::kProductBalm, 2));
  // An unknown product answers false, and the count of six below shows that no row was added for
  // it.
  EXPECT_FALSE(AdjustOnHand("NOSUCH01", 5));
  EXPECT_EQ(Value("product", "ProductID", rows::kProductA1, "ProductOnHand"), "0");
  EXPECT_EQ(Value("product", "ProductID", rows::kProductBalm, "ProductOnHand"), "9");
  EXPECT_EQ(Count("product"), 6);

  const std::optional<TProductFacts> toner = FindProduct(rows::kProductB2);
  ASSERT_TRUE(toner);
  EXPECT_EQ(toner->Product, "Toner");
  EXPECT_EQ(toner->OnHand, 5);
  EXPECT_EQ(toner->Price, 100'000);
}

TEST_F(StockChangesTest, AStockBeyondTheFieldIsRefusedAndLeftAsItWas) {
  // The stock of 5 plus the largest 32-bit value exceeds what the integer field holds. The call
  // must throw without storing a wrapped or cut-off number.
  EXPECT_THROW(AdjustOnHand(rows::kProductB2, std::numeric_limits<std::int32_t>::max()), tarn::EConvertError);
  EXPECT_EQ(Value("product", "ProductID", rows::kProductB2, "ProductOnHand"), "5");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
