/*
 * Checks that the key bytes built for a field sort under memcmp as the field's values do. Helpers
 * make a descriptor, lay a value out in its stored form and pass both to BuildFieldKey. The order
 * tests compare all pairs of a value list through ExpectKeysSortLikeValues, while the others pin
 * exact bytes, buffer limits or the error raised. A key is one null flag byte, written by the
 * caller, followed by the bytes BuildFieldKey writes, so a NULL sorts below any value. The random
 * lists use fixed seeds, which keeps the sequence of generator draws the same from run to run.
 */
#include "engine/storage/FieldKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/Bcd.h"
#include "engine/base/EngineError.h"
#include "engine/storage/DataTypes.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Type, subtype and declared size are set before the two derived settings are computed from them.
// The name matters too: KeyError expects a raised error to carry "Amount".
TFieldDescriptor Field(TEngineDataType type, TEngineSubType subType = st::None, std::uint16_t size = 0) {
  TFieldDescriptor f;
  f.FieldName = "Amount";
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  SetFieldPhysicalSize(f);
  SetFieldPhysicalScale(f);
  return f;
}

// The key of one field as an index holds it: the null flag (0 for NULL, 1 for
// a value) and the key bytes, zeros for NULL.
std::vector<std::uint8_t> KeyOf(const TFieldDescriptor& f, const std::vector<std::uint8_t>* value,
                                TLocaleId locale = 0, bool caseInsensitive = false) {
  // The zero fill is already the complete key of a NULL, so the null case needs no further step.
  std::vector<std::uint8_t> key(1 + GetFieldKeySize(f), 0);
  if (value != nullptr) {
    key[0] = 1;
    // The pointer passed is the start of the key, not the byte after the flag; BuildFieldKey skips
    // the flag itself.
    BuildFieldKey(f, value->data(), key.data(), locale, caseInsensitive);
  }
  return key;
}

// Drops the flag so that a test can state the value bytes alone. The value is never NULL here.
std::vector<std::uint8_t> KeyBytes(const TFieldDescriptor& f, const std::vector<std::uint8_t>& value) {
  std::vector<std::uint8_t> key = KeyOf(f, &value);
  return std::vector<std::uint8_t>(key.begin() + 1, key.end());
}

// Copies the value in the machine's own byte order, the form in which the tests hand numbers to
// BuildFieldKey.
template <typename T>
std::vector<std::uint8_t> Stored(T v) {
  std::vector<std::uint8_t> bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

// memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before being
// compared with the expected order.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Every pair of values (NULL first) must compare bytewise by key exactly as the
// values compare.
template <typename T>
void ExpectKeysSortLikeValues(const TFieldDescriptor& f, const std::vector<std::optional<T>>& values,
                              const std::function<std::vector<std::uint8_t>(T)>& store) {
  std::vector<std::vector<std::uint8_t>> keys;
  for (const std::optional<T>& v : values) {
    if (v) {
      std::vector<std::uint8_t> stored = store(*v);
      keys.push_back(KeyOf(f, &stored));
    } else {
      keys.push_back(KeyOf(f, nullptr));
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The inner loop starts at 0, not at i + 1, so each pair is checked in both directions and
    // each value against itself. Repeated values in a list must therefore give identical keys.
    for (std::size_t j = 0; j < values.size(); ++j) {
      int expected;
      // With at least one NULL the presence flags decide: NULL against a value is 0 - 1 = -1, and
      // two NULLs are equal.
      if (!values[i] || !values[j])
        expected = Sign(int(values[i].has_value()) - int(values[j].has_value()));
      else
        expected = *values[i] < *values[j] ? -1 : (*values[j] < *values[i] ? 1 : 0);
      // One descriptor makes the whole list, so the keys are equally long and the size of either
      // serves. The flag takes part in the comparison.
      const int got = Sign(std::memcmp(keys[i].data(), keys[j].data(), keys[i].size()));
      ASSERT_EQ(got, expected) << "type " << int(f.DataType) << " values #" << i << " and #" << j;
    }
  }
}

// Starts with NULL and the edges of the type, where a wrong sign or byte order shows first, then
// adds two random values per round. A count of 60 adds 120 values.
template <typename T>
std::vector<std::optional<T>> RandomIntegers(std::mt19937_64& random, int count) {
  std::vector<std::optional<T>> values = {std::nullopt,
                                          std::numeric_limits<T>::min(),
                                          std::numeric_limits<T>::max(),
                                          T(0),
                                          T(1),
                                          static_cast<T>(std::numeric_limits<T>::min() + 1),
                                          static_cast<T>(std::numeric_limits<T>::max() - 1)};
  // In an unsigned type -1 would only repeat the maximum, so it is added for signed types alone.
  if constexpr (std::is_signed_v<T>) values.push_back(T(-1));
  std::uniform_int_distribution<T> any(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  // Small values differ mainly in their low bytes, which full-range draws seldom test alone. In a
  // 16-bit unsigned type the negative ones wrap to the top: -300 becomes 65236.
  std::uniform_int_distribution<int> small(-300, 300);
  for (int i = 0; i < count; ++i) {
    values.push_back(any(random));
    values.push_back(static_cast<T>(small(random)));
  }
  return values;
}

TEST(FieldKey, IntegerKeysSortBytewiseAsTheValues) {
  std::mt19937_64 random(20261212);
  ExpectKeysSortLikeValues<std::int16_t>(Field(dt::SmallInt), RandomIntegers<std::int16_t>(random, 60),
                                         Stored<std::int16_t>);
  ExpectKeysSortLikeValues<std::uint16_t>(Field(dt::Word), RandomIntegers<std::uint16_t>(random, 60),
                                          Stored<std::uint16_t>);
  for (TEngineDataType type : {dt::Integer, dt::Date, dt::Time})
    ExpectKeysSortLikeValues<std::int32_t>(Field(type), RandomIntegers<std::int32_t>(random, 60), Stored<std::int32_t>);
  ExpectKeysSortLikeValues<std::int64_t>(Field(dt::LargeInt), RandomIntegers<std::int64_t>(random, 60),
                                         Stored<std::int64_t>);
  // Booleans are stored as 16-bit words, and only the two values 0 and 1 are tried.
  ExpectKeysSortLikeValues<std::uint16_t>(Field(dt::Boolean), {std::nullopt, 0, 1}, Stored<std::uint16_t>);
}

TEST(FieldKey, FloatKeysSortBytewiseAsTheValues) {
  std::mt19937_64 random(7);
  // The list need not be in order, since each pair is compared by value. -0.0 and 0.0 are equal
  // under <, so they must yield the same key although their stored bits differ.
  std::vector<std::optional<double>> values = {std::nullopt,
                                               -std::numeric_limits<double>::infinity(),
                                               std::numeric_limits<double>::lowest(),
                                               -1.0,
                                               -2.0,
                                               -std::numeric_limits<double>::denorm_min(),
                                               -0.0,
                                               0.0,
                                               std::numeric_limits<double>::denorm_min(),
                                               std::numeric_limits<double>::min(),
                                               1.0,
                                               std::numeric_limits<double>::max(),
                                               std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-1000, 1000);
  // Scaling by powers of two from -1000 to 1000 spreads the magnitudes over nearly the whole
  // exponent range; a plain uniform draw would stay close to 1. The results stay below 2^1000, so
  // none overflows.
  for (int i = 0; i < 80; ++i) values.push_back(std::ldexp(unit(random), exponent(random)));
  for (int i = 0; i < 40; ++i) values.push_back(std::round(unit(random) * 1000) / 4);  // with repeats
  for (TEngineDataType type : {dt::Float, dt::Timestamp})
    ExpectKeysSortLikeValues<double>(Field(type), values, Stored<double>);
}

TEST(FieldKey, KeyBytesOfIntegerAndFloatValues) {
  struct Case {
    TEngineDataType type;
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> key;
  };
  // Keys hold the high byte first. Signed integers have the sign bit flipped: -1 is FFFFFFFF and
  // becomes 7FFFFFFF, just below the 80000000 of 0. Words and booleans keep their bits. A positive
  // double flips its sign bit, 3FF0... to BFF0..., while a negative one flips all its bits,
  // BFF0... to 400FFF..., so that larger magnitudes sort lower. -0.0 takes the key of 0.0.
  const Case cases[] = {
      {dt::Integer, Stored<std::int32_t>(-1), {0x7F, 0xFF, 0xFF, 0xFF}},
      {dt::Integer, Stored<std::int32_t>(0), {0x80, 0x00, 0x00, 0x00}},
      {dt::Integer, Stored<std::int32_t>(1), {0x80, 0x00, 0x00, 0x01}},
      {dt::Word, Stored<std::uint16_t>(0x8001), {0x80, 0x01}},
      {dt::SmallInt, Stored<std::int16_t>(-32767), {0x00, 0x01}},
      {dt::Boolean, Stored<std::uint16_t>(1), {0x00, 0x01}},
      {dt::LargeInt, Stored<std::int64_t>(-2), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {dt::Float, Stored<double>(1.0), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {dt::Float, Stored<double>(-1.0), {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {dt::Float, Stored<double>(0.0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {dt::Timestamp, Stored<double>(-0.0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyBytes(Field(c.type), c.value), c.key) << "type " << int(c.type);
}

TEST(FieldKey, KeyWritesOnlyPastTheNullFlag) {
  TFieldDescriptor f = Field(dt::Integer);
  std::vector<std::uint8_t> value = Stored<std::int32_t>(5);
  // Seven bytes hold the flag, the four key bytes and two guard bytes. The filler must survive at
  // both ends, because the flag is the caller's to set and the bytes behind belong to whatever
  // follows.
  std::vector<std::uint8_t> key(7, 0xCC);
  BuildFieldKey(f, value.data(), key.data(), 0, false);
  EXPECT_EQ(key, (std::vector<std::uint8_t>{0xCC, 0x80, 0x00, 0x00, 0x05, 0xCC, 0xCC}));
}

TEST(FieldKey, OtherTypesCopyTheirStoredBytes) {
  TFieldDescriptor f = Field(dt::Bytes, st::None, 5);
  std::vector<std::uint8_t> value = {9, 0, 250, 3, 7};
  // Comparing whole vectors also checks that the key is exactly as long as the stored value. No
  // byte is swapped, and the zero at index 1 does not end the value.
  EXPECT_EQ(KeyBytes(f, value), value);
  f = Field(dt::Blob);
  value = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(KeyBytes(f, value), value);
}

// Pads with zeros and cuts text longer than size. Callers pass the declared size plus one, which
// leaves room for the terminating zero.
std::vector<std::uint8_t> StoredText(const std::string& text, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), size));
  return bytes;
}

TEST(FieldKey, StringKeysCopyTheTextAndUpperCaseWhenCaseInsensitive) {
  TFieldDescriptor f = Field(dt::String, st::None, 8);
  std::vector<std::uint8_t> value = StoredText("Smith", 9);
  // If this byte reached the key, two records holding the same text could get different keys.
  value[7] = 'x';  // bytes after the terminating zero are not part of the text
  std::vector<std::uint8_t> key = KeyOf(f, &value);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 1, key.end()), StoredText("Smith", 9));

  key = KeyOf(f, &value, 0, true);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 1, key.end()), StoredText("SMITH", 9));
  // Locale 0 upper-cases Windows-1252 letters by its fixed table.
  value = StoredText("\xE9t\xE9", 9);
  key = KeyOf(f, &value, 0, true);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 1, key.end()), StoredText("\xC9T\xC9", 9));
}

TEST(FieldKey, StringWithoutTerminatorStaysWithinItsKey) {
  TFieldDescriptor f = Field(dt::String, st::None, 4);
  std::vector<std::uint8_t> value = {'a', 'b', 'c', 'd', 'e'};  // no zero within the stored size
  // The stored size is 5, so the buffer is 1 + 5 + 1 bytes, the last a guard. The fifth character
  // gives way to the key's closing zero.
  std::vector<std::uint8_t> key(1 + GetFieldKeySize(f) + 1, 0xCC);
  BuildFieldKey(f, value.data(), key.data(), 0, true);
  EXPECT_EQ(key, (std::vector<std::uint8_t>{0xCC, 'A', 'B', 'C', 'D', 0, 0xCC}));
}

// UTF-16LE units of a text given as code units, ended by a zero unit and
// followed by bytes that are not part of it.
std::vector<std::uint8_t> WideUnits(std::initializer_list<std::uint16_t> units, std::size_t size) {
  // The 0x77 filler makes copied leftovers visible in a key. The units must fit in size, as the
  // loop does not check.
  std::vector<std::uint8_t> bytes(size, 0x77);
  std::size_t i = 0;
  for (std::uint16_t u : units) {
    bytes[i++] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[i++] = static_cast<std::uint8_t>(u >> 8);
  }
  // The zero unit is written only if two bytes remain. Three units in 9 bytes end at 6 and get
  // one; four end at 8 and do not.
  if (i + 1 < size) bytes[i] = bytes[i + 1] = 0;
  return bytes;
}

TEST(FieldKey, WideStringKeysCopyUnitsUpToTheFirstZeroUnit) {
  // Four units stored in 9 bytes. Units whose high or low byte is zero are
  // text all the same; only a zero unit ends it.
  TFieldDescriptor f = Field(dt::String, st::WideString, 4);
  ASSERT_EQ(GetFieldKeySize(f), 9u);
  // Bytes 6 and 7 hold the zero unit and byte 8 keeps its filler, which must come out as zero in
  // the key.
  std::vector<std::uint8_t> value = WideUnits({'A', 0x0101, 0x4E2D}, 9);
  EXPECT_EQ(KeyBytes(f, value), (std::vector<std::uint8_t>{'A', 0, 0x01, 0x01, 0x2D, 0x4E, 0, 0, 0}));
  // Case-insensitive keys upper-case unit by unit: a with macron (U+0101)
  // becomes U+0100, whose low byte is zero.
  std::vector<std::uint8_t> key = KeyOf(f, &value, 0, true);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 1, key.end()),
            (std::vector<std::uint8_t>{'A', 0, 0x00, 0x01, 0x2D, 0x4E, 0, 0, 0}));
  // A full text has no zero unit; the key keeps four units and ends in zero.
  value = WideUnits({'w', 'x', 'y', 'z'}, 9);
  value[8] = 0x55;
  key = KeyOf(f, &value, 0, true);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 1, key.end()),
            (std::vector<std::uint8_t>{'W', 0, 'X', 0, 'Y', 0, 'Z', 0, 0}));
}

TEST(FieldKey, CaseSensitiveStringKeysSortBytewiseAsTheTexts) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<int> length(0, 12);
  // Zero is left out because it would end the text early and the key would no longer match the
  // whole string.
  std::uniform_int_distribution<int> byte(1, 255);
  // The empty text and NULL have the same zero key bytes, so only the flag separates them. "a"
  // sorts below "a\x01" because its padding zero is less than 1.
  std::vector<std::optional<std::string>> values = {std::nullopt, std::string(), std::string(12, '\xFF'), "a", "a\x01"};
  for (int i = 0; i < 100; ++i) {
    std::string s(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : s) c = static_cast<char>(byte(random));
    values.push_back(s);
  }
  // std::string compares by unsigned bytes, as the key must.
  TFieldDescriptor f = Field(dt::String, st::None, 12);
  ExpectKeysSortLikeValues<std::string>(f, values, [](std::string s) { return StoredText(s, 13); });
}

std::vector<std::uint8_t> StoredBcd(const TStoredBCD& bcd) {
  std::vector<std::uint8_t> bytes(StoredBCDSize);
  bcd.StoreTo(bytes.data());
  return bytes;
}

// A record with the given digits (most significant first) and places.
TStoredBCD Bcd(const std::string& digits, std::uint8_t places, bool negative = false) {
  TStoredBCD bcd;
  // The first byte is the digit count; the second has the sign in its top bit and the places below
  // it. "1200000" with 5 places gives 7 and 5, the amount 12.00000.
  bcd.Bytes[0] = static_cast<std::uint8_t>(digits.size());
  bcd.Bytes[1] = static_cast<std::uint8_t>((negative ? 0x80 : 0) | places);
  for (std::size_t i = 0; i < digits.size(); ++i) bcd.SetDigit(i, static_cast<std::uint8_t>(digits[i] - '0'));
  return bcd;
}

TEST(FieldKey, BcdKeysSortBytewiseAsTheAmounts) {
  std::mt19937_64 random(1234);
  // Amounts are whole ten-thousandths, so 10000 is 1.0000 and 1 is the smallest step.
  std::vector<std::optional<TCurrency>> values = {std::nullopt, CurrencyMinValue, CurrencyMaxValue, 0, 1, -1,
                                                  10000, -10000};
  std::uniform_int_distribution<TCurrency> any(CurrencyMinValue, CurrencyMaxValue);
  std::uniform_int_distribution<TCurrency> small(-50000, 50000);
  for (int i = 0; i < 60; ++i) {
    values.push_back(any(random));
    values.push_back(small(random));
  }
  TFieldDescriptor f = Field(dt::BCD);
  f.Scale = f.PhysicalScale = 4;
  ExpectKeysSortLikeValues<TCurrency>(f, values, [](TCurrency c) {
    TStoredBCD bcd;
    CurrToStoredBCD(4, bcd, c);
    return StoredBcd(bcd);
  });
  // The same amount keys alike whatever the record's number of places.
  EXPECT_EQ(KeyBytes(f, StoredBcd(Bcd("12", 0))), KeyBytes(f, StoredBcd(Bcd("1200000", 5))));
  // The key is the amount in ten-thousandths as a 64-bit integer, sign bit flipped and high byte
  // first: 120000 is 0x1D4C0.
  EXPECT_EQ(KeyBytes(f, StoredBcd(Bcd("12", 0))),
            (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0x01, 0xD4, 0xC0}));  // 120,000 ten-thousandths
  // A record of precision 0 counts as 0, as does a negative zero.
  TStoredBCD empty;
  EXPECT_EQ(KeyBytes(f, StoredBcd(empty)), (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(KeyBytes(f, StoredBcd(Bcd("000", 1, true))), (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
}

// Returns the code of the error raised, or 0 if the key was built. The field name is checked on
// the way, so each refusal in the test below also proves that the error names its field.
TEngineErrorCode KeyError(const TFieldDescriptor& f, const TStoredBCD& bcd) {
  std::vector<std::uint8_t> value = StoredBcd(bcd);
  std::vector<std::uint8_t> key(9, 0);
  try {
    BuildFieldKey(f, value.data(), key.data(), 0, false);
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorFieldName, "Amount");
    return static_cast<TEngineErrorCode>(e.ErrorCode);
  }
  return 0;
}

TEST(FieldKey, BcdValueTheKeyCannotHoldExactlyRaises) {
  TFieldDescriptor f = Field(dt::BCD);
  // Six declared decimals are more than the four a key keeps, so a value can suit the field and
  // still not its key.
  f.Scale = f.PhysicalScale = 6;
  // Beyond the currency range either way.
  EXPECT_EQ(KeyError(f, Bcd("1000000000000000", 0)), err::AboveMaximum);
  // 10^15 exceeds the currency limit of about 9.22 * 10^14, and the sign decides which of the two
  // range errors is raised.
  EXPECT_EQ(KeyError(f, Bcd("1000000000000000", 0, true)), err::BelowMinimum);
  // 1.23451 and 1.23452 would share one key.
  EXPECT_EQ(KeyError(f, Bcd("123451", 5)), err::InvalidFieldDefinition);
  // 1.000001 has its nonzero digit in the sixth decimal, which the key would lose.
  EXPECT_EQ(KeyError(f, Bcd("1000001", 6)), err::InvalidFieldDefinition);
  // A malformed record is refused, not keyed.
  TStoredBCD bad = Bcd("12", 1);
  bad.SetDigit(1, 0xC);
  EXPECT_EQ(KeyError(f, bad), err::DataBuffersCorrupt);
  // Two digits cannot have three decimal places, so the record contradicts itself.
  EXPECT_EQ(KeyError(f, Bcd("12", 3)), err::DataBuffersCorrupt);
  // Zeros past the fourth decimal and the extremes of the range are fine.
  EXPECT_EQ(KeyError(f, Bcd("1234500", 6)), 0);
  EXPECT_EQ(KeyError(f, Bcd("9223372036854775807", 4)), 0);
  // The negative range reaches one ten-thousandth further than the positive one, so the same
  // digits pass here and fail without the sign on the next line.
  EXPECT_EQ(KeyError(f, Bcd("9223372036854775808", 4, true)), 0);
  EXPECT_EQ(KeyError(f, Bcd("9223372036854775808", 4)), err::AboveMaximum);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
