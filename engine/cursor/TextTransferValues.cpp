/*
 * Converts stored field values to text and text back to stored values, working in place in the one
 * buffer FBuffer. ToText copies the value in, converts it there and hands the text out; FromText
 * leaves the stored form in the buffer, where it stays until the next conversion clears it.
 * ReadsBack joins the two directions: it converts a text back and compares the result with the
 * original value by the rules of SameValue. The separator, the date and time formats and the
 * locale are fixed at construction, so both directions use the same ones.
 */
#include "engine/cursor/TextTransferValues.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/base/Bcd.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/ValueConversions.h"
#include "engine/base/WideText.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/expr/ValueConversion.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// The formatted-text conversions work in place in at least 256 bytes.
constexpr std::size_t kFormattedTextRoom = 256;

bool IsWideString(const TFieldDescriptor& field) {
  return field.DataType == dt::String && field.SubType == st::WideString;
}

TValueFormat StoredFormat(const TFieldDescriptor& field) {
  return {.DataType = field.DataType, .Size = field.PhysicalSize, .Scale = field.PhysicalScale};
}

// Compares amounts and not bytes, so two BCD images that convert to the same currency value are
// equal. If either one cannot be converted, the answer is false, even for identical bytes.
bool SameAmount(const std::uint8_t* a, const std::uint8_t* b) {
  TStoredBCD first;
  TStoredBCD second;
  first.LoadFrom(a);
  second.LoadFrom(b);
  TCurrency x = 0;
  TCurrency y = 0;
  return TryStoredBCDToCurr(first, x) && TryStoredBCDToCurr(second, y) && x == y;
}

// Two stored values of field hold the same value.
bool SameValue(const TFieldDescriptor& field, const std::uint8_t* a, const std::uint8_t* b) {
  switch (field.DataType) {
    case dt::String: {
      if (IsWideString(field)) {
        const std::size_t units = WideTextLength(a, field.Size);
        return units == WideTextLength(b, field.Size) && std::memcmp(a, b, units * WideUnitSize) == 0;
      }
      const auto* x = reinterpret_cast<const char*>(a);
      const auto* y = reinterpret_cast<const char*>(b);
      // Only the text before the first zero counts, so whatever lies behind it in the field cannot
      // make equal strings differ. The comparison is by byte, which makes "Ab" and "AB" different.
      const std::size_t length = strnlen(x, field.PhysicalSize);
      return length == strnlen(y, field.PhysicalSize) && std::memcmp(x, y, length) == 0;
    }
    // Any nonzero word is true: 1 and 65535 are the same value here.
    case dt::Boolean: return (ReadU16LE(a) != 0) == (ReadU16LE(b) != 0);
    case dt::BCD: return SameAmount(a, b);
    default: return std::memcmp(a, b, FieldValueSize(field)) == 0;
  }
}

}  // namespace

TTextValueConverter::TTextValueConverter(const TTextTransferOptions& options, TLocaleId locale)
    : FDecimalSeparator(options.DecimalSeparator),
      FDateFormat(options.DateFormat),
      FTimeFormat(options.TimeFormat),
      FLocale(locale) {}

void TTextValueConverter::ClearBuffer(const TFieldDescriptor& field) {
  // One byte past the largest text or value, so that a text always ends
  // with a zero inside the buffer.
  const std::size_t size =
      std::max<std::size_t>({kFormattedTextRoom, MaxValueBufferSize, field.PhysicalSize, FieldValueSize(field)}) + 1;
  // FromText relies on these zeros: it copies characters without a terminator, and the byte after
  // them ends the text.
  FBuffer.assign(size, 0);
}

std::uint16_t TTextValueConverter::TextRoom() const {
  // The size field of a value format has 16 bits. Without the cap, a buffer of 65,536 bytes would
  // be announced as 0.
  return static_cast<std::uint16_t>(std::min<std::size_t>(FBuffer.size(), UINT16_MAX));
}

std::string TTextValueConverter::BufferText() const {
  const auto* text = reinterpret_cast<const char*>(FBuffer.data());
  return std::string(text, strnlen(text, FBuffer.size()));
}

bool TTextValueConverter::ToText(const TFieldDescriptor& field, const std::uint8_t* value, std::string& text) {
  ClearBuffer(field);
  // The value must have FieldValueSize(field) readable bytes and must not lie in FBuffer, which
  // has just been cleared.
  std::memcpy(FBuffer.data(), value, FieldValueSize(field));
  bool converted = true;
  switch (field.DataType) {
    case dt::Float:
    case dt::BCD:
      converted = NumberValueToFormattedText(FBuffer.data(), field.DataType, FDecimalSeparator);
      break;
    case dt::Date:
    case dt::Time:
    case dt::Timestamp:
      converted = DateTimeValueToFormattedText(FBuffer.data(), field.DataType, FDateFormat, FTimeFormat);
      break;
    case dt::String:
      if (IsWideString(field)) {
        text = EncodeLocaleText(FLocale, FBuffer.data(), WideTextLength(FBuffer.data(), field.Size));
        return true;
      }
      // A narrow string is text already; BufferText below cuts it at its first zero.
      break;
    default:
      converted = ConvertFieldValue(StoredFormat(field), {.DataType = dt::String, .Size = TextRoom()}, FBuffer);
      break;
  }
  // On failure the caller's text is left as it was.
  if (!converted) return false;
  text = BufferText();
  return true;
}

bool TTextValueConverter::FromText(const TFieldDescriptor& field, const std::string& text) {
  ClearBuffer(field);
  // Longer text is cut without an error, and the last byte of the buffer is never filled, so a
  // zero always follows the text.
  const std::size_t length = std::min({text.size(), MaxImportValueLength, FBuffer.size() - 1});
  switch (field.DataType) {
    case dt::Float:
    case dt::BCD:
      std::memcpy(FBuffer.data(), text.data(), length);
      return FormattedTextToNumberValue(FBuffer.data(), field.DataType, field.PhysicalScale, FDecimalSeparator);
    case dt::Date:
    case dt::Time:
    case dt::Timestamp:
      std::memcpy(FBuffer.data(), text.data(), length);
      return FormattedTextToDateTimeValue(FBuffer.data(), field.DataType, FDateFormat, FTimeFormat);
    case dt::String:
      if (IsWideString(field)) {
        // The cut to length counts bytes of the locale text, before decoding; the limit in units
        // comes next.
        const std::u16string units = DecodeLocaleText(FLocale, text.substr(0, length));
        // The zero unit after the text stays from the cleared buffer.
        const std::size_t kept = std::min<std::size_t>({units.size(), field.Size, (FBuffer.size() - 2) / 2});
        // With a 257-byte buffer at most 127 units fit, in bytes 0 to 253, with two zero bytes
        // after them; a field of 10 units keeps the first 10 of a 14-unit text.
        for (std::size_t i = 0; i < kept; ++i) WriteU16LE(FBuffer.data() + 2 * i, units[i]);
        return true;
      }
      std::memcpy(FBuffer.data(), text.data(), length);
      return true;
    default:
      std::memcpy(FBuffer.data(), text.data(), length);
      // A number its field cannot hold whole is refused, not stored as its
      // low bits.
      return ConvertFieldValueInRange({.DataType = dt::String, .Size = static_cast<std::uint16_t>(length + 1)},
                                      StoredFormat(field), FBuffer);
  }
}

bool TTextValueConverter::ReadsBack(const TFieldDescriptor& field, const std::uint8_t* value,
                                    const std::string& text) {
  // FromText has to run first, since it fills the buffer that SameValue reads; a text it refuses
  // does not read back. Because it clears FBuffer, value must point elsewhere.
  return FromText(field, text) && SameValue(field, value, FBuffer.data());
}

}  // namespace tarn
