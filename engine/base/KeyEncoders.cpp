/*
 * Turns numbers into bytes that sort like the numbers: each encoder adjusts the sign bits, then
 * one helper writes the high byte first.
 */
#include "engine/base/KeyEncoders.h"

#include <cstring>

namespace tarn {

namespace {

void PutBigEndian(std::uint64_t bits, int count, std::uint8_t* dest) {
  for (int i = count - 1; i >= 0; --i) {
    dest[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

}  // namespace

void EncodeIntegerKey(std::int32_t value, std::uint8_t* dest) {
  // Inverting the top bit puts negatives below zero: -1 becomes 7F FF FF FF and 0 becomes 80 00 00
  // 00.
  PutBigEndian(static_cast<std::uint32_t>(value) ^ 0x80000000u, 4, dest);
}

void EncodeSmallIntKey(std::int16_t value, std::uint8_t* dest) {
  PutBigEndian(static_cast<std::uint16_t>(value) ^ 0x8000u, 2, dest);
}

void EncodeWordKey(std::uint16_t value, std::uint8_t* dest) { PutBigEndian(value, 2, dest); }

void EncodeLargeIntKey(std::int64_t value, std::uint8_t* dest) {
  PutBigEndian(static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull, 8, dest);
}

void EncodeCurrencyKey(TCurrency value, std::uint8_t* dest) { EncodeLargeIntKey(value, dest); }

void EncodeFloatKey(std::uint8_t* dest, double value) {
  if (value == 0) value = 0.0;  // -0 keys like +0
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Negative doubles have larger bits the further they lie below zero, so inverting them all
  // reverses that order.
  if (value >= 0)
    bits |= 0x8000000000000000ull;
  else
    bits = ~bits;
  PutBigEndian(bits, 8, dest);
}

}  // namespace tarn
