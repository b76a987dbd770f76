// Key images of numbers: big-endian bytes whose unsigned byte order is the
// numeric order, so index keys compare with a plain byte comparison.
#pragma once

#include <cstdint>

#include "engine/base/Currency.h"

namespace tarn {

// 4 bytes, top bit inverted.
void EncodeIntegerKey(std::int32_t value, std::uint8_t* dest);
// 2 bytes, top bit inverted.
void EncodeSmallIntKey(std::int16_t value, std::uint8_t* dest);
// 2 bytes as they are.
void EncodeWordKey(std::uint16_t value, std::uint8_t* dest);
// 8 bytes, top bit inverted (a currency value by its 64-bit integer).
void EncodeLargeIntKey(std::int64_t value, std::uint8_t* dest);
void EncodeCurrencyKey(TCurrency value, std::uint8_t* dest);
// Zero and above: the 8 bytes with the top bit set; below zero: all 8 bytes
// inverted. -0 encodes like +0.
void EncodeFloatKey(std::uint8_t* dest, double value);

}  // namespace tarn
