/*
 * Checks two pattern matchers with different rules. The LIKE matcher takes a locale, the text, the
 * pattern and an escape character, where 0 means no escape; under locale 0 it compares exact
 * bytes. The name matcher knows "*" as its wildcard and ignores case. Both have to try several
 * places for a wildcard to end, so each also gets a pattern that makes careless retrying explode.
 */
#include "engine/base/LikeMatcher.h"

#include <string>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr TLocaleId kEnglishUS = 0x0409;

TEST(LikeMatcher, PercentAndUnderscore) {
  struct Case {
    const char* Text;
    const char* Pattern;
    bool Match;
  };
  // "%ana" on "banana" needs a second try: the first "ana" ends at the fourth letter with text
  // left over, the next one ends the text. "%_%_%_%" asks for at least three characters, so "xyz"
  // matches and "xy" does not.
  const Case cases[] = {
      {"", "%", true},        {"a", "a%", true},       {"", "_", false},       {"aab", "%b", true},
      {"abc", "a_c", true},   {"ac", "a_c", false},    {"abc", "%", true},     {"abc", "abc", true},
      {"abc", "ab", false},   {"ab", "abc", false},    {"abcbd", "a%b%d", true}, {"abcbe", "a%b%d", false},
      {"ABC", "abc", false},  {"mississippi", "%iss%pi", true}, {"abc", "%c%", true}, {"", "", true},
      {"a", "", false},       {"banana", "%ana", true}, {"xyz", "%_%_%_%", true}, {"xy", "%_%_%_%", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchLikePattern(0, c.Text, c.Pattern, 0), c.Match) << c.Text << " LIKE " << c.Pattern;
}

TEST(LikeMatcher, TrailingPercentsMatchTheUsedUpText) {
  EXPECT_TRUE(MatchLikePattern(0, "", "%%", 0));
  EXPECT_TRUE(MatchLikePattern(0, "abc", "abc%%", 0));
  EXPECT_TRUE(MatchLikePattern(0, "abc", "abc%%%", 0));
  EXPECT_TRUE(MatchLikePattern(0, "abc", "%%c%%", 0));
  // An escaped "%" is a character, not a wildcard.
  EXPECT_FALSE(MatchLikePattern(0, "abc", "abc%\\%", '\\'));
  // The bare "%" matches nothing here and the escaped one takes the last character.
  EXPECT_TRUE(MatchLikePattern(0, "abc%", "abc%\\%", '\\'));
}

TEST(LikeMatcher, HopelessPatternsEndInsteadOfLooping) {
  EXPECT_FALSE(MatchLikePattern(0, "", "%a", 0));
  EXPECT_FALSE(MatchLikePattern(0, "ab", "%c", 0));
  // The "b" is found, but no character is left for "_".
  EXPECT_FALSE(MatchLikePattern(0, "ab", "%b_", 0));
  EXPECT_FALSE(MatchLikePattern(0, "abc", "%\\", '\\'));
}

TEST(LikeMatcher, EscapeMakesTheNextCharacterLiteral) {
  struct Case {
    const char* Text;
    const char* Pattern;
    bool Match;
  };
  // An escape at the end of the pattern has no character to make literal and matches nothing, not
  // even a backslash in the text.
  const Case cases[] = {
      {"a%", "a\\%", true},   {"ab", "a\\%", false}, {"a%b", "a\\%", false}, {"a_", "a\\_", true},
      {"ab", "a\\_", false},  {"a\\", "a\\\\", true}, {"a", "a\\", false},    {"a\\", "a\\", false},
      {"", "\\", false},      {"x%y", "%\\%%", true}, {"xy", "%\\%%", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchLikePattern(0, c.Text, c.Pattern, '\\'), c.Match) << c.Text << " LIKE " << c.Pattern;
  // With "%" itself as the escape, "%%" is one literal "%".
  EXPECT_TRUE(MatchLikePattern(0, "5%", "5%%", '%'));
  EXPECT_FALSE(MatchLikePattern(0, "55", "5%%", '%'));
}

TEST(LikeMatcher, LocaleIgnoresAccentsButNotCase) {
  ASSERT_TRUE(IsLocaleInstalled(kEnglishUS));
  // 0xE9 is an accented e; the locale treats it as "e", while locale 0 sees two different bytes.
  EXPECT_TRUE(MatchLikePattern(kEnglishUS, "\xE9t\xE9", "e%", 0));
  EXPECT_FALSE(MatchLikePattern(0, "\xE9t\xE9", "e%", 0));
  EXPECT_FALSE(MatchLikePattern(kEnglishUS, "abc", "A%", 0));
  EXPECT_TRUE(MatchLikePattern(kEnglishUS, "abc", "a_c", 0));
}

TEST(LikeMatcher, LongTextsStayQuadraticAtWorst) {
  // The text has no "b", so the match must fail after trying the "%" positions. Retrying them all
  // in combination would practically not end.
  const std::string text(4000, 'a');
  const std::string pattern = std::string(20, '%') + "a%a%a%a%a%a%b";
  EXPECT_FALSE(MatchLikePattern(0, text.c_str(), pattern.c_str(), 0));
}

TEST(WildcardName, StarAndCaseInsensitiveCharacters) {
  struct Case {
    const char* Text;
    const char* Pattern;
    bool Match;
  };
  // "?" is an ordinary character here. One "*" may match nothing, but a second one right after it
  // needs a character: "a**" matches "ab" and not "a".
  const Case cases[] = {
      {"", "*", true},              {"anything", "*", true},   {"", "**", false},       {"", "", true},
      {"a", "", false},             {"CUSTOMER", "cust*", true}, {"customer.dat", "*.DAT", true},
      {"cust", "cust*", true},      {"cus", "cust*", false},   {"a?c", "a?c", true},    {"abc", "a?c", false},
      {"a", "a**", false},          {"ab", "a**", true},       {"xaby", "*a*b*", true}, {"xbay", "*a*b*", false},
      {"\xE9T\xC9", "\xC9t\xE9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcardName(c.Text, c.Pattern), c.Match) << c.Text << " / " << c.Pattern;
}

TEST(WildcardName, ManyStarsStayFast) {
  // As above, the mask ends in a letter that the name lacks, so the failure is reached only after
  // the stars have been tried.
  const std::string name(255, 'a');
  const std::string mask = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(MatchWildcardName(name, mask));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
