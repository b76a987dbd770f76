/*
 * Computes sequence steps, sign changes, multiples and byte counts without signed overflow; the
 * two counting functions share one cap.
 */
#include "engine/base/NumberHelpers.h"

#include <cstring>
#include <limits>

namespace tarn {

namespace {

constexpr std::uint32_t kMaxKeyCount = 254;

}  // namespace

std::int32_t NextSequenceNumber(std::int32_t n) {
  return n == std::numeric_limits<std::int32_t>::max() ? 1 : n + 1;
}

std::int32_t NegateBlobReference(std::int32_t n) {
  // Unsigned subtraction keeps the lowest 32-bit value defined: it comes back as itself.
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(n));
}

std::int64_t RoundUpToMultiple(std::int64_t n, std::int64_t step) {
  if (step <= 0) return n;
  const std::int64_t rest = n % step;
  if (rest == 0) return n;
  // The remainder takes the sign of N: -10 with step 4 has rest -2 and gives -8, while 10 has rest
  // 2 and gives 12.
  if (rest < 0) return n - rest;
  std::int64_t result = 0;
  if (__builtin_add_overflow(n, step - rest, &result)) return n;
  return result;
}

std::uint8_t CommonPrefixLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count) {
  const std::uint32_t limit = count < kMaxKeyCount ? count : kMaxKeyCount;
  std::uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<std::uint8_t>(n);
}

// Reads downwards from End, so Count must not exceed the bytes that lie there.
std::uint8_t TrailingZeroCount(const std::uint8_t* end, std::uint32_t count) {
  const std::uint32_t limit = count < kMaxKeyCount ? count : kMaxKeyCount;
  std::uint32_t n = 0;
  while (n < limit && *(end - n) == 0) ++n;
  return static_cast<std::uint8_t>(n);
}

void ZeroFillBytes(void* p, std::uint8_t count) {
  if (count > 0) std::memset(p, 0, count);
}

}  // namespace tarn
