// Random and hostile input to every text reader: each answers with a value,
// false or the conversion error, never anything else.
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/Bcd.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/LikeMatcher.h"
#include "engine/base/NumberText.h"
#include "engine/base/ValueConversions.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// The length is drawn from 0 to 24 inclusive, so empty text occurs too. The alphabet holds digits,
// separators, mask and wildcard characters and three bytes above 0x7F, but no NUL, so c_str()
// gives the readers the whole text.
std::string RandomText(std::mt19937& random) {
  static const std::string kAlphabet = "0123456789-:. /%_\\*aApPmMeE+,;x\x80\xE9\xFF";
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  for (int n = length(random); n > 0; --n) text += kAlphabet[pick(random)];
  return text;
}

// Whatever the reader returns is dropped: a normal return and EConvertError both pass. Any other
// exception is recorded as a failure that prints the text, and the caller's loop goes on with the
// next input.
template <typename Reader>
void ExpectValueOrConvertError(Reader reader, const std::string& text) {
  try {
    reader();
  } catch (const EConvertError&) {
  } catch (...) {
    ADD_FAILURE() << "unexpected exception for '" << text << "'";
  }
}

TEST(TextReadersRobustness, RandomTextsNeverEscapeTheConversionError) {
  // The fixed seed makes a failing text come up again on the next run with the same standard
  // library.
  std::mt19937 random(20261212);
  const char* masks[] = {"M/d/yyyy", "yyyy-mm-dd", "h:mm:ss.zzz AMPM", "", "yyyymmdd", "ddd", "/", "AMPM"};
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomText(random);
    const std::string other = RandomText(random);
    // The divisor must equal the number of masks; a mask added to the array needs it raised too.
    const char* mask = masks[round % 8];
    ExpectValueOrConvertError([&] { SQLTextToDate(text); }, text);
    ExpectValueOrConvertError([&] { SQLTextToTime(text); }, text);
    ExpectValueOrConvertError([&] { SQLTextToDateTime(text); }, text);
    ExpectValueOrConvertError([&] { SQLTextToBoolean(text); }, text);
    ExpectValueOrConvertError([&] { SQLTextToFloat(text); }, text);
    ExpectValueOrConvertError([&] { SQLTextToCurr(text); }, text);
    ExpectValueOrConvertError([&] { FormattedTextToDate(text, mask); }, text);
    ExpectValueOrConvertError([&] { FormattedTextToTime(text, mask); }, text);
    ExpectValueOrConvertError([&] { FormattedTextToDateTime(text, mask, other); }, text);
    ExpectValueOrConvertError([&] { FormattedTextToFloat(text, ','); }, text);
    ExpectValueOrConvertError([&] { FormattedTextToCurr(text, ','); }, text);
    // The calls from here to the end of the loop have no wrapper: an exception out of one of them,
    // EConvertError included, fails the test and ends it.
    std::int64_t large;
    TryTextToInt64(text, large);
    MatchLikePattern(0, text.c_str(), other.c_str(), '\\');
    MatchLikePattern(0, other.c_str(), text.c_str(), 0);
    MatchWildcardName(text, other);

    alignas(8) char buffer[256] = {};
    // Copies the terminating NUL as well; 25 bytes at most, so the text fits the buffer.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    const std::uint8_t type = static_cast<std::uint8_t>(round % 12);
    SQLTextToDateTimeValue(buffer, type);
    // Formats whatever the call before left in the buffer, with the random second text as the time
    // mask.
    DateTimeValueToFormattedText(buffer, type, mask, other);
    // The two calls above may have written over the text, so it is put back before the number
    // conversions.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    FormattedTextToNumberValue(buffer, type, round % 40, ',');
    NumberValueToFormattedText(buffer, type, ',');
  }
}

TEST(TextReadersRobustness, RandomBcdRecordsReadOrRaise) {
  std::mt19937 random(34);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20000; ++round) {
    TStoredBCD bcd;
    for (auto& b : bcd.Bytes) b = static_cast<std::uint8_t>(byte(random));
    // Every second record gets a first byte from 0 to 69. Fully random bytes alone would land
    // above that range in 186 of 256 draws.
    if (round % 2 == 0) bcd.Bytes[0] = static_cast<std::uint8_t>(byte(random) % 70);
    ExpectValueOrConvertError([&] { StoredBCDToCurr(bcd); }, "bcd");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
