/*
 * Converts stored values from one data type to another. The main route works in place: source and
 * target share the start of one buffer, so each step loads the source before it writes. Run checks
 * the sizes, settles equal, BLOB and byte types, then picks a routine by source type; these end in
 * shared writers that leave a placeholder and return false on failure. CastTokenValue wraps that
 * route for tokens with a separate work buffer and turns failure into NULL. ConvertValueClamped is
 * an independent route with separate source and target that limits out-of-range numbers and
 * reports it through a flag.
 */
#include "engine/expr/ValueConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/Currency.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/expr/ExpToken.h"

namespace tarn {

namespace {

constexpr std::int64_t MillisecondsPerDay = MSecsPerDay;
// The day number of 1899-12-30, day 0 of the platform's float date-time.
constexpr std::int32_t FloatDateTimeDayZero = DateDelta;

// ---- text, date and BCD forms ------------------------------------------------
// The conversion's view of the base library's canonical text, date and BCD
// routines: each answers nothing instead of raising.

template <typename Reader>
auto Attempt(Reader reader) -> std::optional<decltype(reader())> {
  // Only exceptions derived from std::exception become an empty result; anything else travels on
  // to the catch-all in ConvertFieldValue or ConvertFieldValueInRange.
  try {
    return reader();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Takes the optional straight from Attempt, so a text that could not be read and a date-time that
// has no time stamp end in the same empty result.
std::optional<TTimeStamp> TimeStampOf(std::optional<TDateTime> value) {
  TTimeStamp stamp;
  if (!value || !TryDateTimeToTimeStamp(*value, stamp)) return std::nullopt;
  return stamp;
}

std::optional<std::int32_t> DateTextToDay(const std::string& text) {
  std::optional<TTimeStamp> stamp = TimeStampOf(Attempt([&] { return SQLTextToDate(text); }));
  if (!stamp) return std::nullopt;
  return stamp->Date;
}

std::optional<std::int32_t> TimeTextToMilliseconds(const std::string& text) {
  std::optional<TTimeStamp> stamp = TimeStampOf(Attempt([&] { return SQLTextToTime(text); }));
  if (!stamp) return std::nullopt;
  return stamp->Time;
}

std::optional<double> DateTimeTextToTimestamp(const std::string& text) {
  std::optional<TTimeStamp> stamp = TimeStampOf(Attempt([&] { return SQLTextToDateTime(text); }));
  if (!stamp) return std::nullopt;
  // A timestamp is the day number times 86,400,000 plus the milliseconds of the day. The cast
  // comes first so that the product is formed in floating point; day numbers in the low millions
  // stay far below 2^53, where a double still holds every integer.
  return static_cast<double>(stamp->Date) * MillisecondsPerDay + stamp->Time;
}

std::optional<bool> BooleanTextToBoolean(const std::string& text) {
  return Attempt([&] { return SQLTextToBoolean(text); });
}

std::optional<double> FloatTextToFloat(const std::string& text) {
  return Attempt([&] { return SQLTextToFloat(text); });
}

// Currency text is read, like float text, with '.' as the decimal separator
// whatever the system's separator is, so that a value written as text reads
// back the same on every machine.
std::optional<std::int64_t> CurrencyTextToCurrency(const std::string& text) {
  return Attempt([&] { return SQLTextToCurr(text); });
}

std::string DayToDateText(std::int32_t day) { return DateToSQLText(TimeStampToDateTime({.Date = day, .Time = 0})); }

// A time goes through the date-time of its time of day on day 0.
std::string MillisecondsToTimeText(std::int32_t ms) {
  return TimeToSQLText(true, TimeStampToDateTime({.Date = DateDelta, .Time = ms}));
}

std::string TimestampToDateTimeText(std::int32_t day, std::int32_t ms) {
  return DateTimeToSQLText(true, TimeStampToDateTime({.Date = day, .Time = ms}));
}

std::string FloatToValueText(double value) { return FloatToSQLText(value); }

std::string CurrencyToValueText(std::int64_t currency) { return CurrToSQLText(currency); }

// Reads a whole record from bcd, so the caller must have made sure that many bytes are there. A
// malformed record gives nothing.
std::optional<std::int64_t> BcdValueToCurrency(const std::uint8_t* bcd) {
  TStoredBCD record;
  record.LoadFrom(bcd);
  TCurrency value = 0;
  if (!TryStoredBCDToCurr(record, value)) return std::nullopt;
  return value;
}

bool CurrencyToBcdValue(std::int64_t currency, std::uint8_t scale, std::uint8_t* bcd) {
  TStoredBCD record;
  try {
    CurrToStoredBCD(scale, record, currency);
  } catch (const std::exception&) {
    return false;
  }
  // Stored only after the encoding succeeded, so a failure leaves the bytes at bcd as they were.
  record.StoreTo(bcd);
  return true;
}

// Supplies the date for a time turned into a timestamp, which makes that conversion depend on the
// clock: the same time gives another timestamp tomorrow. If the current date-time has no time
// stamp, it falls back to 1899-12-30.
std::int32_t TodayDayNumber() {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(GetCurrentDateTime(), stamp)) return DateDelta;
  return stamp.Date;
}

// ---- stored values ----------------------------------------------------------

std::int16_t ReadInt16(const std::uint8_t* p) { return ReadI16LE(p); }
std::uint16_t ReadWord(const std::uint8_t* p) { return ReadU16LE(p); }
std::int32_t ReadInt32(const std::uint8_t* p) { return ReadI32LE(p); }
std::int64_t ReadInt64(const std::uint8_t* p) { return ReadI64LE(p); }
double ReadDouble(const std::uint8_t* p) { return ReadF64LE(p); }

// Writers of the low bits of a value.
void WriteInt16(std::uint8_t* p, std::int64_t v) { WriteU16LE(p, static_cast<std::uint16_t>(v)); }
void WriteInt32(std::uint8_t* p, std::int64_t v) { WriteU32LE(p, static_cast<std::uint32_t>(v)); }
void WriteInt64(std::uint8_t* p, std::int64_t v) { WriteI64LE(p, v); }
void WriteDouble(std::uint8_t* p, double v) { WriteF64LE(p, v); }

// The bytes a value of a fixed-size type occupies whatever size it is given
// with; 0 for the types whose size is their own.
std::size_t FixedValueSize(TEngineDataType t) {
  switch (t) {
    // These report 0 so that Run's check of fixed sizes passes them by; for them only the sizes
    // given in the formats count.
    case dt::String:
    case dt::Blob:
    case dt::Bytes:
    case dt::VarBytes:
      return 0;
    default:
      return GetMaxValueSize(t, st::None);
  }
}

bool IsIntegerType(TEngineDataType t) {
  return t == dt::SmallInt || t == dt::Integer || t == dt::Word || t == dt::LargeInt;
}

// The value of an integer source, widened.
std::int64_t ReadIntegerSource(TEngineDataType t, const std::uint8_t* p) {
  // The type decides the sign: the bytes FF FF read as -1 for a SmallInt but as 65535 for a Word.
  switch (t) {
    case dt::SmallInt: return ReadInt16(p);
    case dt::Word: return ReadWord(p);
    case dt::Integer: return ReadInt32(p);
    case dt::LargeInt: return ReadInt64(p);
    default: return 0;
  }
}

// Writes the low bits of v into an integer target (no range check).
void WriteIntegerTarget(TEngineDataType t, std::uint8_t* p, std::int64_t v) {
  // Keeping the low bits means that 70000 written to a SmallInt or Word becomes 4464 (70000 -
  // 65536). WriteInteger makes the range test when one is wanted.
  switch (t) {
    case dt::SmallInt:
    case dt::Word:
      WriteInt16(p, v);
      break;
    case dt::Integer:
      WriteInt32(p, v);
      break;
    case dt::LargeInt:
      WriteInt64(p, v);
      break;
    default:
      break;
  }
}

// The value fits the integer target whole. LargeInt holds every value that
// reaches it; the narrower types hold their own range only.
bool FitsIntegerTarget(TEngineDataType t, std::int64_t v) {
  switch (t) {
    case dt::SmallInt:
      return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
    case dt::Word:
      return v >= 0 && v <= std::numeric_limits<std::uint16_t>::max();
    case dt::Integer:
      return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    default:
      return true;
  }
}

// Truncation toward zero of a float that must fit a signed 64-bit integer.
std::optional<std::int64_t> TruncateToInt64(long double v) {
  // The negated test also refuses NaN, for which both comparisons are false. The lower bound lies
  // one below the smallest 64-bit integer because truncation toward zero would bring a value just
  // above it back into range; the upper bound excludes 2^63, which does not fit. A cast outside
  // the range would be undefined.
  if (!(v > -9223372036854775809.0L && v < 9223372036854775808.0L)) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(v));
}

// An amount as currency (ten-thousandths), rounded to nearest; fails beyond
// the 64-bit range.
std::optional<std::int64_t> FloatToCurrency(long double amount) {
  // Rounding happens after scaling: 1.23456 becomes 12345.6 and then 12346. nearbyint follows the
  // current rounding mode, by default ties to even.
  long double scaled = std::nearbyint(amount * CurrencyScale);
  if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) return std::nullopt;
  return static_cast<std::int64_t>(scaled);
}

std::optional<std::int64_t> IntegerToCurrency(std::int64_t v) {
  std::int64_t result = 0;
  // The builtin returns true on overflow. The largest whole amount that passes is
  // 922,337,203,685,477.
  if (__builtin_mul_overflow(v, CurrencyScale, &result)) return std::nullopt;
  return result;
}

// ---- integer text ------------------------------------------------------------

// Reads an integer text: leading blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$", "x" or "0x". Decimal text must lie in the
// range of Bits; hexadecimal text gives the bit pattern of at most Bits bits.
std::optional<std::int64_t> ReadIntegerText(const std::string& text, int bits) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign is read before the hexadecimal prefix, so "-$10" is accepted and gives -16.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A text that is empty, blank, or only a sign or prefix has no digits and fails instead of
  // giving 0.
  if (i >= text.size()) return std::nullopt;
  // The largest magnitude allowed. With 32 bits, decimal text may reach 2,147,483,647, or
  // 2,147,483,648 after a minus, and hexadecimal text 0xFFFFFFFF. 64-bit hexadecimal is a case of
  // its own because shifting a 64-bit value by 64 is undefined.
  const std::uint64_t limitMagnitude =
      hex ? (bits == 64 ? ~0ULL : (1ULL << bits) - 1)
          : (negative ? (1ULL << (bits - 1)) : (1ULL << (bits - 1)) - 1);
  const unsigned base = hex ? 16 : 10;
  std::uint64_t magnitude = 0;
  // Every remaining character must be a digit of the base, so trailing blanks make the text fail.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Tests before multiplying, so the magnitude itself cannot overflow. At limit 2147483647 and
    // magnitude 214748364, the digit 7 gives (limit - 7) / 10 = 214748364 and passes; the digit 8
    // gives 214748363 and is refused.
    if (magnitude > (limitMagnitude - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  // Negating in unsigned arithmetic also works for the smallest integer, whose magnitude has no
  // positive signed counterpart.
  std::uint64_t pattern = negative ? (0 - magnitude) : magnitude;
  // Narrowing to 32 bits and widening again extends the sign: "$FFFFFFFF" gives -1, not
  // 4294967295.
  if (bits == 32) return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern)));
  return static_cast<std::int64_t>(pattern);
}

std::string UnsignedText(std::uint64_t v) { return std::to_string(v); }

// ---- the conversion ----------------------------------------------------------

class TConversion {
 public:
  // inRange: an integer target must hold the value whole instead of
  // keeping its low bits.
  TConversion(const TValueFormat& source, const TValueFormat& target, std::span<std::uint8_t> buffer, bool inRange)
      : Source(source), Target(target), Buffer(buffer), P(buffer.data()), InRange(inRange) {}

  bool Run();

 private:
  // Each of these returns true once the target form stands at the start of the buffer, and false
  // after leaving a placeholder or zeros there. They rely on the checks Run makes first.
  bool FromString();
  bool FromDate();
  bool FromBoolean();
  bool FromNumber();
  bool FromTime();
  bool FromTimestamp();

  bool Raw();
  bool Unsupported();
  bool Fail();
  bool WriteText(const std::string& text);
  bool WriteNumber(std::int64_t integer, std::optional<long double> floatValue, std::optional<std::int64_t> currency);
  bool WriteBcd(std::optional<std::int64_t> currency);
  bool WriteInteger(std::int64_t v);

  TValueFormat Source;
  TValueFormat Target;
  std::span<std::uint8_t> Buffer;
  // Start of Buffer, where the source is read and the target is written. After the first write the
  // source value can no longer be read from here.
  std::uint8_t* P;
  bool InRange;
};

bool TConversion::Run() {
  // Everything below indexes the buffer by these sizes. A buffer that is too small is refused
  // untouched.
  if (Buffer.size() < Source.Size || Buffer.size() < Target.Size) return false;
  if (Source.DataType == Target.DataType) {
    // A shorter text target needs its own terminator: "abcdef" (size 7) into size 4 becomes "abc".
    if (Source.DataType == dt::String && Target.Size < Source.Size && Target.Size > 0) P[Target.Size - 1] = 0;
    return true;
  }
  // Such a source is left as it is and counts as converted.
  if (Source.DataType == dt::Blob || !IsTableFieldType(Source.DataType)) return true;
  // Byte strings are not interpreted: a target other than a BLOB takes over the bytes in place,
  // apart from the zero that ends a shorter one.
  if (Source.DataType == dt::Bytes || Source.DataType == dt::VarBytes) {
    if (Target.DataType == dt::Blob) {
      std::memset(P, 0, Target.Size);
      return false;
    }
    if (Target.Size < Source.Size && Target.Size > 0) P[Target.Size - 1] = 0;
    return true;
  }
  // Numbers, dates and times are read and written whole: a buffer that cannot
  // hold them fails instead of being read or written past its end.
  if (Buffer.size() < FixedValueSize(Source.DataType) || Buffer.size() < FixedValueSize(Target.DataType)) return false;
  if (!IsTableFieldType(Target.DataType) || Target.DataType == dt::Blob) return Unsupported();
  if (Target.DataType == dt::Bytes || Target.DataType == dt::VarBytes) return Raw();
  // Equal types, BLOBs and byte types are settled by now, so none of the routines below has to
  // handle them.
  switch (Source.DataType) {
    case dt::String: return FromString();
    case dt::Date: return FromDate();
    case dt::Boolean: return FromBoolean();
    case dt::Time: return FromTime();
    case dt::Timestamp: return FromTimestamp();
    default: return FromNumber();
  }
}

bool TConversion::Raw() {
  // The source bytes stay where they are; a text is padded with zeros to its
  // size first, and what lies beyond the source in a larger target is zeroed.
  if (Source.DataType == dt::String) {
    // Without this step, bytes left behind the terminator would become part of the byte value, and
    // two equal texts could give different bytes.
    auto* end = static_cast<std::uint8_t*>(std::memchr(P, 0, Source.Size));
    if (end != nullptr) std::memset(end, 0, static_cast<std::size_t>(P + Source.Size - end));
  }
  if (Target.Size > Source.Size) std::memset(P + Source.Size, 0, Target.Size - Source.Size);
  return true;
}

// Answers a pair of types that has no conversion, whereas Fail answers a value that could not be
// converted within a supported pair.
bool TConversion::Unsupported() {
  std::memset(P, 0, Target.Size);
  return false;
}

// The placeholder a failed conversion leaves: the float date-time 0 for date
// and time targets, zeros (an empty text) for the rest.
bool TConversion::Fail() {
  // The fixed-width writes below rely on Run having refused a buffer shorter than the target type.
  switch (Target.DataType) {
    case dt::Date:
      WriteInt32(P, FloatDateTimeDayZero);
      break;
    case dt::Time:
      WriteInt32(P, 0);
      break;
    case dt::Timestamp:
      WriteDouble(P, static_cast<double>(FloatDateTimeDayZero) * MillisecondsPerDay);
      break;
    case dt::String:
      if (!Buffer.empty()) P[0] = 0;
      break;
    default:
      std::memset(P, 0, Target.Size);
      break;
  }
  return false;
}

bool TConversion::WriteText(const std::string& text) {
  // The limit is the buffer, not the target's size, so a text longer than the target still
  // succeeds here. CastTokenValue does the cutting: "12345" for a target of size 4 ends as "123".
  if (text.size() + 1 > Buffer.size()) return Fail();
  std::memcpy(P, text.data(), text.size());
  P[text.size()] = 0;
  return true;
}

// Accepts an empty amount so that overflow in scaling, unreadable text and a failed encoding all
// leave the same placeholder.
bool TConversion::WriteBcd(std::optional<std::int64_t> currency) {
  if (!currency) return Fail();
  if (!CurrencyToBcdValue(*currency, Target.Scale, P)) return Fail();
  return true;
}

bool TConversion::WriteInteger(std::int64_t v) {
  // With InRange set, 70000 for a SmallInt fails and leaves zeros; without it, the low bits are
  // stored.
  if (InRange && !FitsIntegerTarget(Target.DataType, v)) return Fail();
  WriteIntegerTarget(Target.DataType, P, v);
  return true;
}

// Writes a number to a numeric, boolean or text target. integer is the value
// of an integer or boolean source; floatValue is set for a Float source and
// currency for a BCD source.
bool TConversion::WriteNumber(std::int64_t integer, std::optional<long double> floatValue,
                              std::optional<std::int64_t> currency) {
  const TEngineDataType t = Target.DataType;
  if (t == dt::Boolean) {
    bool nonZero = floatValue ? *floatValue != 0 : (currency ? *currency != 0 : integer != 0);
    // A true number sets all 16 bits, while FromString writes 1 for a true text. CastTokenValue
    // evens this out through its normalizer; a direct caller of ConvertFieldValue sees the
    // difference.
    WriteInt16(P, nonZero ? -1 : 0);
    return true;
  }
  if (IsIntegerType(t)) {
    std::int64_t v = integer;
    if (floatValue) {
      // NaN, infinities and values beyond 64 bits fail here whether or not InRange is set, since
      // they have no low bits to keep.
      std::optional<std::int64_t> truncated = TruncateToInt64(*floatValue);
      if (!truncated) return Fail();
      v = *truncated;
    } else if (currency) {
      // Integer division drops the fraction toward zero: -2.5 is held as -25000 and gives -2.
      v = *currency / CurrencyScale;
    }
    return WriteInteger(v);
  }
  if (t == dt::Float) {
    long double v = floatValue ? *floatValue
                               : (currency ? static_cast<long double>(*currency) / CurrencyScale
                                           : static_cast<long double>(integer));
    // A double holds 53 significant bits, so a LargeInt such as 9007199254740993 is rounded, here
    // to 9007199254740992, and still counts as converted.
    WriteDouble(P, static_cast<double>(v));
    return true;
  }
  if (t == dt::BCD) {
    if (floatValue) return WriteBcd(FloatToCurrency(*floatValue));
    // A BCD source cannot arrive here because Run answers equal types first, so the value is in
    // integer.
    return WriteBcd(IntegerToCurrency(integer));
  }
  return Unsupported();
}

bool TConversion::FromNumber() {
  const TEngineDataType s = Source.DataType;
  const TEngineDataType t = Target.DataType;
  if (s == dt::Float) {
    // Read into a local before any writer runs, since the writers overwrite the same bytes.
    const double v = ReadDouble(P);
    if (t == dt::String) return WriteText(FloatToValueText(v));
    return WriteNumber(0, v, std::nullopt);
  }
  if (s == dt::BCD) {
    std::optional<std::int64_t> currency = BcdValueToCurrency(P);
    if (!currency) return Fail();
    if (t == dt::String) return WriteText(CurrencyToValueText(*currency));
    return WriteNumber(0, std::nullopt, currency);
  }
  const std::int64_t v = ReadIntegerSource(s, P);
  if (t == dt::String) return WriteText(s == dt::Word ? UnsignedText(static_cast<std::uint16_t>(v)) : std::to_string(v));
  return WriteNumber(v, std::nullopt, std::nullopt);
}

bool TConversion::FromBoolean() {
  // Any set bit means true, so both forms written in this code, 1 and -1, read back as true.
  const bool value = ReadWord(P) != 0;
  if (Target.DataType == dt::String) return WriteText(value ? "True" : "False");
  if (Target.DataType == dt::Boolean || IsIntegerType(Target.DataType) || Target.DataType == dt::Float ||
      Target.DataType == dt::BCD)
    return WriteNumber(value ? 1 : 0, std::nullopt, std::nullopt);
  return Unsupported();
}

bool TConversion::FromString() {
  // The text of exactly the source size, of which the readers see at most
  // the first 255 characters.
  const void* end = std::memchr(P, 0, Source.Size);
  // Without a zero inside the source size, the whole size is text.
  std::size_t length = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - P) : Source.Size;
  if (length > 255) length = 255;
  // A copy is needed because the result is written over the bytes being parsed.
  const std::string text(reinterpret_cast<const char*>(P), length);
  switch (Target.DataType) {
    case dt::Date: {
      std::optional<std::int32_t> day = DateTextToDay(text);
      if (!day) return Fail();
      WriteInt32(P, *day);
      return true;
    }
    case dt::Time: {
      std::optional<std::int32_t> ms = TimeTextToMilliseconds(text);
      if (!ms) return Fail();
      WriteInt32(P, *ms);
      return true;
    }
    case dt::Timestamp: {
      std::optional<double> stamp = DateTimeTextToTimestamp(text);
      if (!stamp) return Fail();
      WriteDouble(P, *stamp);
      return true;
    }
    case dt::Boolean: {
      std::optional<bool> value = BooleanTextToBoolean(text);
      if (!value) return Fail();
      WriteInt16(P, *value ? 1 : 0);
      return true;
    }
    case dt::SmallInt:
    case dt::Integer:
    case dt::Word: {
      // The narrow types are all read as signed 32-bit values first and narrowed by WriteInteger.
      // "40000" therefore fits a Word, while for a SmallInt it fails or keeps its low bits,
      // depending on InRange.
      std::optional<std::int64_t> v = ReadIntegerText(text, 32);
      if (!v) return Fail();
      return WriteInteger(*v);
    }
    case dt::LargeInt: {
      std::optional<std::int64_t> v = ReadIntegerText(text, 64);
      if (!v) return Fail();
      // The reader has already held the value to 64 bits, so no range test is left to make.
      WriteInt64(P, *v);
      return true;
    }
    case dt::Float: {
      std::optional<double> v = FloatTextToFloat(text);
      if (!v) return Fail();
      WriteDouble(P, *v);
      return true;
    }
    case dt::BCD:
      return WriteBcd(CurrencyTextToCurrency(text));
    default:
      return Unsupported();
  }
}

bool TConversion::FromDate() {
  const std::int32_t day = ReadInt32(P);
  switch (Target.DataType) {
    case dt::String:
      // A day outside 0001-01-01 .. 9999-12-31 has no date text.
      if (day < MinDayNumber || day > MaxDayNumber) return Fail();
      return WriteText(DayToDateText(day));
    case dt::Timestamp:
      WriteDouble(P, static_cast<double>(day) * MillisecondsPerDay);
      return true;
    // Numbers, booleans and times are refused as targets and receive zeros.
    default:
      return Unsupported();
  }
}

bool TConversion::FromTime() {
  const std::int32_t ms = ReadInt32(P);
  switch (Target.DataType) {
    case dt::String:
      // Only a time of day has a time text.
      if (ms < 0 || ms >= MillisecondsPerDay) return Fail();
      return WriteText(MillisecondsToTimeText(ms));
    case dt::Timestamp:
      // The time is placed on the current day, not on day 0.
      WriteDouble(P, static_cast<double>(TodayDayNumber()) * MillisecondsPerDay + ms);
      return true;
    default:
      return Unsupported();
  }
}

bool TConversion::FromTimestamp() {
  const double stamp = ReadDouble(P);
  // Rounds to whole milliseconds before splitting, so that a carry reaches the day: 86,399,999.6
  // becomes 86,400,000, which is day 1 at 0 ms, not the last millisecond of day 0.
  std::optional<std::int64_t> total = TruncateToInt64(std::nearbyint(static_cast<long double>(stamp)));
  if (!total) return Fail();
  // Floor division keeps the milliseconds of the day in 0 .. 86,399,999.
  std::int64_t day = *total / MillisecondsPerDay;
  // The remainder takes the sign of the total. For -1 the division gives day 0 and -1 ms, which
  // the correction below turns into day -1 and 86,399,999 ms.
  std::int64_t ms = *total % MillisecondsPerDay;
  if (ms < 0) {
    ms += MillisecondsPerDay;
    --day;
  }
  switch (Target.DataType) {
    case dt::String:
      if (day < MinDayNumber || day > MaxDayNumber) return Fail();
      return WriteText(TimestampToDateTimeText(static_cast<std::int32_t>(day), static_cast<std::int32_t>(ms)));
    case dt::Date:
      // A 64-bit total can reach about 10^11 days, which would not fit the 32-bit day.
      if (day < std::numeric_limits<std::int32_t>::min() || day > std::numeric_limits<std::int32_t>::max())
        return Fail();
      WriteInt32(P, day);
      return true;
    case dt::Time:
      // The day is dropped without a check, since the milliseconds are already within one day.
      WriteInt32(P, ms);
      return true;
    default:
      return Unsupported();
  }
}

}  // namespace

// Converts in place; an integer target keeps the low bits of a value too large for it. After false
// the buffer may hold a placeholder, zeros or still the source (when it was too small or a routine
// raised), so only the return value tells whether it can be used.
bool ConvertFieldValue(const TValueFormat& source, const TValueFormat& target, std::span<std::uint8_t> buffer) {
  try {
    return TConversion(source, target, buffer, false).Run();
  } catch (...) {
    // A reader or writer that raised counts as a failed conversion.
    return false;
  }
}

// Differs from ConvertFieldValue only for the narrower integer targets: a value outside their
// range fails instead of losing its high bits.
bool ConvertFieldValueInRange(const TValueFormat& source, const TValueFormat& target,
                              std::span<std::uint8_t> buffer) {
  try {
    return TConversion(source, target, buffer, true).Run();
  } catch (...) {
    return false;
  }
}

namespace {

// Makes a Boolean target 0 or 1 however the cast leaves it, also when it raised.
class TBooleanNormalizer {
 public:
  explicit TBooleanNormalizer(TExpToken& token) : Token(token) {}
  ~TBooleanNormalizer() {
    // Type and buffer are looked up at this point, not in the constructor, because the cast may
    // resize the token meanwhile. The capacity test keeps the two-byte access inside a buffer that
    // a short BLOB may have sized.
    if (Token.DataType == dt::Boolean && Token.Value() != nullptr && Token.ValueCapacity() >= 2)
      WriteU16LE(Token.Value(), NormalizeBoolean(ReadU16LE(Token.Value())));
  }
  TBooleanNormalizer(const TBooleanNormalizer&) = delete;
  TBooleanNormalizer& operator=(const TBooleanNormalizer&) = delete;

 private:
  TExpToken& Token;
};

std::size_t SizeOf(const TExpToken& token) {
  return token.Value() == nullptr ? 0 : static_cast<std::size_t>(std::max<std::int32_t>(token.Size(), 0));
}

void ZeroValue(TExpToken& token) {
  if (token.Value() != nullptr) std::memset(token.Value(), 0, SizeOf(token));
}

}  // namespace

// The caller sets the target's type, size and scale beforehand, and they steer the conversion. A
// NULL source or a failed conversion sets target.IsNull; success leaves the flag as it was.
void CastTokenValue(TExpToken& target, const TExpToken& source) {
  // Declared first so that its destructor runs on every way out below.
  TBooleanNormalizer normalizer(target);
  if (source.IsNull) {
    target.IsNull = true;
    ZeroValue(target);
    return;
  }
  const std::size_t sourceSize = SizeOf(source);
  if (source.DataType == dt::Blob || target.DataType == dt::Blob) {
    // A text target keeps its own size and is cut to it with a terminator; any other target takes
    // over the source's size and bytes unconverted.
    if (target.DataType == dt::String) {
      const std::size_t targetSize = SizeOf(target);
      if (targetSize == 0) return;
      const std::size_t copied = std::min(sourceSize, targetSize);
      if (copied > 0) std::memcpy(target.Value(), source.Value(), copied);
      target.Value()[targetSize - 1] = 0;
    } else {
      target.SetDataSize(static_cast<std::int32_t>(sourceSize));
      if (sourceSize > 0) std::memcpy(target.Value(), source.Value(), sourceSize);
    }
    return;
  }
  // The work buffer holds the largest value of any type and the whole target,
  // whatever its size.
  const std::size_t targetSize = SizeOf(target);
  // Zero-filled because the copy back takes targetSize bytes whether or not the conversion wrote
  // them all.
  std::vector<std::uint8_t> work(std::max<std::size_t>(MaxValueBufferSize, targetSize), 0);
  const std::size_t copied = std::min<std::size_t>(sourceSize, MaxValueBufferSize);
  if (copied > 0) std::memcpy(work.data(), source.Value(), copied);
  // A longer text is cut to 512 characters and keeps its terminating zero.
  if (sourceSize >= MaxValueBufferSize) work[MaxValueBufferSize - 1] = 0;
  const TValueFormat from{.DataType = source.DataType, .Size = static_cast<std::uint16_t>(copied), .Scale = source.Scale};
  // The format's size has 16 bits. Limiting it keeps a target of 65536 bytes from wrapping to size
  // 0.
  const TValueFormat to{
      .DataType = target.DataType,
      .Size = static_cast<std::uint16_t>(std::min<std::size_t>(targetSize, std::numeric_limits<std::uint16_t>::max())),
      .Scale = target.Scale};
  if (ConvertFieldValue(from, to, work)) {
    if (targetSize == 0) return;
    std::memcpy(target.Value(), work.data(), targetSize);
    // Ends a result that was longer than the target, which WriteText lets through.
    if (target.DataType == dt::String) target.Value()[targetSize - 1] = 0;
  } else {
    // The placeholder stays behind in the work buffer, so a failed date arrives as zeros with the
    // null flag, not as 1899-12-30.
    ZeroValue(target);
    target.IsNull = true;
  }
}

std::int32_t GetIntegerValue(TEngineDataType type, const std::uint8_t* value) {
  switch (type) {
    case dt::SmallInt: return ReadInt16(value);
    case dt::Word: return ReadWord(value);
    case dt::Integer: return ReadInt32(value);
    // Takes the low 32 bits only, without a range check: 4294967297 gives 1.
    case dt::LargeInt: return static_cast<std::int32_t>(ReadU32LE(value));
    default: return 0;
  }
}

long double GetFloatValue(TEngineDataType type, const std::uint8_t* value) {
  switch (type) {
    case dt::SmallInt:
    case dt::Word:
    case dt::Integer:
    case dt::LargeInt:
      return static_cast<long double>(ReadIntegerSource(type, value));
    case dt::Float:
      return ReadDouble(value);
    case dt::BCD: {
      std::optional<std::int64_t> currency = BcdValueToCurrency(value);
      // A malformed record counts as 0, and the caller gets no sign of it.
      return currency ? static_cast<long double>(*currency) / CurrencyScale : 0.0L;
    }
    default:
      return 0.0L;
  }
}

namespace {

// Limits a number to the range of T. It only ever sets clamped, so the caller must clear the flag
// first. NaN is caught separately because it would pass both range tests and reach a cast that is
// undefined for it.
template <typename T>
T ClampTo(long double v, bool& clamped) {
  constexpr long double low = static_cast<long double>(std::numeric_limits<T>::min());
  constexpr long double high = static_cast<long double>(std::numeric_limits<T>::max());
  if (std::isnan(v)) {
    clamped = true;
    return 0;
  }
  if (v < low) {
    clamped = true;
    return std::numeric_limits<T>::min();
  }
  if (v > high) {
    clamped = true;
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

// Integer counterpart of ClampTo, free of floating-point rounding: 40000 for a SmallInt gives
// 32767 and sets clamped.
template <typename T>
T ClampInt(std::int64_t v, bool& clamped) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
    clamped = true;
    return std::numeric_limits<T>::min();
  }
  if (v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    clamped = true;
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

// An integer target from a number, truncated toward zero and clamped to the
// target's range.
template <typename T>
bool ClampedInteger(TEngineDataType sourceType, const std::uint8_t* source, T& result, bool& clamped) {
  // Returns false for a source type that has no integer form, and the callers then leave the
  // target unwritten.
  if (sourceType == dt::Boolean) {
    result = ReadWord(source) != 0 ? 1 : 0;
    return true;
  }
  if (IsIntegerType(sourceType)) {
    result = ClampInt<T>(ReadIntegerSource(sourceType, source), clamped);
    return true;
  }
  if (sourceType == dt::Float) {
    // Truncation comes before the range test, so 32767.9 becomes 32767 for a SmallInt without
    // being flagged; tested first, it would count as out of range.
    result = ClampTo<T>(std::trunc(static_cast<long double>(ReadDouble(source))), clamped);
    return true;
  }
  if (sourceType == dt::BCD) {
    std::optional<std::int64_t> currency = BcdValueToCurrency(source);
    result = ClampInt<T>(currency ? *currency / CurrencyScale : 0, clamped);
    return true;
  }
  return false;
}

}  // namespace

// Writes to a separate target, which must have room for its type. Equal types and pairs not
// covered below leave the target untouched with clamped false, so the flag reports limiting only,
// not whether anything was written.
void ConvertValueClamped(TEngineDataType sourceType, const std::uint8_t* source, const TValueFormat& target,
                         std::uint8_t* targetValue, bool& clamped) {
  clamped = false;
  const TEngineDataType t = target.DataType;
  if (sourceType == t) return;
  switch (t) {
    case dt::Date:
      if (sourceType == dt::Timestamp) {
        long double ms = std::nearbyint(static_cast<long double>(ReadDouble(source)));
        // Rounding down keeps a moment before day 0 on the right day: -1 ms gives day -1, as
        // FromTimestamp does, where truncation would give day 0.
        WriteInt32(targetValue, ClampTo<std::int32_t>(std::floor(ms / MillisecondsPerDay), clamped));
      }
      return;
    case dt::Timestamp:
      if (sourceType == dt::Date)
        WriteDouble(targetValue, static_cast<double>(ReadInt32(source)) * MillisecondsPerDay);
      return;
    case dt::Boolean:
      if (IsIntegerType(sourceType)) WriteInt16(targetValue, ReadIntegerSource(sourceType, source) != 0 ? 1 : 0);
      return;
    case dt::SmallInt: {
      std::int16_t v = 0;
      if (ClampedInteger(sourceType, source, v, clamped)) WriteInt16(targetValue, v);
      return;
    }
    case dt::Word: {
      // A SmallInt keeps its 16 bits.
      if (sourceType == dt::SmallInt) {
        // -1 therefore becomes 65535 with clamped left false, whereas the other integer types
        // limit -1 to 0 and set the flag.
        WriteInt16(targetValue, ReadInt16(source));
        return;
      }
      std::uint16_t v = 0;
      if (ClampedInteger(sourceType, source, v, clamped)) WriteInt16(targetValue, v);
      return;
    }
    case dt::Integer: {
      std::int32_t v = 0;
      if (ClampedInteger(sourceType, source, v, clamped)) WriteInt32(targetValue, v);
      return;
    }
    case dt::LargeInt: {
      std::int64_t v = 0;
      if (ClampedInteger(sourceType, source, v, clamped)) WriteInt64(targetValue, v);
      return;
    }
    case dt::Float:
      if (IsIntegerType(sourceType) || sourceType == dt::BCD)
        WriteDouble(targetValue, static_cast<double>(GetFloatValue(sourceType, source)));
      return;
    case dt::BCD: {
      std::int64_t currency = 0;
      if (IsIntegerType(sourceType)) {
        std::int64_t v = ReadIntegerSource(sourceType, source);
        std::optional<std::int64_t> c = IntegerToCurrency(v);
        if (c) {
          currency = *c;
        } else {
          clamped = true;
          // An amount too large for currency goes to the end of the range on its own side of zero.
          currency = v < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
      } else if (sourceType == dt::Float) {
        currency = ClampTo<std::int64_t>(std::nearbyint(static_cast<long double>(ReadDouble(source)) * CurrencyScale),
                                         clamped);
      } else {
        return;
      }
      CurrencyToBcdValue(currency, target.Scale, targetValue);
      return;
    }
    default:
      return;
  }
}

// Brings both forms of true, 1 and 0xFFFF, to 1.
std::uint16_t NormalizeBoolean(std::uint16_t value) { return value == 0 ? 0 : 1; }

// C comparison functions promise only the sign of their result, so its size is dropped here.
int NormalizeCompareResult(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace tarn
