/*
 * Stores a double as eight little-endian bytes and converts it to and from text with the current
 * format settings. Numeric and text access meet in GetAsFloat and SetAsFloat.
 */
#include "dataset/FloatField.h"

#include "dataset/CurrencyText.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/NumberText.h"

namespace dataset {

TFloatField::TFloatField(TComponent* owner, TFieldType dataType)
    : TField(owner, dataType, 0), FCurrency(dataType == TFieldType::Currency) {}

double TFloatField::GetAsFloat() const {
  std::uint8_t buffer[8] = {};
  // Without data the number is 0, so the text methods test GetIsNull themselves.
  if (!GetData(buffer)) return 0;
  return tarn::ReadF64LE(buffer);
}

void TFloatField::SetAsFloat(double value) {
  std::uint8_t buffer[8];
  tarn::WriteF64LE(buffer, value);
  SetData(buffer);
}

std::string TFloatField::GetAsString() const {
  if (GetIsNull()) return {};
  return tarn::FloatToGeneralText(GetAsFloat(), tarn::GetFormatSettings().DecimalSeparator, 15);
}

void TFloatField::SetAsString(const std::string& value) {
  if (value.empty())
    Clear();
  else
    SetAsFloat(tarn::TextToFloat(value, tarn::GetFormatSettings().DecimalSeparator));
}

std::string TFloatField::FormatText(bool displayText) const {
  // Edit text keeps the general form even for currency, with the decimal separator that
  // SetAsString expects.
  if (!displayText || !FCurrency || GetIsNull()) return GetAsString();
  return FormatCurrencyText(GetAsFloat(), tarn::GetFormatSettings());
}

}  // namespace dataset
