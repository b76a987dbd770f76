/*
 * Checks small integer helpers, the encoders that turn numbers into sortable key bytes, and the
 * character class tests. Most checks sit at the edges of a type's range, where plain arithmetic
 * would overflow. The encoder tests compare byte vectors, whose lexicographic order must match the
 * numeric order of the encoded values.
 */
#include "engine/base/NumberHelpers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/CharClasses.h"
#include "engine/base/KeyEncoders.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(NumberHelpers, SequenceNumbersWrapToOne) {
  EXPECT_EQ(NextSequenceNumber(2147483647), 1);
  EXPECT_EQ(NextSequenceNumber(0), 1);
  EXPECT_EQ(NextSequenceNumber(41), 42);
  EXPECT_EQ(NegateBlobReference(7), -7);
  // The smallest 32-bit value has no positive counterpart, so it comes back unchanged.
  EXPECT_EQ(NegateBlobReference(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
}

TEST(NumberHelpers, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(13, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
  // Rounding goes towards positive infinity, so -5 becomes 0 and not -8.
  EXPECT_EQ(RoundUpToMultiple(-5, 8), 0);
  EXPECT_EQ(RoundUpToMultiple(13, 0), 13);
  // The next multiple of 8 would be 2^63, which does not fit, so the input is returned as it is. A
  // multiple of 0 likewise returns the input.
  EXPECT_EQ(RoundUpToMultiple(std::numeric_limits<std::int64_t>::max(), 8), std::numeric_limits<std::int64_t>::max());
}

TEST(NumberHelpers, KeyByteCountsStopAt254) {
  std::vector<std::uint8_t> a(300, 7), b(300, 7);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 10), 10);
  b[3] = 8;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 3);
  std::vector<std::uint8_t> z(300, 0);
  z[0] = 1;
  // The pointer names the last byte and the count runs backwards. There are 299 zeros here, but
  // the result stops at 254.
  EXPECT_EQ(TrailingZeroCount(&z.back(), 299), 254);
  EXPECT_EQ(TrailingZeroCount(&z[5], 10), 5);  // stops at the 1 in byte 0
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  ZeroFillBytes(buffer + 1, 2);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(buffer[3], 4);
}

TEST(NumberHelpers, LargerAndSmaller) {
  EXPECT_EQ(IntegerMax(-3, 2), 2);
  EXPECT_EQ(LargeIntMin(-3, 2), -3);
  EXPECT_EQ(WordMax(65535, 1), 65535);
  EXPECT_EQ(SmallIntMin(-32768, 5), -32768);
  EXPECT_EQ(FloatMax(1.5, -2), 1.5);
  EXPECT_EQ(CurrencyMin(10000, 5), 5);
  EXPECT_EQ(ByteMax(200, 100), 200);
}

std::vector<std::uint8_t> FloatKey(double v) {
  std::vector<std::uint8_t> key(8);
  EncodeFloatKey(key.data(), v);
  return key;
}

TEST(KeyEncoders, BytesFollowTheNumericOrder) {
  std::uint8_t key[8];
  EncodeIntegerKey(1, key);
  // The sign bit is flipped and the high byte comes first, so 1 becomes 80 00 00 01 and sorts
  // after -1, which becomes 7F FF FF FF.
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 4), (std::vector<std::uint8_t>{0x80, 0, 0, 1}));
  EncodeIntegerKey(-1, key);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 4), (std::vector<std::uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  EncodeSmallIntKey(-32767, key);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 2), (std::vector<std::uint8_t>{0x00, 0x01}));
  EncodeWordKey(0x8001, key);
  // An unsigned word needs no flip: 0x8001 is stored as it is, high byte first.
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 2), (std::vector<std::uint8_t>{0x80, 0x01}));
  EncodeLargeIntKey(std::numeric_limits<std::int64_t>::min(), key);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), (std::vector<std::uint8_t>(8, 0)));
  EncodeCurrencyKey(10000, key);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0x27, 0x10}));

  EXPECT_LT(FloatKey(-2.0), FloatKey(-1.0));
  EXPECT_LT(FloatKey(-1.0), FloatKey(0.0));
  EXPECT_LT(FloatKey(0.0), FloatKey(1.0));
  EXPECT_LT(FloatKey(1.0), FloatKey(1e300));
  // The two zeros differ in their sign bit but compare equal as numbers, so they must share one
  // key.
  EXPECT_EQ(FloatKey(-0.0), FloatKey(0.0));
  // 1.0 is 3F F0 followed by zeros in IEEE 754; flipping the sign bit gives BF F0.
  EXPECT_EQ(FloatKey(1.0), (std::vector<std::uint8_t>{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(CharClasses, NamesAndWordSeparators) {
  EXPECT_TRUE(IsNameStartChar('_'));
  EXPECT_TRUE(IsNameStartChar('\x80'));
  EXPECT_TRUE(IsNameStartChar('\xFE'));
  EXPECT_FALSE(IsNameStartChar('\xFF'));
  EXPECT_FALSE(IsNameStartChar('1'));
  EXPECT_TRUE(IsNameChar('1'));
  EXPECT_TRUE(IsExtraNameChar('@'));
  EXPECT_FALSE(IsExtraNameChar('#'));
  int separators = 0;
  for (int c = 0; c < 256; ++c) separators += IsWordSeparatorChar(static_cast<char>(c));
  EXPECT_EQ(separators, 13);
  EXPECT_TRUE(IsWordSeparatorChar('`'));
  EXPECT_TRUE(IsWordSeparatorChar('\\'));
  EXPECT_EQ(CompareCharsByLocale(0, 'a', 'b'), -1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
