// Conversion of values between the engine's data types. Values travel in
// their stored form: zero-terminated text, 16-bit booleans, 16-, 32- and
// 64-bit integers, doubles, the 34-byte BCD record, day numbers and
// millisecond counts. Nothing here keeps state.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/DataTypes.h"

namespace tarn {

class TExpToken;

// The type, size and scale of a value. Conversions take the source and the
// target as one of these each, so that no caller can swap a size for a scale
// or a source for a target without the compiler noticing the names.
struct TValueFormat {
  TEngineDataType DataType = dt::Unknown;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
};

// Converts the source value held in buffer into the target type, in place.
// True when the conversion succeeded (also when nothing had to be done),
// false when it failed; then the buffer holds a placeholder that callers must
// not use. A text result is written whole (at most buffer.size() - 1
// characters); a caller that converts to String passes a work buffer of at
// least MaxValueBufferSize bytes and cuts the text to the target size itself.
// A buffer smaller than the source or the target size fails. Never raises.
bool ConvertFieldValue(const TValueFormat& source, const TValueFormat& target, std::span<std::uint8_t> buffer);

// ConvertFieldValue for a value about to be stored in a column, where a
// wrapped number would be a silently wrong stored value: it also fails when
// a SmallInt (-32768..32767), Word (0..65535) or Integer (32-bit signed)
// target cannot hold the source's value (a float or BCD truncated toward
// zero first), where ConvertFieldValue keeps the low bits. Every other pair
// converts exactly as ConvertFieldValue does. Never raises.
bool ConvertFieldValueInRange(const TValueFormat& source, const TValueFormat& target,
                              std::span<std::uint8_t> buffer);

// Assigns the value of source to target in the target's data type, subtype,
// size and scale, which stay. A NULL source, or a value that does not
// convert, makes the target NULL with a zeroed value; the target's null flag
// is never cleared here. A Boolean target leaves as 0 or 1.
void CastTokenValue(TExpToken& target, const TExpToken& source);

// Converts the number or date at source to the target type and scale for a
// comparison with a field of that type: numbers outside the target range are
// replaced by the end of the range, and clamped tells whether that happened.
// Pairs it does not handle (equal types among them) leave target untouched
// and clamped false. target holds GetMaxValueSize of the target type.
void ConvertValueClamped(TEngineDataType sourceType, const std::uint8_t* source, const TValueFormat& target,
                         std::uint8_t* targetValue, bool& clamped);

// An integer argument of any integer type: SmallInt sign-extended, Word
// zero-extended, Integer as is, LargeInt its low 32 bits; 0 for other types.
std::int32_t GetIntegerValue(TEngineDataType type, const std::uint8_t* value);

// A numeric argument of any numeric type: the integer types as numbers, Float
// as is, BCD its decimal amount; 0 for other types.
long double GetFloatValue(TEngineDataType type, const std::uint8_t* value);

// 0 and 1 stay; every other value becomes 1.
std::uint16_t NormalizeBoolean(std::uint16_t value);

// -1, 0 or 1 by the sign of the number.
int NormalizeCompareResult(int value);

}  // namespace tarn
