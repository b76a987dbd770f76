// Appends numbers to a byte array in little-endian order, the order of
// every binary format the reports are exported to (metafiles, workbooks).
#pragma once

#include <QByteArray>
#include <cstdint>

#include "engine/base/LittleEndian.h"

namespace belvane {

inline void AppendU8(QByteArray& out, std::uint8_t value) { out.append(static_cast<char>(value)); }

inline void AppendU16(QByteArray& out, std::uint16_t value) {
  std::uint8_t bytes[2];
  tarn::WriteU16LE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 2);
}

inline void AppendU32(QByteArray& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  tarn::WriteU32LE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

inline void AppendI16(QByteArray& out, std::int16_t value) { AppendU16(out, static_cast<std::uint16_t>(value)); }
inline void AppendI32(QByteArray& out, std::int32_t value) { AppendU32(out, static_cast<std::uint32_t>(value)); }

}  // namespace belvane
