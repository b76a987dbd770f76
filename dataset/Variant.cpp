/*
 * Holds one tagged value and converts it on request. The tag in FType decides which storage member
 * counts: whole numbers, booleans and currency share FInt, floats and dates share FFloat, and
 * text, bytes and arrays have members of their own. The factories fill a plain variant and then
 * set the tag. The readers branch on the tag, turn Unassigned into an empty value, and end in
 * RaiseCastError for a type they do not handle; both integer readers go through WholeValue. Text
 * conversions look up the process format settings at the time of the call.
 */
#include "dataset/Variant.h"

#include <cmath>
#include <functional>

#include "engine/base/ConvertError.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/FloatCurrency.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/LocaleText.h"
#include "engine/base/NumberText.h"

namespace dataset {
namespace {

using tarn::TCurrency;

constexpr const char* CastError = "Could not convert variant of type (%s) into type (%s)";

// A float rounded to the nearest integer, halves to the even one; false
// when it lies outside [Low, High].
bool RoundToRange(double value, double low, double high, std::int64_t& result) {
  // A NaN must be stopped here: its comparisons are false, so it would pass the range test below
  // and reach the cast.
  if (!std::isfinite(value)) return false;
  // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(value);
  if (rounded < low || rounded > high) return false;
  // The range test makes this cast defined. On failure the caller's result keeps its old value.
  result = static_cast<std::int64_t>(rounded);
  return true;
}

// A date and time, a date alone or a time alone, in that order of trial.
tarn::TDateTime TextToDateTime(const std::string& text) {
  const tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  const std::function<tarn::TDateTime()> readers[] = {
      [&] { return tarn::FormattedTextToDateTime(text, settings.ShortDateFormat, settings.LongTimeFormat); },
      [&] { return tarn::FormattedTextToDate(text, settings.ShortDateFormat); },
      [&] { return tarn::FormattedTextToTime(text, settings.LongTimeFormat); },
  };
  // The first reader that does not raise gives the result. A conversion error moves on to the next
  // form; any other exception leaves the function.
  for (const auto& read : readers) {
    try {
      return read();
    } catch (const tarn::EConvertError&) {
    }
  }
  tarn::RaiseConvertError(tarn::convmsg::InvalidDateTime, {text});
}

// Tries the two words first, then a whole number, where nonzero means true: "2" gives true and "0"
// gives false.
bool TextToBoolean(const std::string& text) {
  if (tarn::CompareShortText(text, "True") == 0) return true;
  if (tarn::CompareShortText(text, "False") == 0) return false;
  std::int64_t number = 0;
  if (tarn::TryTextToInt64(text, number)) return number != 0;
  tarn::RaiseConvertError(tarn::convmsg::InvalidBoolean, {text});
}

}  // namespace

// The names are string literals, so the pointer stays valid and the caller frees nothing.
const char* VarTypeName(TVarType type) {
  switch (type) {
    case TVarType::Unassigned: return "Empty";
    case TVarType::Null: return "Null";
    case TVarType::Boolean: return "Boolean";
    case TVarType::SmallInt: return "SmallInt";
    case TVarType::Integer: return "Integer";
    case TVarType::Word: return "Word";
    case TVarType::LargeInt: return "Int64";
    case TVarType::Double: return "Double";
    case TVarType::Currency: return "Currency";
    case TVarType::Date: return "Date";
    case TVarType::String: return "String";
    case TVarType::Bytes: return "Bytes";
    case TVarType::Array: return "Array";
  }
  return "Unknown";
}

TVariant::TVariant(bool value) : FType(TVarType::Boolean), FInt(value ? 1 : 0) {}
TVariant::TVariant(std::int32_t value) : FType(TVarType::Integer), FInt(value) {}
TVariant::TVariant(std::int64_t value) : FType(TVarType::LargeInt), FInt(value) {}
TVariant::TVariant(double value) : FType(TVarType::Double), FFloat(value) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a standard conversion and beats the one to std::string. The pointer must not be null.
TVariant::TVariant(const char* value) : FType(TVarType::String), FText(value) {}
TVariant::TVariant(std::string value) : FType(TVarType::String), FText(std::move(value)) {}
TVariant::TVariant(std::vector<TVariant> items) : FType(TVarType::Array), FItems(std::move(items)) {}

TVariant TVariant::Null() {
  TVariant v;
  v.FType = TVarType::Null;
  return v;
}

// Widens into FInt and then changes the tag, so the conversions treat it like any whole number
// while GetType and operator== still tell it from an Integer.
TVariant TVariant::FromSmallInt(std::int16_t value) {
  TVariant v(static_cast<std::int32_t>(value));
  v.FType = TVarType::SmallInt;
  return v;
}

TVariant TVariant::FromWord(std::uint16_t value) {
  TVariant v(static_cast<std::int32_t>(value));
  v.FType = TVarType::Word;
  return v;
}

// FInt receives the scaled amount, not whole units: with four decimals, 1.5 is held as 15000. The
// tag must be changed, or the readers would take it for the integer 15000.
TVariant TVariant::FromCurrency(TCurrency value) {
  TVariant v(static_cast<std::int64_t>(value));
  v.FType = TVarType::Currency;
  return v;
}

TVariant TVariant::FromDate(tarn::TDateTime value) {
  TVariant v(value);
  v.FType = TVarType::Date;
  return v;
}

TVariant TVariant::FromBytes(std::vector<std::uint8_t> bytes) {
  TVariant v;
  v.FType = TVarType::Bytes;
  v.FBytes = std::move(bytes);
  return v;
}

void TVariant::RaiseCastError(TVarType target) const {
  tarn::RaiseConvertError(CastError, {VarTypeName(FType), VarTypeName(target)});
}

// Currency is left out although it also lives in FInt, because its number is scaled and must be
// divided before it can serve as a whole value.
bool TVariant::IsIntegral() const {
  switch (FType) {
    case TVarType::Boolean:
    case TVarType::SmallInt:
    case TVarType::Integer:
    case TVarType::Word:
    case TVarType::LargeInt:
      return true;
    default:
      return false;
  }
}

// The value as a float, for the numeric and date types only.
double TVariant::FloatOf() const {
  if (IsIntegral()) return static_cast<double>(FInt);
  if (FType == TVarType::Currency) return static_cast<double>(FInt) / tarn::CurrencyScale;
  // Callers check the type first: text, Null, bytes and arrays would also end up here and read as
  // the untouched 0.
  return FFloat;
}

bool TVariant::AsBoolean() const {
  if (FType == TVarType::Unassigned) return false;
  if (FType == TVarType::String) return TextToBoolean(FText);
  // Currency needs no scaling for a zero test; even its smallest amount has a nonzero FInt and
  // reads as true.
  if (IsIntegral() || FType == TVarType::Currency) return FInt != 0;
  if (FType == TVarType::Double || FType == TVarType::Date) return FFloat != 0;
  RaiseCastError(TVarType::Boolean);
}

std::int32_t TVariant::AsInteger() const {
  const std::int64_t wide = WholeValue(TVarType::Integer);
  // The check follows the rounding, so 2147483647.4 still fits as 2147483647, while 2147483647.5
  // rounds to 2147483648 and raises.
  if (wide < INT32_MIN || wide > INT32_MAX) RaiseCastError(TVarType::Integer);
  return static_cast<std::int32_t>(wide);
}

std::int64_t TVariant::AsLargeInt() const { return WholeValue(TVarType::LargeInt); }

// The value as a whole number, floats rounded; Target names the type asked
// for in the error.
std::int64_t TVariant::WholeValue(TVarType target) const {
  constexpr double Low = -9.2233720368547758e18;  // -2^63
  constexpr double High = 9.2233720368547748e18;  // the largest float below 2^63
  if (FType == TVarType::Unassigned) return 0;
  if (IsIntegral()) return FInt;
  std::int64_t value = 0;
  if (FType == TVarType::String) {
    // Whole-number text is read directly, because a double holds only 53 bits and would lose the
    // last digits of a long value. Other numeric text takes the float path below, where 2.5 rounds
    // to 2.
    if (tarn::TryTextToInt64(FText, value)) return value;
    double number = 0;
    // Text that is no number raises an error quoting the text; a number too large for the range
    // raises the cast error instead.
    if (!tarn::TryTextToFloat(FText, tarn::GetFormatSettings().DecimalSeparator, number))
      tarn::RaiseConvertError(tarn::convmsg::InvalidInteger, {FText});
    if (!RoundToRange(number, Low, High, value)) RaiseCastError(target);
    return value;
  }
  // A value outside the range falls through to the same cast error as a type with no numeric
  // reading, such as Null or Bytes.
  if ((FType == TVarType::Double || FType == TVarType::Date || FType == TVarType::Currency) &&
      RoundToRange(FloatOf(), Low, High, value))
    return value;
  RaiseCastError(target);
}

double TVariant::AsDouble() const {
  if (FType == TVarType::Unassigned) return 0;
  if (FType == TVarType::String) return tarn::TextToFloat(FText, tarn::GetFormatSettings().DecimalSeparator);
  if (IsIntegral() || FType == TVarType::Currency || FType == TVarType::Double || FType == TVarType::Date)
    return FloatOf();
  RaiseCastError(TVarType::Double);
}

TCurrency TVariant::AsCurrency() const {
  if (FType == TVarType::Unassigned) return 0;
  if (FType == TVarType::Currency) return FInt;
  if (FType == TVarType::String) return tarn::TextToCurr(FText, tarn::GetFormatSettings().DecimalSeparator);
  if (IsIntegral()) {
    // Compares with the limits divided by the scale before multiplying, so the product below
    // cannot overflow.
    if (FInt > tarn::CurrencyMaxValue / tarn::CurrencyScale || FInt < tarn::CurrencyMinValue / tarn::CurrencyScale)
      RaiseCastError(TVarType::Currency);
    return FInt * tarn::CurrencyScale;
  }
  if (FType == TVarType::Double || FType == TVarType::Date) {
    // The conversion the program's money uses, so a float field's amount
    // reads the same through GetAsCurrency as through the program's sums.
    TCurrency value = 0;
    if (!tarn::TryFloatToCurr(FFloat, value)) RaiseCastError(TVarType::Currency);
    return value;
  }
  RaiseCastError(TVarType::Currency);
}

tarn::TDateTime TVariant::AsDateTime() const {
  if (FType == TVarType::Unassigned) return 0;
  if (FType == TVarType::String) return TextToDateTime(FText);
  // Numbers are taken as the date's own float form with no range check; currency is unscaled first
  // by FloatOf.
  if (IsIntegral() || FType == TVarType::Currency || FType == TVarType::Double || FType == TVarType::Date)
    return FloatOf();
  RaiseCastError(TVarType::Date);
}

std::string TVariant::AsString() const {
  const tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  switch (FType) {
    case TVarType::Unassigned: return {};
    case TVarType::Boolean: return FInt != 0 ? "True" : "False";
    case TVarType::SmallInt:
    case TVarType::Integer:
    case TVarType::Word:
    case TVarType::LargeInt: return tarn::IntToText(FInt);
    // Uses the system's decimal separator and 15 digits, so this is text for display; a double can
    // need 17 digits to read back exactly.
    case TVarType::Double: return tarn::FloatToGeneralText(FFloat, settings.DecimalSeparator, 15);
    case TVarType::Currency: return tarn::CurrToGeneralText(FInt, settings.DecimalSeparator);
    case TVarType::Date: return tarn::FormatDateTimeText("c", FFloat, settings);
    case TVarType::String: return FText;
    case TVarType::Bytes: return std::string(FBytes.begin(), FBytes.end());
    // Null and Array arrive here and raise, so test IsNull before asking for text that may be
    // missing.
    default: RaiseCastError(TVarType::String);
  }
}

std::vector<std::uint8_t> TVariant::AsBytes() const {
  if (FType == TVarType::Bytes) return FBytes;
  // The characters are copied byte for byte, with no terminating zero and no change of encoding.
  if (FType == TVarType::String) return std::vector<std::uint8_t>(FText.begin(), FText.end());
  if (FType == TVarType::Unassigned) return {};
  RaiseCastError(TVarType::Bytes);
}

bool operator==(const TVariant& a, const TVariant& b) {
  // No conversion takes place: an Integer 1 and a LargeInt 1 are unequal. Two Nulls are equal,
  // unlike in SQL.
  if (a.FType != b.FType) return false;
  switch (a.FType) {
    case TVarType::Unassigned:
    case TVarType::Null: return true;
    case TVarType::Double:
    case TVarType::Date: return a.FFloat == b.FFloat;
    case TVarType::String: return a.FText == b.FText;
    case TVarType::Bytes: return a.FBytes == b.FBytes;
    // Compares the lengths and then the elements through this same operator, so nested arrays work
    // too.
    case TVarType::Array: return a.FItems == b.FItems;
    // The types left here keep their value in FInt. A new type stored elsewhere needs its own
    // case, or its values would all compare equal.
    default: return a.FInt == b.FInt;
  }
}

}  // namespace dataset
