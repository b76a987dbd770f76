#include "engine/storage/DataLocale.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>

namespace tarn {

namespace {

using UText16 = std::u16string;

// --- ICU plumbing -------------------------------------------------------------

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
struct TDateFormatCloser {
  void operator()(UDateFormat* f) const { udat_close(f); }
};
struct TNumberFormatCloser {
  void operator()(UNumberFormat* f) const { unum_close(f); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;
using TDateFormat = std::unique_ptr<UDateFormat, TDateFormatCloser>;
using TNumberFormat = std::unique_ptr<UNumberFormat, TNumberFormatCloser>;

const UChar* U(const UText16& s) { return reinterpret_cast<const UChar*>(s.data()); }

// Reads a text through an ICU "fill this buffer" call, growing once when the
// first buffer is too small.
template <class Fill>
UText16 ReadText(Fill fill) {
  UText16 text(64, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = fill(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
    text.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = fill(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status) || length <= 0) return {};
  text.resize(std::min(static_cast<std::size_t>(length), text.size()));
  return text;
}

// Encodes Unicode text into one code page, refusing any character the code
// page cannot hold (never a substitute).
class TEncoder {
 public:
  explicit TEncoder(int codePage) {
    if (codePage == 0) return;
    UErrorCode status = U_ZERO_ERROR;
    Converter.reset(ucnv_open(("windows-" + std::to_string(codePage)).c_str(), &status));
    if (U_FAILURE(status)) {
      Converter.reset();
      return;
    }
    ucnv_setFromUCallBack(Converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) Converter.reset();
  }

  bool Encode(const UText16& text, std::string& out) const {
    if (!Converter) return false;
    if (text.empty()) {
      out.clear();
      return true;
    }
    std::string bytes(text.size() * 4 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(Converter.get());
    const int32_t length = ucnv_fromUChars(Converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), U(text),
                                           static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status) || length < 0) return false;
    bytes.resize(static_cast<std::size_t>(length));
    out = std::move(bytes);
    return true;
  }

  // One character as exactly one byte. A space the code page lacks (the
  // narrow no-break space of some grouping separators) becomes the no-break
  // space or a plain space.
  bool EncodeChar(const UText16& text, char& out) const {
    std::string bytes;
    if (Encode(text, bytes) && bytes.size() == 1) {
      out = bytes[0];
      return true;
    }
    if (text.size() == 1 && u_isUWhiteSpace(text[0])) {
      for (char16_t space : {u'\u00A0', u' '}) {
        if (Encode(UText16(1, space), bytes) && bytes.size() == 1) {
          out = bytes[0];
          return true;
        }
      }
    }
    return false;
  }

 private:
  TConverter Converter;
};

// --- The locale list --------------------------------------------------------------

// A display name in Windows-1252, the code page of the locale list. A letter
// the code page lacks loses its accents ("Māori" gives "Maori"); anything
// else it lacks is left out.
std::string NameToAnsi(const UText16& name, const TEncoder& encoder) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  std::string result;
  std::string bytes;
  for (std::size_t i = 0; i < name.size();) {
    UChar32 c;
    U16_NEXT(name.data(), i, name.size(), c);
    UText16 one;
    if (c > 0xFFFF) {
      one.push_back(static_cast<char16_t>(U16_LEAD(c)));
      one.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      one.push_back(static_cast<char16_t>(c));
    }
    if (encoder.Encode(one, bytes)) {
      result += bytes;
      continue;
    }
    if (U_FAILURE(status)) continue;
    UChar decomposed[8];
    UErrorCode decomposeStatus = U_ZERO_ERROR;
    const int32_t length = unorm2_getDecomposition(nfd, c, decomposed, 8, &decomposeStatus);
    for (int32_t k = 0; U_SUCCESS(decomposeStatus) && k < length; ++k) {
      if (u_charType(decomposed[k]) == U_NON_SPACING_MARK) continue;
      if (encoder.Encode(UText16(1, static_cast<char16_t>(decomposed[k])), bytes)) result += bytes;
    }
  }
  return result;
}

// Windows' three-letter language abbreviation has no ICU source, so it is
// derived the way most of Windows' own are formed: the two-letter language
// code and the first letter of the country ("en_US" gives "ENU", "de_AT"
// "DEA"); a language with only a three-letter code uses the first two of
// them.
std::string DeriveAbbreviation(const char* locale) {
  char language[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(locale, language, sizeof language - 1, &status);
  if (U_FAILURE(status)) return {};
  status = U_ZERO_ERROR;
  uloc_getCountry(locale, country, sizeof country - 1, &status);
  if (U_FAILURE(status)) return {};
  std::string lang(language);
  if (lang.size() < 2 || country[0] == '\0') return {};
  std::string abbreviation = lang.substr(0, 2) + country[0];
  for (char& c : abbreviation) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return abbreviation;
}

// A locale with its likely script and country filled in, so that "zh_CN"
// and "zh_Hans_CN" compare equal.
std::string FullForm(const char* locale) {
  char full[ULOC_FULLNAME_CAPACITY + 1] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_addLikelySubtags(locale, full, ULOC_FULLNAME_CAPACITY, &status);
  return U_SUCCESS(status) ? std::string(full) : std::string(locale);
}

struct TLoadedLocale {
  TLocaleId Id;
  std::string Name;
  std::string Abbreviation;
  UText16 SortName;  // the name as ICU gave it, for the sort
};

// --- Format settings ------------------------------------------------------------------

// Month and day names of locale 0 and of locales ICU gives none for.
void SetEnglishNames(TLocaleSettings& s) {
  const TFormatSettings english = TFormatSettings::UsEnglish();
  s.ShortMonthNames = english.ShortMonthNames;
  s.LongMonthNames = english.LongMonthNames;
  s.ShortDayNames = english.ShortDayNames;
  s.LongDayNames = english.LongDayNames;
}

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Turns an ICU date pattern into the engine's date format: d/dd day,
// ddd/dddd day name, M to MMMM month, yyyy year (always four digits), gg era,
// quoted text kept; other fields and invisible direction marks left out.
UText16 DateFormatFromPattern(const UText16& pattern) {
  UText16 out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      std::size_t end = i + 1;
      while (end < pattern.size() && pattern[end] != u'\'') ++end;
      end = std::min(end + 1, pattern.size());
      out.append(pattern, i, end - i);
      i = end;
      continue;
    }
    if (!IsPatternLetter(c)) {
      // Any kind of space is a plain one; direction marks are left out.
      if (u_isUWhiteSpace(c))
        out.push_back(u' ');
      else if (u_charType(c) != U_FORMAT_CHAR)
        out.push_back(c);
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    switch (c) {
      case u'y': case u'Y': case u'u':
        out += u"yyyy";
        break;
      case u'M': case u'L':
        // A narrow month name (five letters) is shown abbreviated.
        out.append(run > 4 ? 3 : run, u'M');
        break;
      case u'd':
        out += run == 1 ? u"d" : u"dd";
        break;
      case u'E': case u'c': case u'e':
        out += run >= 4 ? u"dddd" : u"ddd";
        break;
      case u'G':
        out += u"gg";
        break;
      default:
        break;
    }
    i += run;
  }
  // Dropped fields may leave blanks at either end.
  while (!out.empty() && out.back() == u' ') out.pop_back();
  while (!out.empty() && out.front() == u' ') out.erase(out.begin());
  return out;
}

// The first separator after the first run of one of the given field letters:
// "M/d/yy" gives "/", "H.mm" gives ".".
UText16 SeparatorAfter(const UText16& pattern, std::u16string_view fieldLetters) {
  std::size_t i = 0;
  while (i < pattern.size() && fieldLetters.find(pattern[i]) == std::u16string_view::npos) {
    if (pattern[i] == u'\'') {
      ++i;
      while (i < pattern.size() && pattern[i] != u'\'') ++i;
    }
    ++i;
  }
  while (i < pattern.size() && IsPatternLetter(pattern[i])) ++i;
  for (; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'\'' || IsPatternLetter(c)) break;
    if (c == u' ' || u_charType(c) == U_FORMAT_CHAR) continue;
    return UText16(1, c);
  }
  return {};
}

// The shape of a currency subpattern: '$' the symbol, 'n' the number, '-',
// '(' and ')', and ' ' for a space beside the symbol.
std::string CurrencyShape(const UText16& subpattern) {
  std::string shape;
  bool inNumber = false;
  for (char16_t c : subpattern) {
    if (c == u'#' || c == u'0' || c == u',' || c == u'.' || (c >= u'1' && c <= u'9')) {
      if (!inNumber) shape.push_back('n');
      inNumber = true;
      continue;
    }
    inNumber = false;
    if (c == u'\u00A4') {
      shape.push_back('$');
    } else if (c == u'-' || c == u'(' || c == u')') {
      shape.push_back(static_cast<char>(c));
    } else if (u_isUWhiteSpace(c)) {
      if (shape.empty() || shape.back() != ' ') shape.push_back(' ');
    }
  }
  // Only a space beside the symbol counts.
  std::string trimmed;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == ' ') {
      const bool besideSymbol = (i > 0 && shape[i - 1] == '$') || (i + 1 < shape.size() && shape[i + 1] == '$');
      const bool inside = i > 0 && i + 1 < shape.size();
      if (!besideSymbol || !inside) continue;
    }
    trimmed.push_back(shape[i]);
  }
  return trimmed;
}

// Windows' currency layouts: positive 0 "$n", 1 "n$", 2 "$ n", 3 "n $";
// negative 0 to 15 as listed.
int PositiveCurrencyFormat(const std::string& shape) {
  static const char* const Shapes[] = {"$n", "n$", "$ n", "n $"};
  for (int i = 0; i < 4; ++i)
    if (shape == Shapes[i]) return i;
  return -1;
}

int NegativeCurrencyFormat(const std::string& shape) {
  static const char* const Shapes[] = {"($n)", "-$n",  "$-n",  "$n-",  "(n$)", "-n$",  "n-$",  "n$-",
                                       "-n $", "-$ n", "n $-", "$ n-", "$ -n", "n- $", "($ n)", "(n $)"};
  for (int i = 0; i < 16; ++i)
    if (shape == Shapes[i]) return i;
  return -1;
}

// The settings the engine uses where a locale gives nothing.
void SetDefaults(TLocaleSettings& s) {
  s = TFormatSettings::UsEnglish();
  s.CurrencyDecimals = 0;
}

void ReadNumberSettings(const char* locale, const TEncoder& encoder, TLocaleSettings& s) {
  UErrorCode status = U_ZERO_ERROR;
  TNumberFormat number(unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status));
  if (U_SUCCESS(status) && number) {
    auto symbol = [&](UNumberFormatSymbol which) {
      return ReadText([&](UChar* b, int32_t n, UErrorCode* e) { return unum_getSymbol(number.get(), which, b, n, e); });
    };
    encoder.EncodeChar(symbol(UNUM_GROUPING_SEPARATOR_SYMBOL), s.ThousandSeparator);
    encoder.EncodeChar(symbol(UNUM_DECIMAL_SEPARATOR_SYMBOL), s.DecimalSeparator);
  }

  status = U_ZERO_ERROR;
  TNumberFormat currency(unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &status));
  if (U_FAILURE(status) || !currency) return;
  // A symbol the code page cannot hold (the ruble sign in Windows-1251) is
  // better shown as the currency's international code than as a dollar.
  for (UNumberFormatSymbol which : {UNUM_CURRENCY_SYMBOL, UNUM_INTL_CURRENCY_SYMBOL}) {
    std::string text;
    const UText16 symbol =
        ReadText([&](UChar* b, int32_t n, UErrorCode* e) { return unum_getSymbol(currency.get(), which, b, n, e); });
    if (!symbol.empty() && encoder.Encode(symbol, text) && !text.empty()) {
      s.CurrencyString = text;
      break;
    }
  }
  const int32_t digits = unum_getAttribute(currency.get(), UNUM_MAX_FRACTION_DIGITS);
  s.CurrencyDecimals = digits >= 0 && digits <= 9 ? digits : 2;

  const UText16 pattern =
      ReadText([&](UChar* b, int32_t n, UErrorCode* e) { return unum_toPattern(currency.get(), false, b, n, e); });
  const std::size_t split = pattern.find(u';');
  const UText16 positive = pattern.substr(0, split);
  const UText16 negative = split == UText16::npos ? u"-" + positive : pattern.substr(split + 1);
  const int positiveFormat = PositiveCurrencyFormat(CurrencyShape(positive));
  const int negativeFormat = NegativeCurrencyFormat(CurrencyShape(negative));
  if (positiveFormat >= 0) s.CurrencyFormat = positiveFormat;
  if (negativeFormat >= 0) s.NegCurrFormat = negativeFormat;
}

UText16 DatePattern(const char* locale, UDateFormatStyle time, UDateFormatStyle date) {
  UErrorCode status = U_ZERO_ERROR;
  TDateFormat format(udat_open(time, date, locale, nullptr, 0, nullptr, 0, &status));
  if (U_FAILURE(status) || !format) return {};
  return ReadText([&](UChar* b, int32_t n, UErrorCode* e) { return udat_toPattern(format.get(), false, b, n, e); });
}

void ReadDateSettings(const char* locale, const TEncoder& encoder, TLocaleSettings& s) {
  std::string text;
  const UText16 shortDate = DatePattern(locale, UDAT_NONE, UDAT_SHORT);
  const UText16 longDate = DatePattern(locale, UDAT_NONE, UDAT_FULL);
  const UText16 shortTime = DatePattern(locale, UDAT_SHORT, UDAT_NONE);
  if (!shortDate.empty()) {
    encoder.EncodeChar(SeparatorAfter(shortDate, u"yMLdGEcu"), s.DateSeparator);
    UText16 format = DateFormatFromPattern(shortDate);
    if (!format.empty() && encoder.Encode(format, text)) s.ShortDateFormat = text;
  }
  if (!longDate.empty()) {
    UText16 format = DateFormatFromPattern(longDate);
    if (!format.empty() && encoder.Encode(format, text)) s.LongDateFormat = text;
  }

  // Hours: a doubled letter shows leading zeros; H and k are the 24-hour
  // clock.
  if (!shortTime.empty()) {
    encoder.EncodeChar(SeparatorAfter(shortTime, u"HhKk"), s.TimeSeparator);
    const std::size_t hour = shortTime.find_first_of(u"HhKk");
    if (hour != UText16::npos) {
      const bool leadingZero = hour + 1 < shortTime.size() && shortTime[hour + 1] == shortTime[hour];
      const bool clock24 = shortTime[hour] == u'H' || shortTime[hour] == u'k';
      const std::string hours = leadingZero ? "hh" : "h";
      const std::string suffix = clock24 ? "" : " AMPM";
      s.ShortTimeFormat = hours + ":mm" + suffix;
      s.LongTimeFormat = hours + ":mm:ss" + suffix;
    }
  }

  UErrorCode status = U_ZERO_ERROR;
  TDateFormat format(udat_open(UDAT_SHORT, UDAT_SHORT, locale, nullptr, 0, nullptr, 0, &status));
  if (U_FAILURE(status) || !format) return;
  auto symbol = [&](UDateFormatSymbolType type, int32_t index, std::string& target) {
    const UText16 value = ReadText(
        [&](UChar* b, int32_t n, UErrorCode* e) { return udat_getSymbols(format.get(), type, index, b, n, e); });
    if (!value.empty() && encoder.Encode(value, text)) target = text;
  };
  symbol(UDAT_AM_PMS, 0, s.TimeAMString);
  symbol(UDAT_AM_PMS, 1, s.TimePMString);
  for (int32_t m = 0; m < 12; ++m) {
    symbol(UDAT_STANDALONE_SHORT_MONTHS, m, s.ShortMonthNames[static_cast<std::size_t>(m)]);
    symbol(UDAT_STANDALONE_MONTHS, m, s.LongMonthNames[static_cast<std::size_t>(m)]);
  }
  // Names as they stand alone (a month name, not "of January"); ICU numbers
  // the days from 1, Sunday first.
  for (int32_t d = 0; d < 7; ++d) {
    symbol(UDAT_STANDALONE_SHORT_WEEKDAYS, d + 1, s.ShortDayNames[static_cast<std::size_t>(d)]);
    symbol(UDAT_STANDALONE_WEEKDAYS, d + 1, s.LongDayNames[static_cast<std::size_t>(d)]);
  }
}

}  // namespace

// --- TDataLocale ----------------------------------------------------------------------

TDataLocale::TDataLocale(TLocaleId id, std::string name, std::string abbreviation)
    : Id(id), Name(std::move(name)), Abbreviation(std::move(abbreviation)) {}

const TLocaleSortTable& TDataLocale::GetSortTable() const {
  std::call_once(TableBuilt, [this] {
    for (int c = 0; c < 256; ++c) SortTable[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
    if (Id != 0) {
      // Characters the locale finds equal keep their byte order.
      std::stable_sort(SortTable.begin() + 31, SortTable.end(), [this](std::uint8_t a, std::uint8_t b) {
        return CompareLocaleChar(Id, static_cast<char>(a), static_cast<char>(b)) < 0;
      });
    }
  });
  return SortTable;
}

// --- TDataLocales ---------------------------------------------------------------------

void TDataLocales::LoadLocales() {
  ClearLocales();
  const TEncoder ansi(1252);
  std::vector<TLoadedLocale> loaded;
  std::set<TLocaleId> seen;

  const int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* locale = uloc_getAvailable(i);
    const TLocaleId lcid = uloc_getLCID(locale);
    const auto language = static_cast<std::uint16_t>(lcid & 0xFFFF);
    // Language-only ids (sub-language 0) are not locales of their own.
    if (language == 0 || SubLanguageOf(language) == 0) continue;
    // ICU gives many locales the id of their language's main country
    // ("en_AS" the id of "en_US"); a locale is listed only under its own id.
    char own[ULOC_FULLNAME_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(language, own, ULOC_FULLNAME_CAPACITY, &status);
    if (U_FAILURE(status) || FullForm(own) != FullForm(locale) || !seen.insert(language).second) continue;
    std::string abbreviation = DeriveAbbreviation(locale);
    if (abbreviation.empty()) continue;
    UText16 displayName =
        ReadText([&](UChar* b, int32_t n, UErrorCode* e) { return uloc_getDisplayName(locale, "en", b, n, e); });
    std::string name = NameToAnsi(displayName, ansi);
    if (name.empty()) continue;
    loaded.push_back({language, std::move(name), std::move(abbreviation), std::move(displayName)});
    if (PrimaryLanguageOf(language) == 7 && SubLanguageOf(language) == 1)
      loaded.push_back({GermanPhoneBookLocaleId, "German (German Phone Book)", "DEP", u"German (German Phone Book)"});
  }

  // Sorted by name, case counting, in English collation order.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, TCollatorCloser> collator(ucol_open("en", &status));
  std::stable_sort(loaded.begin(), loaded.end(), [&](const TLoadedLocale& a, const TLoadedLocale& b) {
    if (!collator) return a.Name < b.Name;
    return ucol_strcoll(collator.get(), U(a.SortName), static_cast<int32_t>(a.SortName.size()), U(b.SortName),
                        static_cast<int32_t>(b.SortName.size())) == UCOL_LESS;
  });

  Locales.reserve(loaded.size() + 1);
  Locales.push_back(std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
  for (TLoadedLocale& l : loaded)
    Locales.push_back(std::make_unique<TDataLocale>(l.Id, std::move(l.Name), std::move(l.Abbreviation)));
}

void TDataLocales::ClearLocales() { Locales.clear(); }

bool TDataLocales::IsValidLocaleId(TLocaleId id) { return id == 0 || IsLocaleInstalled(id); }

bool TDataLocales::IsValidLocaleName(const std::string& name) const {
  return std::any_of(Locales.begin(), Locales.end(),
                     [&](const auto& locale) { return CompareShortText(locale->GetName(), name) == 0; });
}

TLocaleId TDataLocales::GetLocaleIdByName(const std::string& name) const {
  for (const auto& locale : Locales)
    if (CompareShortText(locale->GetName(), name) == 0) return locale->GetId();
  return 0;
}

void TDataLocales::GetLocaleSortTable(TLocaleId id, TLocaleSortTable& table) const {
  if (Locales.empty()) {
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  } else {
    table = Locales.front()->GetSortTable();
  }
  for (const auto& locale : Locales) {
    if (locale->GetId() == id) {
      table = locale->GetSortTable();
      break;
    }
  }
}

void TDataLocales::GetLocaleSettings(TLocaleId id, TLocaleSettings& settings) {
  TLocaleSettings s;
  if (id == 0) {
    s.CurrencyString.clear();
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    SetEnglishNames(s);
    settings = std::move(s);
    return;
  }

  SetDefaults(s);
  char locale[ULOC_FULLNAME_CAPACITY + 1] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(id, locale, ULOC_FULLNAME_CAPACITY, &status);
  if (U_SUCCESS(status) && length > 0 && std::string_view(locale) != "root") {
    const TEncoder encoder(AnsiCodePageOf(id));
    ReadNumberSettings(locale, encoder, s);
    ReadDateSettings(locale, encoder, s);
  }
  settings = std::move(s);
}

void TDataLocales::SaveFormatSettings(TLocaleSettings& settings) { settings = GetFormatSettings(); }

void TDataLocales::ApplyFormatSettings(const TLocaleSettings& settings) { GetFormatSettings() = settings; }

}  // namespace tarn
