/*
 * Moves binary values between byte vectors and a field's native buffer, whose size is fixed. Text
 * and variant access go through the virtual GetAsBytes and SetAsBytes, so TVarBytesField gets its
 * length prefix into them by overriding that pair and the data size.
 */
#include "dataset/BinaryFields.h"

#include <algorithm>

#include "engine/base/LittleEndian.h"

namespace dataset {

TBytesField::TBytesField(TComponent* owner, int size) : TBytesField(owner, TFieldType::Bytes, size) {}

TBytesField::TBytesField(TComponent* owner, TFieldType dataType, int size) : TField(owner, dataType, size) {}

std::vector<std::uint8_t> TBytesField::GetAsBytes() const {
  std::vector<std::uint8_t> buffer(GetDataSize());
  if (!GetData(buffer.data())) return {};
  return buffer;
}

void TBytesField::SetAsBytes(const std::vector<std::uint8_t>& value) {
  // The buffer starts zeroed and is stored whole: three bytes put in a five-byte field read back
  // as five, the last two zero. Longer input is cut.
  std::vector<std::uint8_t> buffer(GetDataSize());
  std::copy_n(value.begin(), std::min(value.size(), buffer.size()), buffer.begin());
  SetData(buffer.data());
}

std::string TBytesField::GetAsString() const {
  const std::vector<std::uint8_t> bytes = GetAsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBytesField::SetAsString(const std::string& value) {
  SetAsBytes(std::vector<std::uint8_t>(value.begin(), value.end()));
}

std::string TBytesField::FormatText(bool displayText) const {
  if (!displayText) return GetAsString();
  return GetDataType() == TFieldType::VarBytes ? "(VarBytes)" : "(Bytes)";
}

TVarBytesField::TVarBytesField(TComponent* owner, int size) : TBytesField(owner, TFieldType::VarBytes, size) {}

std::vector<std::uint8_t> TVarBytesField::GetAsBytes() const {
  std::vector<std::uint8_t> buffer(GetDataSize());
  if (!GetData(buffer.data())) return {};
  // A stored length beyond the field's room is cut to it.
  const std::size_t length = std::min<std::size_t>(tarn::ReadU16LE(buffer.data()), buffer.size() - 2);
  return std::vector<std::uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}

void TVarBytesField::SetAsBytes(const std::vector<std::uint8_t>& value) {
  std::vector<std::uint8_t> buffer(GetDataSize());
  // Two bytes are reserved for the length. With Size 4 the buffer has six bytes, so a six-byte
  // value is stored as length 4 and its first four bytes.
  const std::size_t length = std::min(value.size(), buffer.size() - 2);
  tarn::WriteU16LE(buffer.data(), static_cast<std::uint16_t>(length));
  std::copy_n(value.begin(), length, buffer.begin() + 2);
  SetData(buffer.data());
}

}  // namespace dataset
