/*
 * Checks that numbers are stored with the low byte first and read back unchanged, whatever their
 * width or sign.
 */
#include "engine/base/LittleEndian.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(LittleEndian, WritesLowByteFirstAndReadsBack) {
  std::uint8_t b[8] = {};
  WriteU32LE(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(ReadU32LE(b), 0x11223344u);
  WriteI16LE(b, -2);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  EXPECT_EQ(ReadI16LE(b), -2);
  // The value is 0x8000000000000005, so both the lowest byte and the sign bit in the highest are
  // checked.
  WriteI64LE(b, INT64_MIN + 5);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b[7], 0x80);
  EXPECT_EQ(ReadI64LE(b), INT64_MIN + 5);
  WriteF64LE(b, 1.0);  // 0x3FF0000000000000
  EXPECT_EQ(b[6], 0xF0);
  EXPECT_EQ(b[7], 0x3F);
  EXPECT_EQ(ReadF64LE(b), 1.0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
