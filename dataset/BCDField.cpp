/*
 * Gives access to a stored BCD amount as currency; the text accessors build on the currency pair,
 * which alone exchanges data with the dataset here.
 */
#include "dataset/BCDField.h"

#include "dataset/CurrencyText.h"
#include "engine/base/Bcd.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/NumberText.h"

namespace dataset {

TBCDField::TBCDField(TComponent* owner, int size) : TField(owner, TFieldType::BCD, size) {}

std::size_t TBCDField::GetDataSize() const { return tarn::StoredBCDSize; }

tarn::TCurrency TBCDField::GetAsCurrency() const {
  tarn::TCurrency value = 0;
  // False asks for the converted currency value instead of the stored bytes. A missing value reads
  // as 0, so GetAsString checks for null itself to return empty text.
  if (!GetData(&value, false)) return 0;
  return value;
}

void TBCDField::SetAsCurrency(tarn::TCurrency value) { SetData(&value, false); }

std::string TBCDField::GetAsString() const {
  if (GetIsNull()) return {};
  return tarn::CurrToGeneralText(GetAsCurrency(), tarn::GetFormatSettings().DecimalSeparator);
}

void TBCDField::SetAsString(const std::string& value) {
  if (value.empty())
    Clear();
  else
    SetAsCurrency(tarn::TextToCurr(value, tarn::GetFormatSettings().DecimalSeparator));
}

std::string TBCDField::FormatText(bool displayText) const {
  if (!displayText || !FCurrency || GetIsNull()) return GetAsString();
  return FormatCurrencyText(GetAsCurrency(), tarn::GetFormatSettings());
}

}  // namespace dataset
