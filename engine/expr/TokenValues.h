// Typed reading and writing of an expression token's value buffer, shared by
// the operators, the evaluator, the function library and filter preparation.
// Values are read field by field in little-endian order, never by casting
// the buffer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/base/Currency.h"
#include "engine/expr/ExpToken.h"

namespace tarn {

// The platform's arithmetic failure: a floating-point operation without a
// value (square root of a negative number, a negative base raised to a
// fractional power, zero raised to a negative power) or a decimal result
// beyond the currency range. It ends the evaluation and reaches its caller.
class EExprMathError : public std::runtime_error {
 public:
  explicit EExprMathError(const std::string& message) : std::runtime_error(message) {}
};

namespace exprmsg {
inline constexpr const char* InvalidFloatOperation = "Invalid floating point operation";
inline constexpr const char* FloatDivisionByZero = "Floating point division by zero";
inline constexpr const char* CurrencyOverflow = "Decimal value out of range";
inline constexpr const char* IntegerOverflow = "Integer overflow";
}  // namespace exprmsg

// Longest text the string functions build: a result that would be longer is
// refused instead of allocated.
constexpr std::int64_t MaxExprTextLength = 64 * 1024 * 1024;

bool IsTextType(TEngineDataType type);
bool IsIntegerType(TEngineDataType type);
bool IsNumericType(TEngineDataType type);
bool IsBytesType(TEngineDataType type);

// The text held by a String or BLOB token: the bytes up to the first zero
// within its size (never beyond its buffer).
std::string_view TokenText(const TExpToken& token);
// A zero-terminated view of a text token for the routines that take C
// strings: the buffer itself when it holds a terminator, else a copy.
class TTerminatedText {
 public:
  explicit TTerminatedText(const TExpToken& token);
  const char* c_str() const { return FPointer; }

 private:
  std::string FCopy;
  const char* FPointer = "";
};

// Refuses a text result longer than MaxExprTextLength with the engine's
// execution error.
void CheckTextResultLength(std::int64_t length);
// Writes Text as the token's value (size = length + 1). Refuses texts longer
// than MaxExprTextLength.
void SetTokenText(TExpToken& token, std::string_view text);

std::int16_t ReadTokenInt16(const TExpToken& token);
std::uint16_t ReadTokenWord(const TExpToken& token);
std::int32_t ReadTokenInt32(const TExpToken& token);
std::int64_t ReadTokenInt64(const TExpToken& token);
double ReadTokenDouble(const TExpToken& token);
// Reads a BCD token as currency; a malformed record raises the conversion error.
TCurrency ReadTokenCurrency(const TExpToken& token);

// The integer types at their full width (Word unsigned); 0 for other types.
std::int64_t TokenIntegerValue(const TExpToken& token);
// Any numeric type as a number (BCD as its amount); 0 for other types.
long double TokenNumericValue(const TExpToken& token);
// Whether the stored value is non-zero over the whole width of its type (a
// boolean's 16 bits, an integer's 16, 32 or 64 bits, a float's value); a
// NULL token counts by what its buffer holds.
bool TokenTruth(const TExpToken& token);

// Writers in the stored forms; each sets the token's size for the form.
void WriteTokenInt16(TExpToken& token, std::int64_t value);  // low 16 bits
void WriteTokenInt32(TExpToken& token, std::int64_t value);  // low 32 bits
void WriteTokenInt64(TExpToken& token, std::int64_t value);
void WriteTokenDouble(TExpToken& token, double value);
void WriteTokenBoolean(TExpToken& token, bool value);
// Writes the currency value as a BCD record with the token's own scale.
void WriteTokenCurrency(TExpToken& token, TCurrency value);

// Copies the value, null flag, conversion flag, type, subtype, size and scale
// of Source into Target, reusing Target's buffer where it is large enough.
void CopyTokenValue(TExpToken& target, const TExpToken& source);

// Makes the token NULL with its value zeroed over its size.
void SetTokenNull(TExpToken& token);
// Zeroes the value over the token's size (never beyond its buffer).
void ZeroTokenValue(TExpToken& token);

// A currency value computed in extended precision, rounded to the nearest
// integer; outside the currency range (or not a number) it raises
// EExprMathError.
TCurrency CurrencyFromExtended(long double value);

}  // namespace tarn
