#include "engine/base/LocaleText.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tarn {

// The ANSI code page Windows uses for a language; 0 for languages that have
// none (their text cannot be held in a single-byte table).
int AnsiCodePageOf(TLocaleId locale) {
  const std::uint16_t language = static_cast<std::uint16_t>(locale & 0xFFFF);
  const std::uint16_t primary = PrimaryLanguageOf(language);
  const std::uint16_t sub = SubLanguageOf(language);
  switch (primary) {
    case 0x01: case 0x20: case 0x29: case 0x8C: case 0x92:
      return 1256;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x28: case 0x2F: case 0x3F:
    case 0x40: case 0x44: case 0x50: case 0x6D: case 0x85:
      return 1251;
    case 0x04:
      return (sub == 2 || sub == 4) ? 936 : 950;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24:
      return 1250;
    case 0x08:
      return 1253;
    case 0x0D:
      return 1255;
    case 0x11:
      return 932;
    case 0x12:
      return 949;
    case 0x1A:  // Croatian, Serbian and Bosnian: Cyrillic forms use 1251
      return (sub == 3 || sub == 7 || sub == 8) ? 1251 : 1250;
    case 0x1E:
      return 874;
    case 0x1F:
      return 1254;
    case 0x25: case 0x26: case 0x27:
      return 1257;
    case 0x2A:
      return 1258;
    case 0x2C: case 0x43:  // Azeri, Uzbek: Latin 1254, Cyrillic 1251
      return sub == 2 ? 1251 : 1254;
    case 0x2B: case 0x37: case 0x39: case 0x45: case 0x46: case 0x47: case 0x48:
    case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
    case 0x57: case 0x5A: case 0x65:
      return 0;
    default:
      return 1252;
  }
}

namespace {

// ---------------------------------------------------------------------------
// The fixed Windows-1252 case table (locale 0 and every name comparison).

struct TAnsiCaseTable {
  std::array<std::uint8_t, 256> Upper{};
  std::array<std::uint8_t, 256> Lower{};

  constexpr TAnsiCaseTable() {
    for (int i = 0; i < 256; ++i) {
      Upper[i] = static_cast<std::uint8_t>(i);
      Lower[i] = static_cast<std::uint8_t>(i);
    }
    auto pair = [this](int lower, int upper) {
      Upper[lower] = static_cast<std::uint8_t>(upper);
      Lower[upper] = static_cast<std::uint8_t>(lower);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c) {
      if (c != 0xF7) pair(c, c - 0x20);
    }
    pair(0x9A, 0x8A);
    pair(0x9C, 0x8C);
    pair(0x9E, 0x8E);
    pair(0xFF, 0x9F);
  }
};

constexpr TAnsiCaseTable AnsiCase{};

inline std::uint8_t UpperByte(std::uint8_t c) { return AnsiCase.Upper[c]; }

inline int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Byte comparison of two zero-terminated strings over at most `limit` bytes
// (0 = no limit). Stops at the first difference or where both strings end, so
// it never reads past a terminating zero; a string that ends first sorts first.
int CompareZeroTerminated(const char* s1, const char* s2, std::size_t limit, bool ignoreCase) {
  const auto* a = reinterpret_cast<const std::uint8_t*>(s1);
  const auto* b = reinterpret_cast<const std::uint8_t*>(s2);
  for (std::size_t i = 0; limit == 0 || i < limit; ++i) {
    std::uint8_t ca = a[i];
    std::uint8_t cb = b[i];
    if (ignoreCase) {
      ca = UpperByte(ca);
      cb = UpperByte(cb);
    }
    if (ca != cb) return ca > cb ? 1 : -1;
    if (ca == 0) return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Windows locales through ICU.


struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Everything needed to compare and case-map text of one locale; built once
// and kept for the life of the process.
struct TLocaleData {
  bool Valid = false;
  std::string IcuName;
  bool SingleByte = true;
  std::unique_ptr<UCollator, TCollatorCloser> CaseCollator;    // case counts
  std::unique_ptr<UCollator, TCollatorCloser> NoCaseCollator;  // case ignored
  // Multi-byte code pages decode whole strings through the converter, which
  // is not safe to share between threads without this lock.
  std::mutex ConverterLock;
  std::unique_ptr<UConverter, TConverterCloser> Converter;
  std::array<UChar, 256> Decoded{};
  std::array<std::uint8_t, 256> Upper{};
  std::array<std::uint8_t, 256> Lower{};
};

UCollator* OpenCollator(const std::string& name, bool ignoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(name.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  ucol_setStrength(c, UCOL_PRIMARY);
  ucol_setAttribute(c, UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, &status);
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// One byte of a case mapping: the mapped character when it is exactly one
// character that encodes back to exactly one byte, else the byte unchanged.
std::uint8_t MapCaseByte(TLocaleData& d, std::uint8_t byte, bool upper) {
  if (byte == 0) return 0;
  const UChar source = d.Decoded[byte];
  UChar mapped[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = upper ? u_strToUpper(mapped, 4, &source, 1, d.IcuName.c_str(), &status)
                          : u_strToLower(mapped, 4, &source, 1, d.IcuName.c_str(), &status);
  if (U_FAILURE(status) || n != 1 || mapped[0] == source) return byte;
  // Find the byte that decodes to the mapped character.
  for (int b = 1; b < 256; ++b) {
    if (d.Decoded[b] == mapped[0]) return static_cast<std::uint8_t>(b);
  }
  return byte;
}

void BuildLocaleData(TLocaleId locale, TLocaleData& d) {
  char name[ULOC_FULLNAME_CAPACITY + 1] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(locale, name, ULOC_FULLNAME_CAPACITY, &status);
  if (U_FAILURE(status) || length <= 0 || std::strcmp(name, "root") == 0) return;
  const int codePage = AnsiCodePageOf(locale);
  if (codePage == 0) return;
  d.IcuName = name;

  status = U_ZERO_ERROR;
  const std::string converterName = "windows-" + std::to_string(codePage);
  d.Converter.reset(ucnv_open(converterName.c_str(), &status));
  if (U_FAILURE(status) || !d.Converter) return;
  d.SingleByte = ucnv_getMaxCharSize(d.Converter.get()) == 1;

  d.CaseCollator.reset(OpenCollator(d.IcuName, false));
  d.NoCaseCollator.reset(OpenCollator(d.IcuName, true));
  if (!d.CaseCollator || !d.NoCaseCollator) return;

  // Byte-wise decode table. Bytes that do not decode to one character (a
  // hole of the code page or a lead byte) stand for themselves.
  for (int b = 0; b < 256; ++b) {
    d.Decoded[b] = static_cast<UChar>(b);
    if (b < 0x80 || d.SingleByte) {
      const char in = static_cast<char>(b);
      UChar out[4];
      status = U_ZERO_ERROR;
      ucnv_resetToUnicode(d.Converter.get());
      const int32_t n = ucnv_toUChars(d.Converter.get(), out, 4, &in, 1, &status);
      if (U_SUCCESS(status) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) d.Decoded[b] = out[0];
    }
  }
  d.Decoded[0] = 0;
  for (int b = 0; b < 256; ++b) {
    const bool mappable = d.SingleByte || b < 0x80;
    d.Upper[b] = mappable ? MapCaseByte(d, static_cast<std::uint8_t>(b), true) : static_cast<std::uint8_t>(b);
    d.Lower[b] = mappable ? MapCaseByte(d, static_cast<std::uint8_t>(b), false) : static_cast<std::uint8_t>(b);
  }
  d.Valid = true;
}

class TLocaleCache {
 public:
  // The data of a locale, or null when the locale is unknown to ICU.
  TLocaleData* Find(TLocaleId locale) {
    {
      std::shared_lock read(Lock);
      auto it = Entries.find(locale);
      if (it != Entries.end()) return it->second->Valid ? it->second.get() : nullptr;
    }
    std::unique_lock write(Lock);
    auto& entry = Entries[locale];
    if (!entry) {
      entry = std::make_unique<TLocaleData>();
      BuildLocaleData(locale, *entry);
    }
    return entry->Valid ? entry.get() : nullptr;
  }

 private:
  std::shared_mutex Lock;
  std::map<TLocaleId, std::unique_ptr<TLocaleData>> Entries;
};

TLocaleCache& Locales() {
  static TLocaleCache cache;
  return cache;
}

// A text decoded to UTF-16 for the collator. Index keys are compared this
// way at every step of a search, so a text of key size is held on the stack;
// only a longer one takes the heap.
class TDecodedText {
 public:
  TDecodedText(TLocaleData& d, const char* s, std::size_t length) {
    UChar* out = Room(length + 1);
    if (d.SingleByte) {
      for (std::size_t i = 0; i < length; ++i) out[i] = d.Decoded[static_cast<std::uint8_t>(s[i])];
      Size = length;
      return;
    }
    std::lock_guard guard(d.ConverterLock);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(d.Converter.get());
    const int32_t n = ucnv_toUChars(d.Converter.get(), out, static_cast<int32_t>(length + 1), s,
                                    static_cast<int32_t>(length), &status);
    if (U_FAILURE(status) || n < 0) {
      for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(s[i]);
      Size = length;
      return;
    }
    Size = static_cast<std::size_t>(n);
  }
  TDecodedText(const TDecodedText&) = delete;
  TDecodedText& operator=(const TDecodedText&) = delete;

  const UChar* Data() const { return Text; }
  int32_t Length() const { return static_cast<int32_t>(Size); }

 private:
  UChar* Room(std::size_t count) {
    if (count <= Local.size()) {
      Text = Local.data();
    } else {
      Heap.resize(count);
      Text = Heap.data();
    }
    return Text;
  }

  std::array<UChar, 520> Local;
  std::vector<UChar> Heap;
  UChar* Text = nullptr;
  std::size_t Size = 0;
};

int Collate(TLocaleData& d, bool ignoreCase, const char* s1, std::size_t n1, const char* s2, std::size_t n2) {
  const TDecodedText a(d, s1, n1);
  const TDecodedText b(d, s2, n2);
  const UCollator* c = ignoreCase ? d.NoCaseCollator.get() : d.CaseCollator.get();
  const UCollationResult r = ucol_strcoll(c, a.Data(), a.Length(), b.Data(), b.Length());
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void MapCase(TLocaleId locale, char* s, bool upper) {
  if (s == nullptr) return;
  auto* p = reinterpret_cast<std::uint8_t*>(s);
  TLocaleData* d = locale != 0 ? Locales().Find(locale) : nullptr;
  if (d == nullptr) {
    const auto& table = upper ? AnsiCase.Upper : AnsiCase.Lower;
    for (; *p != 0; ++p) *p = table[*p];
    return;
  }
  const auto& table = upper ? d->Upper : d->Lower;
  for (; *p != 0; ++p) {
    if (!d->SingleByte && *p >= 0x80) {
      // A lead byte of a double-byte character: leave the pair alone.
      if (p[1] == 0) break;
      ++p;
      continue;
    }
    *p = table[*p];
  }
}

}  // namespace

int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::uint16_t count, bool descending) {
  if (left == nullptr) return 1;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) {
      const int r = left[i] > right[i] ? 1 : -1;
      return descending ? -r : r;
    }
  }
  return 0;
}

int CompareLocaleChar(TLocaleId locale, char a, char b) {
  if (locale != 0) {
    if (TLocaleData* d = Locales().Find(locale)) return Collate(*d, false, &a, 1, &b, 1);
  }
  const auto ua = static_cast<std::uint8_t>(a);
  const auto ub = static_cast<std::uint8_t>(b);
  return CompareBytes(&ua, &ub, 1, false);
}

int CompareLocaleText(TLocaleId locale, const char* s1, const char* s2, bool ignoreCase, std::uint16_t length) {
  if (s1 == nullptr) s1 = "";
  if (s2 == nullptr) s2 = "";
  if (locale != 0) {
    if (TLocaleData* d = Locales().Find(locale)) {
      const std::size_t n1 = length == 0 ? std::strlen(s1) : strnlen(s1, length);
      const std::size_t n2 = length == 0 ? std::strlen(s2) : strnlen(s2, length);
      return Collate(*d, ignoreCase, s1, n1, s2, n2);
    }
  }
  return CompareZeroTerminated(s1, s2, length, ignoreCase);
}

int CompareShortText(const std::string& s1, const std::string& s2) {
  const std::size_t n = std::min(s1.size(), s2.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t a = UpperByte(static_cast<std::uint8_t>(s1[i]));
    const std::uint8_t b = UpperByte(static_cast<std::uint8_t>(s2[i]));
    if (a != b) return a > b ? 1 : -1;
  }
  return Sign(static_cast<int>(s1.size() > n) - static_cast<int>(s2.size() > n));
}

void LocaleStrUpper(TLocaleId locale, char* s) { MapCase(locale, s, true); }

void LocaleStrLower(TLocaleId locale, char* s) { MapCase(locale, s, false); }

char AnsiUpperChar(char c) { return static_cast<char>(AnsiCase.Upper[static_cast<std::uint8_t>(c)]); }

char AnsiLowerChar(char c) { return static_cast<char>(AnsiCase.Lower[static_cast<std::uint8_t>(c)]); }

TLocaleId MakeLocaleId(std::uint16_t language, std::uint16_t sort) {
  return (static_cast<TLocaleId>(sort) << 16) | language;
}

std::uint16_t MakeLanguageId(std::uint8_t primary, std::uint8_t sub) {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(sub) << 10) | primary);
}

std::uint16_t PrimaryLanguageOf(std::uint16_t language) { return language & 0x3FF; }

std::uint16_t SubLanguageOf(std::uint16_t language) { return (language >> 10) & 0x3F; }

bool IsLocaleInstalled(TLocaleId locale) { return locale != 0 && Locales().Find(locale) != nullptr; }

}  // namespace tarn
