/*
 * Checks the conversion between TCurrency, an integer counting ten-thousandths, and the packed
 * decimal record TStoredBCD. Byte 0 of a record is its digit count, byte 1 the sign bit 0x80 with
 * the number of decimals, and the digits follow two to a byte, high half first. CurrToStoredBCD
 * writes 32 digits, while StoredBCDToCurr also reads records of other lengths, built here by hand.
 * What cannot be converted raises EConvertError.
 */
#include "engine/base/Bcd.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "engine/base/ConvertError.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(Bcd, RecordLayoutIsByteExact) {
  TStoredBCD bcd;
  CurrToStoredBCD(2, bcd, -1234500);  // -123.45
  std::uint8_t expected[StoredBCDSize] = {};
  expected[0] = 32;
  expected[1] = 0x80 | 2;
  // 32 digits: 27 zeros, then 1 2 3 4 5 (30 integer digits, 2 decimals).
  expected[2 + 13] = 0x01;  // digits 26 and 27
  expected[2 + 14] = 0x23;
  expected[2 + 15] = 0x45;
  std::uint8_t stored[StoredBCDSize];
  bcd.StoreTo(stored);
  EXPECT_EQ(0, std::memcmp(stored, expected, StoredBCDSize));
  EXPECT_EQ(StoredBCDToCurr(bcd), -1234500);
}

TEST(Bcd, RoundTripsThroughCurrencyAtEveryScale) {
  // The two limits need 15 integer digits (922337203685477.5807), and the lowest has no positive
  // counterpart in 64 bits, so simply negating it would overflow.
  const TCurrency values[] = {0, 1, -1, 12345, 1234500, -987654321, std::numeric_limits<std::int64_t>::max(),
                              std::numeric_limits<std::int64_t>::min()};
  for (TCurrency value : values) {
    TStoredBCD bcd;
    CurrToStoredBCD(4, bcd, value);
    EXPECT_EQ(StoredBCDToCurr(bcd), value);
    CurrToStoredBCD(17, bcd, value);  // the widest scale that still holds 15 integer digits
    EXPECT_EQ(StoredBCDToCurr(bcd), value);
  }
}

TEST(Bcd, FewerDecimalsRoundHalvesAwayFromZero) {
  struct Case {
    int Decimals;
    TCurrency Value;
    TCurrency Stored;
  };
  // In ten-thousandths: 1.2346 becomes 1.23, the half 1.2350 becomes 1.24 and -1.2350 becomes
  // -1.24. At three decimals 9.9995 carries through its nines to 10.000.
  const Case cases[] = {{2, 12346, 12300}, {2, 12350, 12400}, {2, -12350, -12400}, {0, 15000, 20000},
                        {0, -14999, -10000}, {3, 99995, 100000}, {0, -4000, 0}};
  for (const Case& c : cases) {
    TStoredBCD bcd;
    CurrToStoredBCD(c.Decimals, bcd, c.Value);
    EXPECT_EQ(bcd.Places(), c.Decimals);
    EXPECT_EQ(StoredBCDToCurr(bcd), c.Stored) << c.Value;
  }
  TStoredBCD zero;
  CurrToStoredBCD(0, zero, -4000);
  EXPECT_FALSE(zero.Negative());  // -0.4 rounds to a plain zero
}

TEST(Bcd, ZeroPrecisionReadsAsZero) {
  TStoredBCD bcd;
  // As a second byte 0x99 means negative with 25 decimals; a digit count of zero must decide the
  // result before that is looked at.
  bcd.Bytes.fill(0x99);
  bcd.Bytes[0] = 0;
  EXPECT_EQ(StoredBCDToCurr(bcd), 0);
}

TEST(Bcd, ReadsShortRecordsAndRoundsLongFractions) {
  TStoredBCD bcd;
  bcd.Bytes[0] = 3;  // 1.23
  bcd.Bytes[1] = 2;
  bcd.Bytes[2] = 0x12;
  // With an odd digit count the low half of the last byte is padding.
  bcd.Bytes[3] = 0x30;
  EXPECT_EQ(StoredBCDToCurr(bcd), 12300);
  bcd.Bytes.fill(0);
  bcd.Bytes[0] = 6;  // -0.123456
  bcd.Bytes[1] = 0x80 | 6;
  bcd.Bytes[2] = 0x12;
  bcd.Bytes[3] = 0x34;
  bcd.Bytes[4] = 0x56;
  EXPECT_EQ(StoredBCDToCurr(bcd), -1235);
}

TEST(Bcd, MalformedRecordsRaiseInsteadOfReadingGarbage) {
  TStoredBCD bcd;
  bcd.Bytes[0] = 65;
  EXPECT_THROW(StoredBCDToCurr(bcd), EConvertError);
  bcd.Bytes[0] = 4;
  bcd.Bytes[1] = 5;  // more places than digits
  EXPECT_THROW(StoredBCDToCurr(bcd), EConvertError);
  // No decimals now, so that the bad digit is what gets refused.
  bcd.Bytes[1] = 0;
  bcd.Bytes[2] = 0xA0;  // not a decimal digit
  EXPECT_THROW(StoredBCDToCurr(bcd), EConvertError);
  TCurrency value = 5;
  EXPECT_FALSE(TryStoredBCDToCurr(bcd, value));
  // 20 integer digits: beyond the currency range.
  bcd.Bytes.fill(0x99);
  bcd.Bytes[0] = 20;
  bcd.Bytes[1] = 0;
  try {
    StoredBCDToCurr(bcd);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "BCD overflow");
  }
  // 64 digits, 63 of them decimals: 9.999... rounds up to 10.
  bcd.Bytes[0] = 64;
  bcd.Bytes[1] = 63;
  EXPECT_EQ(StoredBCDToCurr(bcd), 100000);
}

TEST(Bcd, WritingRefusesWhatThe32DigitsCannotHold) {
  TStoredBCD bcd;
  // The value is zero here, so only the scale can be the reason for refusing.
  EXPECT_THROW(CurrToStoredBCD(33, bcd, 0), EConvertError);
  EXPECT_THROW(CurrToStoredBCD(-1, bcd, 0), EConvertError);
  // 30 decimals leave two integer digits.
  CurrToStoredBCD(30, bcd, 990000);
  EXPECT_EQ(StoredBCDToCurr(bcd), 990000);
  EXPECT_THROW(CurrToStoredBCD(30, bcd, 1000000), EConvertError);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
