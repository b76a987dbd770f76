// A record image of a test table with a text field and an integer field,
// both set through the cursor as a program sets them: the rows most of the
// repair, corruption and kill tests write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"

namespace tarn::testing {

inline std::vector<std::uint8_t> NameCodeImage(TDataCursor& cursor, std::int16_t nameField, const std::string& name,
                                               std::int16_t codeField, std::int32_t code) {
  std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
  cursor.SetFieldValue(nameField, image, false, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
  std::uint8_t value[4];
  WriteI32LE(value, code);
  cursor.SetFieldValue(codeField, image, false, false, value);
  return image;
}

}  // namespace tarn::testing
