#include "app/shell/RecordId.h"

#include <cmath>

#include "engine/base/DateTime.h"

namespace belvane {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::int64_t kBase = 62;
constexpr std::int32_t kCounterLimit = 62 * 62;

// The day identifiers count from.
tarn::TDateTime Epoch() {
  tarn::TDateTime epoch = 0;
  tarn::TryEncodeDate(2000, 11, 1, epoch);
  return epoch;
}

}  // namespace

std::string EncodeBase62(std::int64_t value, int width) {
  std::int64_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= kBase;
  // Past 62^Width (after 2055 for the hour part) or below 0 (a clock set
  // before 2000-11-01) the digits would leave the alphabet; the remainder
  // keeps them in it and equals the plain subtraction up to 2 * 62^Width.
  value %= limit;
  if (value < 0) value += limit;
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kAlphabet[value % kBase];
    value /= kBase;
  }
  return text;
}

std::string TRecordIdGenerator::NewRecordID() {
  const tarn::TDateTime now = FClock.Now();
  int hour = 0, minute = 0, second = 0, msec = 0;
  tarn::DecodeTime(now, hour, minute, second, msec);
  if (FStarted) {
    ++FCounter;
  } else {
    FCounter = hour * 60 + minute;
    FStarted = true;
  }
  if (FCounter >= kCounterLimit) FCounter = 0;
  const auto days = static_cast<std::int64_t>(std::trunc(now) - Epoch());
  const std::int64_t dayPart = days * 24 + hour;
  const std::int64_t secondPart = minute * 60 + second;
  const std::int64_t subSecondPart = (msec / 10) * kCounterLimit / 2 + FCounter;
  return EncodeBase62(dayPart, 3) + EncodeBase62(secondPart, 2) + EncodeBase62(subSecondPart, 3);
}

}  // namespace belvane
