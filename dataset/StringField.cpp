/*
 * Stores text in a zero-filled buffer and converts other types through TVariant. Typed getters
 * start from TextValue and typed setters end in SetAsString, so the stored form is text.
 */
#include "dataset/StringField.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dataset {

TStringField::TStringField(TComponent* owner, TFieldType dataType, int size) : TField(owner, dataType, size) {}

std::string TStringField::GetAsString() const {
  std::vector<char> buffer(GetDataSize(), '\0');
  if (!GetData(buffer.data())) return {};
  // The text ends at the first zero byte or after GetSize bytes, so a value that fills the whole
  // size needs no terminator.
  return std::string(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(GetSize())));
}

void TStringField::SetAsString(const std::string& value) {
  std::vector<char> buffer(GetDataSize(), '\0');
  // Longer text is cut: with size 3, "abcd" is stored as "abc". Empty text stores zeros and does
  // not call Clear, unlike in the number fields.
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), static_cast<std::size_t>(GetSize())));
  SetData(buffer.data());
}

// Null becomes an empty variant, so TVariant decides what it converts to, and no empty text is
// parsed.
TVariant TStringField::TextValue() const {
  if (GetIsNull()) return {};
  return TVariant(GetAsString());
}

std::int32_t TStringField::GetAsInteger() const { return TextValue().AsInteger(); }
std::int64_t TStringField::GetAsLargeInt() const { return TextValue().AsLargeInt(); }
double TStringField::GetAsFloat() const { return TextValue().AsDouble(); }
tarn::TCurrency TStringField::GetAsCurrency() const { return TextValue().AsCurrency(); }
tarn::TDateTime TStringField::GetAsDateTime() const { return TextValue().AsDateTime(); }
bool TStringField::GetAsBoolean() const { return TextValue().AsBoolean(); }

void TStringField::SetAsInteger(std::int32_t value) { SetAsString(TVariant(value).AsString()); }
void TStringField::SetAsLargeInt(std::int64_t value) { SetAsString(TVariant(value).AsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(TVariant(value).AsString()); }
void TStringField::SetAsCurrency(tarn::TCurrency value) { SetAsString(TVariant::FromCurrency(value).AsString()); }
void TStringField::SetAsDateTime(tarn::TDateTime value) { SetAsString(TVariant::FromDate(value).AsString()); }
void TStringField::SetAsBoolean(bool value) { SetAsString(TVariant(value).AsString()); }

}  // namespace dataset
