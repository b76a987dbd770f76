// The engine's data types: type and subtype codes shared by the table files,
// the expression engine, the cursor and the SQL engine.
#pragma once

#include <cstdint>

namespace tarn {

using TEngineDataType = std::uint8_t;
using TEngineSubType = std::uint8_t;

namespace dt {
constexpr TEngineDataType Unknown = 0;
constexpr TEngineDataType String = 1;
constexpr TEngineDataType Date = 2;
constexpr TEngineDataType Blob = 3;
constexpr TEngineDataType Boolean = 4;
constexpr TEngineDataType SmallInt = 5;
constexpr TEngineDataType Integer = 6;
constexpr TEngineDataType Float = 7;
constexpr TEngineDataType BCD = 8;
constexpr TEngineDataType Bytes = 9;
constexpr TEngineDataType Time = 10;
constexpr TEngineDataType Timestamp = 11;
constexpr TEngineDataType Word = 12;
constexpr TEngineDataType VarBytes = 15;
constexpr TEngineDataType LargeInt = 18;
}  // namespace dt

namespace st {
constexpr TEngineSubType None = 0;
constexpr TEngineSubType Money = 21;
constexpr TEngineSubType Memo = 22;
constexpr TEngineSubType Graphic = 26;
constexpr TEngineSubType AutoInc = 29;
constexpr TEngineSubType FixedChar = 31;
constexpr TEngineSubType WideString = 32;
constexpr TEngineSubType Guid = 50;
constexpr TEngineSubType RecordHash = 100;
}  // namespace st

}  // namespace tarn
