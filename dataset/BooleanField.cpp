/*
 * Keeps a truth value in two little-endian bytes and converts it to and from text; a null field
 * reads as false but gives empty text, and setting empty text clears the field.
 */
#include "dataset/BooleanField.h"

#include "engine/base/LittleEndian.h"

namespace dataset {

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, TFieldType::Boolean, 0) {}

bool TBooleanField::GetAsBoolean() const {
  std::uint8_t buffer[2] = {};
  if (!GetData(buffer)) return false;
  return tarn::ReadU16LE(buffer) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  std::uint8_t buffer[2];
  tarn::WriteU16LE(buffer, value ? 1 : 0);
  SetData(buffer);
}

std::string TBooleanField::GetAsString() const {
  if (GetIsNull()) return {};
  return GetAsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& value) {
  if (value.empty())
    Clear();
  else
    SetAsBoolean(TVariant(value).AsBoolean());
}

}  // namespace dataset
