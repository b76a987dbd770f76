/*
 * Pins down the eight-character record identifiers and the base-62 encoding they are built from.
 * Three characters hold the hours since 2000-11-01, two hold minute * 60 + second, and three hold
 * the 10-millisecond slot * 1,922 plus a counter. The counter starts at hour * 60 + minute of the
 * generator's first moment and grows by one with each identifier. A manual clock fixes the time,
 * so whole identifiers can be compared.
 */
#include "app/shell/RecordId.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/AppContext.h"
#include "app/support/ManualClock.h"
#include "app/support/ScriptedPrompts.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// In order of digit value: 0 to 9, then A = 10 to Z = 35, then a = 36 to z = 61.
constexpr const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// 1,835 is 29 * 62 + 37, hence "Tb". A value too large for the width keeps its remainder, so
// 238,329 in three digits (62^3 = 238,328) gives "001"; a negative one counts back from the top,
// so -1 gives "zzz".
TEST(RecordId, EncodesBase62DigitsMostSignificantFirst) {
  struct TCase {
    std::int64_t Value;
    int Width;
    const char* Text;
  };
  for (const TCase& c : {TCase{0, 2, "00"}, TCase{61, 2, "0z"}, TCase{62, 2, "10"}, TCase{1835, 2, "Tb"},
                         TCase{3843, 2, "zz"}, TCase{3844, 2, "00"}, TCase{52798, 3, "Dja"},
                         TCase{24414, 3, "6Lm"}, TCase{238327, 3, "zzz"}, TCase{238328, 3, "000"},
                         TCase{238329, 3, "001"}, TCase{2 * 238328 + 5, 3, "005"}, TCase{-1, 3, "zzz"},
                         TCase{-238328, 3, "000"}}) {
    EXPECT_EQ(EncodeBase62(c.Value, c.Width), c.Text) << c.Value << " in " << c.Width;
  }
}

TEST(RecordId, TheFirstIdentifierOfARunAndTheNextInTheSameSlot) {
  testing::TManualClock clock;
  clock.Set(2006, 11, 9, 22, 30, 35, 120);
  TRecordIdGenerator ids(clock);
  // 2006-11-09 22:00 is hour 52,798, "Dja"; 30 * 60 + 35 = 1,835 is "Tb"; slot 12 with the counter
  // at 22 * 60 + 30 = 1,350 gives 12 * 1,922 + 1,350 = 24,414, "6Lm".
  EXPECT_EQ(ids.NewRecordID(), "DjaTb6Lm");
  EXPECT_EQ(ids.NewRecordID(), "DjaTb6Ln");
  clock.Set(2006, 11, 9, 22, 30, 35, 129);  // still the same 10-millisecond slot
  EXPECT_EQ(ids.NewRecordID(), "DjaTb6Lo");
  clock.Set(2006, 11, 9, 22, 30, 35, 130);
  EXPECT_EQ(ids.NewRecordID(), "DjaTb6qp");  // 13 * 1,922 + 1,353
}

TEST(RecordId, TheCounterWrapsToZeroAfter3843) {
  testing::TManualClock clock;
  clock.Set(2006, 11, 9, 0, 0, 0, 0);  // the counter starts at hour * 60 + minute = 0
  TRecordIdGenerator ids(clock);
  // At midnight in slot 0 the last three characters are the bare counter, which makes the wrap
  // visible.
  EXPECT_EQ(ids.NewRecordID().substr(5), "000");
  std::string id;
  for (int counter = 1; counter <= 3843; ++counter) id = ids.NewRecordID();
  EXPECT_EQ(id.substr(5), "0zz");
  EXPECT_EQ(ids.NewRecordID().substr(5), "000");
  EXPECT_EQ(ids.NewRecordID().substr(5), "001");
}

// The part is the hour number modulo 238,328. 2028-01-09 08:00 is hour 238,328 itself and gives
// "000"; 2000-10-31 00:00 is hour -24, which becomes 238,304, "zzc".
TEST(RecordId, TheHourPartAcrossItsRange) {
  struct TCase {
    const char* Name;
    int Year, Month, Day, Hour;
    const char* HourPart;
  };
  const TCase cases[] = {
      {"the first hour counted", 2000, 11, 1, 0, "000"},
      {"the last hour before the reduction", 2028, 1, 9, 7, "zzz"},
      {"from 2028-01-09 08:00 the part drops by 238,328", 2028, 1, 9, 8, "000"},
      {"a day later it reads as 24 hours after the first", 2028, 1, 10, 8, "00O"},
      {"the last hour a single reduction covers", 2055, 3, 18, 15, "zzz"},
      {"past it the remainder keeps to the alphabet", 2055, 3, 18, 16, "000"},
      {"the hour before 2000-11-01", 2000, 10, 31, 23, "zzz"},
      {"the start of the day before", 2000, 10, 31, 0, "zzc"},
  };
  for (const TCase& c : cases) {
    testing::TManualClock clock;
    clock.Set(c.Year, c.Month, c.Day, c.Hour, 0, 0, 0);
    TRecordIdGenerator ids(clock);
    EXPECT_EQ(ids.NewRecordID().substr(0, 3), c.HourPart) << c.Name;
  }
}

TEST(RecordId, EveryCharacterStaysInTheAlphabetFarOutsideTheRange) {
  struct TCase {
    int Year, Month, Day;
  };
  for (const TCase& c : {TCase{1900, 1, 1}, TCase{1999, 12, 31}, TCase{2060, 6, 1}, TCase{2199, 12, 31},
                         TCase{9999, 12, 31}}) {
    testing::TManualClock clock;
    // The last moment of the day gives the largest slot, 99, and the largest start of the counter,
    // 1,439.
    clock.Set(c.Year, c.Month, c.Day, 23, 59, 59, 999);
    TRecordIdGenerator ids(clock);
    for (int i = 0; i < 3; ++i) {
      const std::string id = ids.NewRecordID();
      ASSERT_EQ(id.size(), 8u);
      EXPECT_EQ(id.find_first_not_of(kAlphabet), std::string::npos) << c.Year << ": " << id;
    }
  }
}

TEST(RecordId, EachRunHasItsOwnCounter) {
  testing::TManualClock clock;
  clock.Set(2006, 11, 9, 22, 30, 35, 120);
  testing::TScriptedPrompts prompts;
  TAppContext first({"/home/", "/home/belvane.ini", "/home/data/"}, prompts, clock);
  TAppContext second({"/home/", "/home/belvane.ini", "/home/data/"}, prompts, clock);
  EXPECT_EQ(first.NewRecordID(), "DjaTb6Lm");
  EXPECT_EQ(first.NewRecordID(), "DjaTb6Ln");
  // Both contexts share the clock, yet the second starts from 1,350 again: the counter belongs to
  // the context and is not shared.
  EXPECT_EQ(second.NewRecordID(), "DjaTb6Lm");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
