// Small numeric helpers: sequence numbers, larger and smaller of two values,
// rounding up to a multiple, and byte counts of compressed index keys.
#pragma once

#include <cstdint>

#include "engine/base/Currency.h"

namespace tarn {

// N + 1; 2147483647 wraps to 1, never to a negative number.
std::int32_t NextSequenceNumber(std::int32_t n);
// -N: a record's BLOB field holds the negated handle of an open BLOB buffer.
std::int32_t NegateBlobReference(std::int32_t n);

inline std::int32_t IntegerMax(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
inline std::int32_t IntegerMin(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int64_t LargeIntMax(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
inline std::int64_t LargeIntMin(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
inline std::int16_t SmallIntMax(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
inline std::int16_t SmallIntMin(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
inline std::uint16_t WordMax(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
inline std::uint16_t WordMin(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
inline TCurrency CurrencyMax(TCurrency a, TCurrency b) { return a > b ? a : b; }
inline TCurrency CurrencyMin(TCurrency a, TCurrency b) { return a < b ? a : b; }
inline double FloatMax(double a, double b) { return a > b ? a : b; }
inline double FloatMin(double a, double b) { return a < b ? a : b; }
inline std::uint8_t ByteMax(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }

// N when it is a multiple of Step, else the next multiple above. A Step of 0
// or below, or a result beyond the 64-bit range, gives N unchanged.
std::int64_t RoundUpToMultiple(std::int64_t n, std::int64_t step);

// Equal leading bytes of A and B: at most Count and at most 254, so that the
// result fits the one-byte counts of compressed index keys.
std::uint8_t CommonPrefixLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count);
// Zero bytes going backwards from End (the last byte looked at): at most
// Count and at most 254.
std::uint8_t TrailingZeroCount(const std::uint8_t* end, std::uint32_t count);
void ZeroFillBytes(void* p, std::uint8_t count);

}  // namespace tarn
