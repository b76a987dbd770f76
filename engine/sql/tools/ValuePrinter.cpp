/*
 * Turns the stored bytes of one field value into a single line of UTF-8 text. FormatValue chooses
 * the form by data type, once the value is known to hold the bytes its type needs, and reads
 * numbers and dates as little-endian. Code page text is decoded by FormatText and wide strings are
 * taken as UTF-16 units; both end in EscapedUtf8, so a tab or line end inside a value cannot be
 * mistaken for the separators between values and rows. Nothing is kept between calls but the
 * locale and the fixed format settings.
 */
#include "engine/sql/tools/ValuePrinter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/Rounding.h"
#include "engine/base/WideText.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// Fixed masks and separators: the runner's text never follows the format
// settings in force.
const TFormatSettings& FixedSettings() {
  static const TFormatSettings settings = TFormatSettings::UsEnglish();
  return settings;
}

// Refuses a value shorter than its type needs, rather than reading past it.
void CheckSize(std::span<const std::uint8_t> value, std::size_t size) {
  if (value.size() < size) throw std::length_error("value of " + std::to_string(value.size()) + " bytes, " +
                                                   std::to_string(size) + " needed");
}

// Appends one code point in one to four bytes, the lead byte telling how many: U+20AC becomes E2
// 82 AC. A surrogate must not be passed, as it would be encoded like any other value; EscapedUtf8
// pairs or replaces them first.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 units as escaped UTF-8; a surrogate without its partner becomes
// the replacement character.
std::string EscapedUtf8(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // The backslash is escaped as well, so that a line feed and a backslash followed by an n stay
    // different in the output.
    switch (u) {
      case u'\\': out += "\\\\"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\n': out += "\\n"; continue;
      default: break;
    }
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600. The low half is used up here, hence the extra step of i.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (high || low) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// High digit first, so the bytes 1F 0A give 0x1f0a; an empty value gives 0x alone, which still
// differs from NULL.
std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string FloatText(double value) {
  const double magnitude = std::fabs(value);
  const bool exponent = magnitude != 0 && (magnitude > 1e15 || magnitude < 1e-5);
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double.
  // Very large and very small values take the exponent form, which keeps the text well within the
  // buffer; zero stays in fixed form.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// A currency amount with exactly Scale decimals.
std::string BcdText(std::span<const std::uint8_t> value, std::uint8_t scale) {
  CheckSize(value, StoredBCDSize);
  TStoredBCD bcd;
  bcd.LoadFrom(value.data());
  TCurrency amount = StoredBCDToCurr(bcd);
  // Rounding comes before the digits are cut, so the cut below drops only zeros. The sign is taken
  // afterwards, so an amount that rounds to zero has no minus.
  if (scale < 4) amount = RoundCurrToDecimals(scale, amount);
  // The magnitude of the smallest amount does not fit a signed value.
  const std::uint64_t magnitude =
      amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  std::string text = amount < 0 ? "-" : "";
  text += std::to_string(magnitude / CurrencyScale);
  if (scale > 0) {
    // The remainder loses its leading zeros as a number and gets them back here: -5.05 at scale 2
    // leaves 500, padded to 0500 and cut to 05. A scale above 4 is filled with zeros on the right.
    std::string fraction = std::to_string(magnitude % CurrencyScale);
    fraction.insert(0, 4 - fraction.size(), '0');
    fraction.resize(scale, '0');
    text += '.' + fraction;
  }
  return text;
}

std::string DateText(std::int32_t day) {
  return FormatDateTimeText("yyyy-mm-dd", TimeStampToDateTime({day, 0}), FixedSettings());
}

// The day passed along only completes the time stamp, since neither mask prints a date: 1500 gives
// 00:00:01.500 and 1000 gives 00:00:01.
std::string TimeText(std::int32_t ms) {
  return FormatDateTimeText(ms % 1000 != 0 ? "hh:mm:ss.zzz" : "hh:mm:ss", TimeStampToDateTime({DateDelta, ms}),
                            FixedSettings());
}

std::string TimestampText(double stored) {
  TDateTime value = 0;
  TTimeStamp stamp;
  // A number that is not finite, or that either conversion refuses, is printed as a plain float,
  // so one odd value does not end the whole result.
  if (!std::isfinite(stored) || !TryTimeStampMsToDateTime(std::round(stored), value) ||
      !TryDateTimeToTimeStamp(value, stamp))
    return FloatText(stored);
  return DateText(stamp.Date) + " " + TimeText(stamp.Time);
}

}  // namespace

TValuePrinter::TValuePrinter(TLocaleId locale) : FLocale(locale) {}

std::string TValuePrinter::FormatText(const std::string& bytes) const {
  return EscapedUtf8(DecodeLocaleText(FLocale, bytes));
}

std::string TValuePrinter::FormatValue(const TFieldDescriptor& field, bool isNull,
                                       std::span<const std::uint8_t> value) const {
  if (isNull) return "\\N";
  // A BLOB field's value is its content, of any length.
  if (field.DataType != dt::Blob) CheckSize(value, GetFixedStoredSize(field.DataType));
  const std::uint8_t* p = value.data();
  switch (field.DataType) {
    case dt::String: {
      if (field.SubType == st::WideString) {
        // The division leaves out an odd last byte. Units are then put together one by one, which
        // needs no alignment of the record bytes.
        const std::size_t units = WideTextLength(p, value.size() / WideUnitSize);
        std::u16string text(units, u'\0');
        for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(ReadU16LE(p + i * WideUnitSize));
        return EscapedUtf8(text);
      }
      const auto* chars = reinterpret_cast<const char*>(p);
      // Stops at the zero or at the end of the value, so a text that fills its field without a
      // zero is taken whole.
      return FormatText(std::string(chars, strnlen(chars, value.size())));
    }
    case dt::Blob:
      // A memo's length is that of its content, so a zero byte inside does not end it as it would
      // a string.
      if (field.SubType == st::Memo) return FormatText(std::string(reinterpret_cast<const char*>(p), value.size()));
      return HexText(value);
    case dt::Bytes:
    case dt::VarBytes: return HexText(value);
    case dt::Boolean: return ReadU16LE(p) != 0 ? "TRUE" : "FALSE";
    case dt::SmallInt: return std::to_string(ReadI16LE(p));
    case dt::Word: return std::to_string(ReadU16LE(p));
    case dt::Integer: return std::to_string(ReadI32LE(p));
    case dt::LargeInt: return std::to_string(ReadI64LE(p));
    case dt::Float: return FloatText(ReadF64LE(p));
    case dt::BCD: return BcdText(value, field.Scale);
    case dt::Date: return DateText(ReadI32LE(p));
    case dt::Time: return TimeText(ReadI32LE(p));
    case dt::Timestamp: return TimestampText(ReadF64LE(p));
    // A type without a form of its own still prints, as its raw bytes.
    default: return HexText(value);
  }
}

}  // namespace tarn
