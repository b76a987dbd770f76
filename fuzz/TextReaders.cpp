// The canonical text readers and the date-mask readers on any text. Each
// answers with a value or the conversion error, and a value it reads is
// written back in the canonical form and read again unchanged.
//
// Input: the text, then optionally a NUL and a date or time mask, then a NUL
// and a second (time) mask.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTimeMasks.h"

namespace tarn {
namespace {

constexpr double kMSecsPerDay = 86400000.0;

// The time of a value in whole milliseconds, as the canonical text keeps it.
long long Milliseconds(TDateTime value) { return std::llround(value * kMSecsPerDay); }

template <typename TReader>
bool Reads(TReader reader) {
  try {
    reader();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

void Expect(bool holds) {
  if (!holds) std::abort();
}

void CanonicalRoundTrips(const std::string& text) {
  TDateTime date = 0;
  if (Reads([&] { date = SQLTextToDate(text); })) Expect(SQLTextToDate(DateToSQLText(date)) == date);
  Expect(IsValidSQLDateText(text) == Reads([&] { SQLTextToDate(text); }));

  TDateTime time = 0;
  if (Reads([&] { time = SQLTextToTime(text); })) {
    for (bool twentyFour : {true, false})
      Expect(Milliseconds(SQLTextToTime(TimeToSQLText(twentyFour, time))) == Milliseconds(time));
  }
  Expect(IsValidSQLTimeText(text) == Reads([&] { SQLTextToTime(text); }));

  TDateTime stamp = 0;
  if (Reads([&] { stamp = SQLTextToDateTime(text); })) {
    for (bool twentyFour : {true, false})
      Expect(Milliseconds(SQLTextToDateTime(DateTimeToSQLText(twentyFour, stamp))) == Milliseconds(stamp));
  }
  Expect(IsValidSQLDateTimeText(text) == Reads([&] { SQLTextToDateTime(text); }));

  bool boolean = false;
  if (Reads([&] { boolean = SQLTextToBoolean(text); })) Expect(SQLTextToBoolean(BooleanToSQLText(boolean)) == boolean);
  Expect(IsValidSQLBooleanText(text) == Reads([&] { SQLTextToBoolean(text); }));

  double number = 0;
  if (Reads([&] { number = SQLTextToFloat(text); }) && std::isfinite(number))
    Expect(SQLTextToFloat(FloatToSQLText(number)) == number);
  Expect(IsValidSQLFloatText(text) == Reads([&] { SQLTextToFloat(text); }));

  TCurrency money = 0;
  if (Reads([&] { money = SQLTextToCurr(text); })) Expect(SQLTextToCurr(CurrToSQLText(money)) == money);
  Expect(IsValidSQLCurrText(text) == Reads([&] { SQLTextToCurr(text); }));
}

void MaskReaders(const std::string& text, const std::string& mask, const std::string& timeMask) {
  Reads([&] { FormattedTextToDate(text, mask); });
  Reads([&] { FormattedTextToTime(text, mask); });
  Reads([&] { FormattedTextToDateTime(text, mask, timeMask); });
  IsValidDateText(text);
  IsValidTimeText(text);
  IsValidDateTimeText(text);
}

}  // namespace
}  // namespace tarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t maskAt = input.find('\0');
  const std::string text = input.substr(0, maskAt);
  std::string mask = "M/d/yyyy";
  std::string timeMask = "h:mm:ss AMPM";
  if (maskAt != std::string::npos) {
    const std::size_t timeAt = input.find('\0', maskAt + 1);
    mask = input.substr(maskAt + 1, timeAt == std::string::npos ? std::string::npos : timeAt - maskAt - 1);
    if (timeAt != std::string::npos) timeMask = input.substr(timeAt + 1);
  }
  tarn::CanonicalRoundTrips(text);
  tarn::MaskReaders(text, mask, timeMask);
  return 0;
}
