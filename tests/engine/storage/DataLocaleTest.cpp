/*
 * Checks the locale list, its name and id lookups, its sort tables and the per-locale format
 * settings against fixed expected values. The list tests share one loaded list, so what one of
 * them makes it build stays there for the rest of the suite. They go from an id to a position in
 * the list and from there to the entry, or ask for a sort table that gives the characters in their
 * sorted order. The settings tests need no list: they call static functions that fill a settings
 * record for an id. The last test changes the settings of the whole process and has to put them
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/DataLocale.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Loading the locales happens once for the suite, not once per test. The tests therefore must not
// add, remove or reorder entries of List, and it exists only between SetUpTestSuite and
// TearDownTestSuite.
class DataLocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    List = new TDataLocales();
    List->LoadLocales();
  }
  static void TearDownTestSuite() {
    delete List;
    List = nullptr;
  }

  // Searches the list from the front. A missing id records a failure without stopping the test and
  // answers 0, which is a readable position but that of the ANSI entry, so later failures in the
  // same test may just follow from the first.
  static std::size_t IndexOf(TLocaleId id) {
    for (std::size_t i = 0; i < List->GetLocaleCount(); ++i)
      if (List->GetLocale(i).GetId() == id) return i;
    ADD_FAILURE() << "locale " << std::hex << id << " not listed";
    return 0;
  }

  // A sort table holds a character code at each rank, so finding the code gives its rank. The cast
  // matters where char is signed: '\xE9' would be -23 there and would never equal the stored 233.
  // A character missing from the table gives 256, one past the last rank.
  static std::size_t PositionIn(const TLocaleSortTable& table, char c) {
    return static_cast<std::size_t>(std::find(table.begin(), table.end(), static_cast<std::uint8_t>(c)) -
                                    table.begin());
  }

  static TDataLocales* List;
};

TDataLocales* DataLocaleTest::List = nullptr;

TEST_F(DataLocaleTest, AnsiStandardComesFirstThenLocalesByName) {
  // An assertion rather than an expectation, because the lines below read entries 0 and 1 directly
  // and must not do so on a list that failed to load.
  ASSERT_GT(List->GetLocaleCount(), 100u);
  const TDataLocale& first = List->GetLocale(0);
  EXPECT_EQ(first.GetId(), 0u);
  EXPECT_EQ(first.GetName(), "ANSI Standard");
  EXPECT_EQ(first.GetAbbreviation(), "ANSI");

  // "Afrikaans" would sort before "ANSI Standard"; the fixed entry stays first.
  EXPECT_EQ(List->GetLocale(1).GetName().rfind("Afrikaans", 0), 0u) << List->GetLocale(1).GetName();
  EXPECT_LT(IndexOf(0x0409), IndexOf(0x040C));  // English (United States) before French (France)
  EXPECT_LT(IndexOf(0x0C07), IndexOf(0x0407));  // German (Austria) before German (Germany)

  std::set<TLocaleId> ids;
  // Starts at 1 because the ANSI entry would break the rules checked here: its id 0 has no
  // sublanguage and its abbreviation has four letters.
  for (std::size_t i = 1; i < List->GetLocaleCount(); ++i) {
    const TDataLocale& locale = List->GetLocale(i);
    EXPECT_TRUE(ids.insert(locale.GetId()).second) << "duplicate id " << std::hex << locale.GetId();
    // The cast keeps the low 16 bits, the language id; a Windows locale id carries its sort order
    // above them. The sublanguage is the top six of those bits, so 0x0409 gives 1, while a neutral
    // language without a country gives 0.
    EXPECT_NE(SubLanguageOf(static_cast<std::uint16_t>(locale.GetId())), 0) << locale.GetName();
    EXPECT_EQ(locale.GetAbbreviation().size(), 3u) << locale.GetName();
    EXPECT_FALSE(locale.GetName().empty());
  }
}

TEST_F(DataLocaleTest, NamesAndAbbreviations) {
  const TDataLocale& us = List->GetLocale(IndexOf(0x0409));
  EXPECT_EQ(us.GetName(), "English (United States)");
  EXPECT_EQ(us.GetAbbreviation(), "ENU");
  EXPECT_EQ(List->GetLocale(IndexOf(0x0809)).GetAbbreviation(), "ENG");
  EXPECT_EQ(List->GetLocale(IndexOf(0x0C07)).GetAbbreviation(), "DEA");
  // Names are Windows-1252 text; a letter the code page lacks loses its accent.
  EXPECT_EQ(List->GetLocale(IndexOf(0x0416)).GetName(), "Portuguese (Brazil)");
  // Byte 0xE5 is the letter å in Windows-1252. Finding it as a single byte shows that the name was
  // converted and is not held as UTF-8, where the letter takes two bytes.
  const std::string bokmal = List->GetLocale(IndexOf(0x0414)).GetName();
  EXPECT_NE(bokmal.find("Bokm\xE5l"), std::string::npos) << bokmal;
}

TEST_F(DataLocaleTest, GermanPhoneBookSitsBesideGermanGermany) {
  const std::size_t germany = IndexOf(0x0407);
  const std::size_t phoneBook = IndexOf(GermanPhoneBookLocaleId);
  EXPECT_EQ(List->GetLocale(germany).GetName(), "German (Germany)");
  EXPECT_EQ(List->GetLocale(phoneBook).GetName(), "German (German Phone Book)");
  EXPECT_EQ(List->GetLocale(phoneBook).GetAbbreviation(), "DEP");
  // Follows from comparing the names by byte. They agree up to "German (German", then the phone
  // book has a blank (0x20) where the other has 'y' (0x79), so the phone book comes directly
  // before.
  EXPECT_EQ(phoneBook + 1, germany);
}

TEST_F(DataLocaleTest, LookupByNameIgnoresCase) {
  EXPECT_TRUE(List->IsValidLocaleName("ansi standard"));
  EXPECT_EQ(List->GetLocaleIdByName("ansi standard"), 0u);
  EXPECT_EQ(List->GetLocaleIdByName("GERMAN (GERMANY)"), 0x0407u);
  EXPECT_EQ(List->GetLocaleIdByName("german (german phone book)"), GermanPhoneBookLocaleId);
  EXPECT_FALSE(List->IsValidLocaleName("Klingon (Qo'noS)"));
  // An unknown name gives 0, which is also the id of "ANSI Standard". A caller that must tell the
  // two apart has to ask IsValidLocaleName as well.
  EXPECT_EQ(List->GetLocaleIdByName("Klingon (Qo'noS)"), 0u);
  // A name has to match in full; the part before the bracket is not enough, since several entries
  // begin with it.
  EXPECT_FALSE(List->IsValidLocaleName("German"));
}

TEST_F(DataLocaleTest, ValidIds) {
  EXPECT_TRUE(TDataLocales::IsValidLocaleId(0));
  EXPECT_TRUE(TDataLocales::IsValidLocaleId(0x0409));
  EXPECT_TRUE(TDataLocales::IsValidLocaleId(GermanPhoneBookLocaleId));
  EXPECT_FALSE(TDataLocales::IsValidLocaleId(0x7777));
}

TEST_F(DataLocaleTest, SortTableOfAnUnlistedIdIsTheIdentity) {
  TLocaleSortTable table{};
  // The table starts out zeroed, so the loop passes only if the call wrote the entries from 1 up
  // itself. An id that is not in the list still yields a usable table, in which each code sits at
  // its own rank.
  List->GetLocaleSortTable(0x7777, table);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table[static_cast<std::size_t>(c)], c);
  // A list that was never loaded knows no locale, so even 0x0409 falls back to the identity.
  // Filling the table with 9 first makes sure that the 200 found at rank 200 comes from this call.
  TDataLocales empty;
  table.fill(9);
  empty.GetLocaleSortTable(0x0409, table);
  EXPECT_EQ(table[200], 200);
}

TEST_F(DataLocaleTest, SortTableFollowsTheLocale) {
  TLocaleSortTable table{};
  List->GetLocaleSortTable(0x0409, table);
  // Codes 0 to 30 keep their own ranks whatever the locale. The locale's order starts at rank 31.
  for (int c = 0; c <= 30; ++c) EXPECT_EQ(table[static_cast<std::size_t>(c)], c);
  // A permutation of 31-255.
  std::vector<std::uint8_t> rest(table.begin() + 31, table.end());
  // Sorting the 225 remaining entries must give 31, 32 and so on up to 255. A code that occurred
  // twice would push another one out, and some rest[i] would then differ from i + 31.
  std::sort(rest.begin(), rest.end());
  for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i], i + 31);
  // Letters sort alphabetically whatever their case, after the digits; an
  // accented letter sorts with its base letter, not after 'z'.
  EXPECT_LT(PositionIn(table, '9'), PositionIn(table, 'a'));
  // Plain byte order would fail here, as 'B' (0x42) comes before 'a' (0x61). Together with the
  // next line this shows upper and lower case being interleaved.
  EXPECT_LT(PositionIn(table, 'a'), PositionIn(table, 'B'));
  EXPECT_LT(PositionIn(table, 'B'), PositionIn(table, 'c'));
  EXPECT_LT(PositionIn(table, '\xE9'), PositionIn(table, 'f'));  // é
  EXPECT_GT(PositionIn(table, '\xE9'), PositionIn(table, 'd'));

  // Two threads asking for a table not built yet get the same contents.
  TLocaleSortTable first{}, second{};
  // Each thread fills a table of its own, so the list is all they share. The other tests here do
  // not request the sort table of 0x040C, which leaves it to be built by these two calls.
  std::thread a([&] { List->GetLocaleSortTable(0x040C, first); });
  std::thread b([&] { List->GetLocaleSortTable(0x040C, second); });
  // Both threads have to be joined before the tables are read, and before first and second go out
  // of scope, since the lambdas hold references to them.
  a.join();
  b.join();
  EXPECT_EQ(first, second);
  // Equal contents alone would also be met by two tables left at zero, so the order of one of them
  // is checked too.
  EXPECT_LT(PositionIn(first, 'a'), PositionIn(first, 'B'));
}

// --- Format settings -------------------------------------------------------------

TEST(LocaleSettingsTest, AnsiStandardHasFixedSettings) {
  TLocaleSettings s;
  // Set beforehand so that the empty string expected below proves the call clears the field
  // instead of leaving it alone.
  s.CurrencyString = "x";
  TDataLocales::GetLocaleSettings(0, s);
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '-');
  // Here the month is written with a lower-case m, while the other locales below give it as a
  // capital M. The patterns are compared as exact text, so the two spellings are not
  // interchangeable.
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  // Name arrays count from 0: months run from January at 0 to December at 11, days from Sunday at
  // 0 to Saturday at 6, also for locales whose week starts on Monday, as the German test shows.
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.ShortMonthNames[11], "Dec");
  EXPECT_EQ(s.LongMonthNames[8], "September");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(LocaleSettingsTest, UnitedStatesEnglish) {
  TLocaleSettings s;
  TDataLocales::GetLocaleSettings(0x0409, s);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);  // $1
  EXPECT_EQ(s.NegCurrFormat, 1);   // -$1
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM d, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  // The pattern holds the marker AMPM and not the text itself; the text of the locale is kept
  // apart in TimeAMString and TimePMString.
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.LongMonthNames[0], "January");
  EXPECT_EQ(s.ShortDayNames[1], "Mon");
  EXPECT_EQ(s.LongDayNames[0], "Sunday");
}

TEST(LocaleSettingsTest, GermanUsesTheTwentyFourHourClockWithLeadingZeros) {
  // Both ids must give the same settings, since the phone book differs from German (Germany) in
  // its sort order. The u suffix is needed because a braced list in a range-for must have elements
  // of one type.
  for (TLocaleId id : {0x0407u, GermanPhoneBookLocaleId}) {
    TLocaleSettings s;
    TDataLocales::GetLocaleSettings(id, s);
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.CurrencyString, "\x80");  // the euro sign in Windows-1252
    EXPECT_EQ(s.CurrencyFormat, 3);       // 1 €
    EXPECT_EQ(s.NegCurrFormat, 8);        // -1 €
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(s.LongDateFormat, "dddd, d. MMMM yyyy");
    // Index 2 is March, and 0xE4 is the letter ä in Windows-1252.
    EXPECT_EQ(s.LongMonthNames[2], "M\xE4rz");
    EXPECT_EQ(s.LongDayNames[0], "Sonntag");
  }
}

TEST(LocaleSettingsTest, SeparatorsTheCodePageLacksBecomeItsNoBreakSpace) {
  // French groups digits with a narrow no-break space, which Windows-1252
  // does not have; Finnish separates hours from minutes with a dot.
  TLocaleSettings french, finnish;
  TDataLocales::GetLocaleSettings(0x040C, french);
  TDataLocales::GetLocaleSettings(0x040B, finnish);
  // A separator is a single char, so whatever the locale uses has to fit one byte; 0xA0 is the
  // no-break space of Windows-1252.
  EXPECT_EQ(french.ThousandSeparator, '\xA0');
  EXPECT_EQ(french.DecimalSeparator, ',');
  EXPECT_EQ(french.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(finnish.TimeSeparator, '.');
  // The pattern is written with ':' even though TimeSeparator is '.' for this locale, so the
  // separator cannot be read off the pattern.
  EXPECT_EQ(finnish.ShortTimeFormat, "h:mm");
}

TEST(LocaleSettingsTest, TextIsHeldInTheLocalesOwnCodePage) {
  TLocaleSettings s;
  TDataLocales::GetLocaleSettings(0x0419, s);
  // "март" in Windows-1251; the ruble sign has no place in it, so the
  // currency shows as its international code.
  EXPECT_EQ(s.LongMonthNames[2], "\xEC\xE0\xF0\xF2");
  EXPECT_EQ(s.CurrencyString, "RUB");
  EXPECT_EQ(s.ThousandSeparator, '\xA0');
  // The long date keeps its quoted year mark, its narrow space made plain.
  EXPECT_EQ(s.LongDateFormat, "dddd, d MMMM yyyy '\xE3'.");
}

TEST(LocaleSettingsTest, MissingInformationGivesTheDefaults) {
  // No ICU locale at all, and a locale whose text no ANSI code page holds.
  for (TLocaleId id : {0x7777u, 0x0439u}) {
    // Declared inside the loop, so the second id cannot pass on values left behind by the first.
    TLocaleSettings s;
    TDataLocales::GetLocaleSettings(id, s);
    EXPECT_EQ(s.CurrencyString, "$") << id;
    EXPECT_EQ(s.ThousandSeparator, ',') << id;
    EXPECT_EQ(s.DecimalSeparator, '.') << id;
    EXPECT_EQ(s.DateSeparator, '/') << id;
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy") << id;
    EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy") << id;
    EXPECT_EQ(s.TimeAMString, "AM") << id;
    EXPECT_EQ(s.LongMonthNames[0], "January") << id;
    EXPECT_EQ(s.ShortDayNames[0], "Sun") << id;
  }
  // Covers two more fields for the id without an ICU locale; nothing is claimed about them for
  // 0x0439. The defaults are not the ANSI Standard settings: they have 0 currency decimals instead
  // of 2 and '/' between date parts instead of '-'.
  TLocaleSettings unknown;
  TDataLocales::GetLocaleSettings(0x7777, unknown);
  EXPECT_EQ(unknown.CurrencyDecimals, 0);
  EXPECT_EQ(unknown.ShortTimeFormat, "h:mm AMPM");
}

TEST(LocaleSettingsTest, SwitchingTheProcessSettingsAndBack) {
  TLocaleSettings saved;
  // The format settings belong to the process, so they are saved before anything is changed. The
  // checks in between are expectations, not assertions: a failing one lets the test run on to the
  // call that puts the saved settings back.
  TDataLocales::SaveFormatSettings(saved);
  EXPECT_EQ(saved, GetFormatSettings());

  TLocaleSettings german;
  TDataLocales::GetLocaleSettings(0x0407, german);
  TDataLocales::ApplyFormatSettings(german);
  EXPECT_EQ(GetFormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(GetFormatSettings().LongMonthNames[2], "M\xE4rz");

  TDataLocales::ApplyFormatSettings(saved);
  EXPECT_EQ(GetFormatSettings(), saved);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
