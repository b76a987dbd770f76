/*
 * Moves typed values in and out of a token's byte buffer. Readers limit themselves to the smaller
 * of the token's size and its buffer's capacity, and the fixed-width ones give 0 when the value is
 * too short. Writers set the data size first and only then fetch the buffer pointer, because
 * sizing may replace the buffer. They leave the null flag and the data type to the caller; only
 * the routines that copy a token or make it NULL change the flag.
 */
#include "engine/expr/TokenValues.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/base/Bcd.h"
#include "engine/base/EngineError.h"

namespace tarn {

namespace {

// Bytes of the value that may be read: the size, but never past the buffer.
std::int32_t ReadableBytes(const TExpToken& token) {
  if (token.Value() == nullptr) return 0;
  return std::min(token.Size(), token.ValueCapacity());
}

// Assembles the value from the highest byte down: bytes 34 12 (hex) give 0x12, then 0x1234. A
// token holding fewer than count bytes reads as 0 instead of a partial value.
std::uint64_t ReadLittleEndian(const TExpToken& token, int count) {
  if (ReadableBytes(token) < count) return 0;
  const std::uint8_t* p = token.Value();
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Emits the lowest byte first and drops whatever lies above count bytes, so -1 written with count
// 2 becomes FF FF.
void WriteLittleEndian(TExpToken& token, std::uint64_t value, int count) {
  token.SetDataSize(count);
  std::uint8_t* p = token.Value();
  for (int i = 0; i < count; ++i) {
    p[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

bool IsTextType(TEngineDataType type) { return type == dt::String || type == dt::Blob; }

bool IsIntegerType(TEngineDataType type) {
  return type == dt::SmallInt || type == dt::Integer || type == dt::Word || type == dt::LargeInt;
}

bool IsNumericType(TEngineDataType type) { return IsIntegerType(type) || type == dt::Float || type == dt::BCD; }

bool IsBytesType(TEngineDataType type) { return type == dt::Bytes || type == dt::VarBytes; }

std::string_view TokenText(const TExpToken& token) {
  const std::int32_t readable = ReadableBytes(token);
  if (readable <= 0) return {};
  const auto* start = reinterpret_cast<const char*>(token.Value());
  // The search stops at the readable size, so a value without a terminator is taken whole.
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(readable));
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : static_cast<std::size_t>(readable);
  return {start, length};
}

// The pointer refers either to the token's buffer or to FCopy, so it is usable only while this
// object lives and the token's value is neither changed nor resized.
TTerminatedText::TTerminatedText(const TExpToken& token) {
  const std::string_view text = TokenText(token);
  // A text shorter than the readable bytes must have been ended by a zero, so the buffer can be
  // used directly. Equal lengths mean no zero was found, and the copy supplies one.
  if (static_cast<std::int64_t>(text.size()) < ReadableBytes(token)) {
    FPointer = text.data();
  } else {
    FCopy.assign(text);
    FPointer = FCopy.c_str();
  }
}

void CheckTextResultLength(std::int64_t length) {
  if (length > MaxExprTextLength) {
    RaiseError(err::SqlExecutionError,
               {.Message = "Text result longer than " + std::to_string(MaxExprTextLength) + " characters"});
  }
}

void SetTokenText(TExpToken& token, std::string_view text) {
  CheckTextResultLength(static_cast<std::int64_t>(text.size()));
  // The length check above keeps this sum, which includes the terminator, within 32 bits.
  const auto size = static_cast<std::int32_t>(text.size() + 1);
  token.SetDataSize(size);
  // An empty view may carry a null pointer, so nothing is copied for it.
  if (!text.empty()) std::memmove(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = 0;
}

std::int16_t ReadTokenInt16(const TExpToken& token) { return static_cast<std::int16_t>(ReadLittleEndian(token, 2)); }
std::uint16_t ReadTokenWord(const TExpToken& token) { return static_cast<std::uint16_t>(ReadLittleEndian(token, 2)); }
std::int32_t ReadTokenInt32(const TExpToken& token) { return static_cast<std::int32_t>(ReadLittleEndian(token, 4)); }
std::int64_t ReadTokenInt64(const TExpToken& token) { return static_cast<std::int64_t>(ReadLittleEndian(token, 8)); }
double ReadTokenDouble(const TExpToken& token) { return std::bit_cast<double>(ReadLittleEndian(token, 8)); }

TCurrency ReadTokenCurrency(const TExpToken& token) {
  // A value shorter than a whole record counts as 0 and is never decoded.
  if (ReadableBytes(token) < static_cast<std::int32_t>(StoredBCDSize)) return 0;
  TStoredBCD bcd;
  bcd.LoadFrom(token.Value());
  return StoredBCDToCurr(bcd);
}

std::int64_t TokenIntegerValue(const TExpToken& token) {
  switch (token.DataType) {
    case dt::SmallInt: return ReadTokenInt16(token);
    case dt::Word: return ReadTokenWord(token);
    case dt::Integer: return ReadTokenInt32(token);
    case dt::LargeInt: return ReadTokenInt64(token);
    default: return 0;
  }
}

long double TokenNumericValue(const TExpToken& token) {
  if (IsIntegerType(token.DataType)) return static_cast<long double>(TokenIntegerValue(token));
  if (token.DataType == dt::Float) return ReadTokenDouble(token);
  // Currency counts ten-thousandths: an amount of 12.34 is held as 123400 and divided back here.
  if (token.DataType == dt::BCD) return static_cast<long double>(ReadTokenCurrency(token)) / CurrencyScale;
  return 0;
}

bool TokenTruth(const TExpToken& token) {
  switch (token.DataType) {
    case dt::Boolean:
    case dt::SmallInt:
    case dt::Word: return ReadTokenWord(token) != 0;
    case dt::Integer:
    case dt::Date:
    case dt::Time: return ReadTokenInt32(token) != 0;
    case dt::LargeInt: return ReadTokenInt64(token) != 0;
    case dt::Float:
    // Compared as a number, not by bytes, so negative zero is false although its sign bit is set.
    case dt::Timestamp: return ReadTokenDouble(token) != 0.0;
    default: {
      // Any other value counts as true when any of its bytes is set.
      const std::int32_t readable = ReadableBytes(token);
      const std::uint8_t* p = token.Value();
      return std::any_of(p, p + std::max(readable, 0), [](std::uint8_t b) { return b != 0; });
    }
  }
}

void WriteTokenInt16(TExpToken& token, std::int64_t value) { WriteLittleEndian(token, static_cast<std::uint64_t>(value), 2); }
void WriteTokenInt32(TExpToken& token, std::int64_t value) { WriteLittleEndian(token, static_cast<std::uint64_t>(value), 4); }
void WriteTokenInt64(TExpToken& token, std::int64_t value) { WriteLittleEndian(token, static_cast<std::uint64_t>(value), 8); }
void WriteTokenDouble(TExpToken& token, double value) { WriteLittleEndian(token, std::bit_cast<std::uint64_t>(value), 8); }
void WriteTokenBoolean(TExpToken& token, bool value) { WriteLittleEndian(token, value ? 1 : 0, 2); }

void WriteTokenCurrency(TExpToken& token, TCurrency value) {
  TStoredBCD bcd;
  // The record is built before the token is resized, so a conversion that raises leaves the old
  // value in place.
  CurrToStoredBCD(token.Scale, bcd, value);
  token.SetDataSize(static_cast<std::int32_t>(StoredBCDSize));
  bcd.StoreTo(token.Value());
}

void CopyTokenValue(TExpToken& target, const TExpToken& source) {
  // Copying a token onto itself would resize the buffer it is reading from and hand memcpy
  // overlapping ranges.
  if (&target == &source) return;
  const std::int32_t size = std::max(source.Size(), 0);
  target.SetDataSize(size);
  if (size > 0) {
    const std::int32_t readable = ReadableBytes(source);
    if (readable > 0) std::memcpy(target.Value(), source.Value(), static_cast<std::size_t>(readable));
    // The size may exceed what the source buffer really holds. The missing tail is zeroed so that
    // the target shows no bytes of its earlier value.
    if (readable < size) std::memset(target.Value() + std::max(readable, 0), 0, static_cast<std::size_t>(size - std::max(readable, 0)));
  }
  target.IsNull = source.IsNull;
  target.ConversionFailed = source.ConversionFailed;
  target.DataType = source.DataType;
  target.SubType = source.SubType;
  target.Scale = source.Scale;
}

void ZeroTokenValue(TExpToken& token) {
  const std::int32_t readable = ReadableBytes(token);
  if (readable > 0) std::memset(token.Value(), 0, static_cast<std::size_t>(readable));
}

// Zeroing matters besides the flag: TokenTruth looks only at the buffer, so a NULL made here reads
// as false. Type and size stay as they were.
void SetTokenNull(TExpToken& token) {
  token.IsNull = true;
  ZeroTokenValue(token);
}

TCurrency CurrencyFromExtended(long double value) {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range test below is written as
  // a negation so that NaN, which fails every comparison, is refused too. Its upper bound is
  // exclusive because 2^63 itself does not fit.
  const long double rounded = std::round(value);
  // The currency range is the signed 64-bit range.
  if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L)) {
    throw EExprMathError(exprmsg::CurrencyOverflow);
  }
  return static_cast<TCurrency>(rounded);
}

}  // namespace tarn
