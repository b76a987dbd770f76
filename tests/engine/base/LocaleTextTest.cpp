#include "engine/base/LocaleText.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr TLocaleId kEnglishUS = 0x0409;
constexpr TLocaleId kGerman = 0x0407;
constexpr TLocaleId kGermanPhoneBook = 0x10407;
constexpr TLocaleId kTurkish = 0x041F;
constexpr TLocaleId kRussian = 0x0419;

// A heap copy of exactly the string and its terminating zero, so that the
// address sanitizer catches any read beyond it.
std::unique_ptr<char[]> Exact(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

std::string Upper(TLocaleId locale, std::string s) {
  LocaleStrUpper(locale, s.data());
  return s;
}

std::string Lower(TLocaleId locale, std::string s) {
  LocaleStrLower(locale, s.data());
  return s;
}

TEST(CompareBytes, CountZeroNullLeftAndDescending) {
  const std::uint8_t a[] = {1, 0x80, 3};
  const std::uint8_t b[] = {1, 0x7F, 9};
  EXPECT_EQ(CompareBytes(a, b, 0, false), 0);
  EXPECT_EQ(CompareBytes(nullptr, b, 3, false), 1);
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 0, true), 1);
  EXPECT_EQ(CompareBytes(a, b, 3, false), 1);  // 0x80 is the greater byte, unsigned
  EXPECT_EQ(CompareBytes(a, b, 3, true), -1);
  EXPECT_EQ(CompareBytes(b, a, 3, false), -1);
  EXPECT_EQ(CompareBytes(a, a, 3, false), 0);
  EXPECT_EQ(CompareBytes(a, b, 1, false), 0);
}

TEST(CompareLocaleText, LocaleZeroCases) {
  struct Case {
    const char* s1;
    const char* s2;
    bool ignoreCase;
    std::uint16_t length;
    int expected;
  };
  const Case cases[] = {
      {"customer", "CUSTOMER", true, 0, 0},
      {"customer", "CUSTOMER", false, 0, 1},
      {"stra\xDF" "e", "STRA\xDF" "E", true, 0, 0},
      {"\xE9t\xE9", "\xC9T\xC9", true, 0, 0},
      {"ab", "abc", true, 0, -1},     // a proper prefix sorts first
      {"abc", "ab", false, 0, 1},
      {"abXYZ", "ABqrs", true, 2, 0},  // only two characters count
      {"abXYZ", "ABqrs", true, 3, 1},
      {"ab", "ab", false, 10, 0},      // both end before Length: equal
      {"ab", "abc", false, 10, -1},    // the one that ends first sorts first
      {"\xE9", "z", false, 0, 1},      // above 127 sorts after every ASCII letter
      {"", "", true, 0, 0},
  };
  for (const Case& c : cases) {
    auto s1 = Exact(c.s1);
    auto s2 = Exact(c.s2);
    EXPECT_EQ(CompareLocaleText(0, s1.get(), s2.get(), c.ignoreCase, c.length), c.expected)
        << '"' << c.s1 << "\" vs \"" << c.s2 << "\" ignoreCase=" << c.ignoreCase << " length=" << c.length;
  }
}

TEST(CompareLocaleText, LongStringsCompareWhole) {
  // 65,535 bytes plus the terminating zero must not wrap the count to nothing;
  // under a locale, texts around the length a key holds (519-521) and far
  // beyond it compare to their last character, in single- and double-byte
  // code pages alike.
  for (const TLocaleId locale : {TLocaleId{0}, kEnglishUS, TLocaleId{0x0411}}) {
    for (std::size_t size : {std::size_t{519}, std::size_t{520}, std::size_t{521}, std::size_t{65535},
                             std::size_t{70000}}) {
      std::string a(size, 'x');
      std::string b = a;
      b.back() = 'y';
      EXPECT_EQ(CompareLocaleText(locale, a.c_str(), b.c_str(), false, 0), -1) << locale << ' ' << size;
      EXPECT_EQ(CompareLocaleText(locale, b.c_str(), a.c_str(), true, 0), 1) << locale << ' ' << size;
      EXPECT_EQ(CompareLocaleText(locale, a.c_str(), a.c_str(), true, 0), 0) << locale << ' ' << size;
    }
  }
}

TEST(CompareLocaleText, UnderALocale) {
  struct Case {
    TLocaleId locale;
    const char* s1;
    const char* s2;
    bool ignoreCase;
    std::uint16_t length;
    int expected;
  };
  const Case cases[] = {
      {kEnglishUS, "abc", "ABC", true, 0, 0},
      {kEnglishUS, "abc", "ABC", false, 0, -1},
      {kEnglishUS, "r\xE9sum\xE9", "resume", false, 0, 0},  // non-spacing marks ignored
      {kEnglishUS, "\xE9t\xE9", "zoo", false, 0, -1},       // accented letters sort with their base
      {kEnglishUS, "abcX", "abcY", false, 3, 0},
      {kEnglishUS, "ab", "abc", false, 3, -1},
      {kGermanPhoneBook, "M\xFCller", "Mueller", true, 0, 0},  // phone-book order: u-umlaut is "ue"
      {kGerman, "M\xFCller", "Mueller", true, 0, 1},
  };
  for (const Case& c : cases) {
    auto s1 = Exact(c.s1);
    auto s2 = Exact(c.s2);
    EXPECT_EQ(CompareLocaleText(c.locale, s1.get(), s2.get(), c.ignoreCase, c.length), c.expected)
        << std::hex << c.locale << " \"" << c.s1 << "\" vs \"" << c.s2 << '"';
  }
}

TEST(CompareLocaleChar, CaseCountsAccentsDoNot) {
  EXPECT_NE(CompareLocaleChar(kEnglishUS, 'a', 'A'), 0);
  EXPECT_EQ(CompareLocaleChar(kEnglishUS, 'e', '\xE9'), 0);
  EXPECT_EQ(CompareLocaleChar(kEnglishUS, 'a', 'b'), -1);
  EXPECT_EQ(CompareLocaleChar(kEnglishUS, '\xE9', 'z'), -1);
  // Locale 0 compares bytes: everything above 127 after every ASCII letter.
  EXPECT_EQ(CompareLocaleChar(0, '\xE9', 'z'), 1);
  EXPECT_EQ(CompareLocaleChar(0, '\xC0', 'Z'), 1);
  EXPECT_EQ(CompareLocaleChar(0, 'a', 'A'), 1);
  EXPECT_EQ(CompareLocaleChar(0, 'e', 'e'), 0);
}

TEST(LocaleCase, LocaleZeroUsesTheFixedTable) {
  EXPECT_EQ(Upper(0, "stra\xDF" "e \xE9\xFF\x9A\x9C\x9E\xF7\xFE"), "STRA\xDF" "E \xC9\x9F\x8A\x8C\x8E\xF7\xDE");
  EXPECT_EQ(Lower(0, "STRASSE \xC9\x9F\x8A\x8C\x8E\xD7\xDE"), "strasse \xE9\xFF\x9A\x9C\x9E\xD7\xFE");
  EXPECT_EQ(AnsiUpperChar('\xE0'), '\xC0');
  EXPECT_EQ(AnsiUpperChar('\xF7'), '\xF7');
  EXPECT_EQ(AnsiLowerChar('\xD7'), '\xD7');
  EXPECT_EQ(AnsiLowerChar('Q'), 'q');
  EXPECT_EQ(AnsiUpperChar('1'), '1');
}

TEST(LocaleCase, UnderALocaleKeepsLengthAndCodePage) {
  // Sharp s would become two letters: it stays as it is.
  EXPECT_EQ(Upper(kGerman, "stra\xDF" "e \xFC"), "STRA\xDF" "E \xDC");
  EXPECT_EQ(Lower(kGerman, "\xC4\xD6\xDC"), "\xE4\xF6\xFC");
  // Turkish casing in code page 1254: dotted capital I and dotless small i.
  EXPECT_EQ(Upper(kTurkish, "i"), "\xDD");
  EXPECT_EQ(Lower(kTurkish, "I"), "\xFD");
  // Russian in code page 1251.
  EXPECT_EQ(Upper(kRussian, "\xE0\xE1\xB8"), "\xC0\xC1\xA8");
  EXPECT_EQ(Lower(kRussian, "\xC0\xC1\xA8"), "\xE0\xE1\xB8");
}

TEST(CompareShortText, FoldsCaseByTheFixedTable) {
  EXPECT_EQ(CompareShortText("CUSTOMER", "customer"), 0);
  EXPECT_EQ(CompareShortText("\xC9t\xC9", "\xE9T\xE9"), 0);
  EXPECT_EQ(CompareShortText("\x8A", "\x9A"), 0);
  EXPECT_EQ(CompareShortText("cust", "CUSTOMER"), -1);
  EXPECT_EQ(CompareShortText("orders", "CUSTOMER"), 1);
  EXPECT_EQ(CompareShortText("", ""), 0);
  EXPECT_EQ(CompareShortText("b", "A"), 1);
}

TEST(LocaleIds, BuildAndSplit) {
  EXPECT_EQ(MakeLanguageId(0x07, 0x01), 0x0407);
  EXPECT_EQ(MakeLocaleId(0x0407, 1), 0x10407u);
  EXPECT_EQ(PrimaryLanguageOf(0x0C0A), 0x0A);
  EXPECT_EQ(SubLanguageOf(0x0C0A), 0x03);
  EXPECT_EQ(SubLanguageOf(0xFFFF), 0x3F);
}

TEST(LocaleIds, InstalledAnswersFromIcu) {
  EXPECT_TRUE(IsLocaleInstalled(kEnglishUS));
  EXPECT_TRUE(IsLocaleInstalled(kGermanPhoneBook));
  EXPECT_TRUE(IsLocaleInstalled(kRussian));
  EXPECT_FALSE(IsLocaleInstalled(0x1234));
  EXPECT_FALSE(IsLocaleInstalled(0));
}

TEST(CompareLocaleText, RandomBytesUnderEveryKindOfCodePage) {
  // Any bytes, broken double-byte pairs included: comparisons are consistent
  // and case mapping keeps the length, without reading past the zero.
  const TLocaleId locales[] = {0, kEnglishUS, kRussian, kTurkish, 0x0411 /* Japanese, 932 */,
                               0x0804 /* Chinese, 936 */, 0x0412 /* Korean, 949 */, 0x0401 /* Arabic, 1256 */};
  std::mt19937 random(1212);
  for (int round = 0; round < 1500; ++round) {
    std::string a(random() % 12, 'a');
    std::string b(random() % 12, 'a');
    for (char& c : a) c = static_cast<char>(1 + random() % 255);
    for (char& c : b) c = static_cast<char>(1 + random() % 255);
    if (round % 3 == 0) b = a;
    const TLocaleId locale = locales[round % std::size(locales)];
    const bool ignoreCase = round % 2 == 0;
    const auto length = static_cast<std::uint16_t>(random() % 14);
    auto s1 = Exact(a);
    auto s2 = Exact(b);
    const int forward = CompareLocaleText(locale, s1.get(), s2.get(), ignoreCase, length);
    const int backward = CompareLocaleText(locale, s2.get(), s1.get(), ignoreCase, length);
    EXPECT_TRUE(forward >= -1 && forward <= 1);
    EXPECT_EQ(forward, -backward) << std::hex << locale;
    if (a == b) {
      EXPECT_EQ(forward, 0) << std::hex << locale;
    }
    EXPECT_EQ(CompareLocaleChar(locale, a.empty() ? 'x' : a[0], b.empty() ? 'y' : b[0]),
              -CompareLocaleChar(locale, b.empty() ? 'y' : b[0], a.empty() ? 'x' : a[0]));
    LocaleStrUpper(locale, s1.get());
    EXPECT_EQ(std::strlen(s1.get()), a.size());
    LocaleStrLower(locale, s2.get());
    EXPECT_EQ(std::strlen(s2.get()), b.size());
  }
}

TEST(CompareLocaleText, SameLocaleFromManyThreads) {
  // The first use of a locale builds its collators; threads racing to it
  // must all get the same answers.
  std::vector<std::thread> threads;
  std::vector<int> results(8 * 3, 99);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      results[t * 3] = CompareLocaleText(0x040C, "\xE9t\xE9", "ETE", true);
      results[t * 3 + 1] = CompareLocaleText(0x040C, "a", "b", false);
      char s[] = "\xE9t\xE9";
      LocaleStrUpper(0x040C, s);
      results[t * 3 + 2] = std::strcmp(s, "\xC9T\xC9") == 0 ? 0 : 1;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(results[t * 3], 0);
    EXPECT_EQ(results[t * 3 + 1], -1);
    EXPECT_EQ(results[t * 3 + 2], 0);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
