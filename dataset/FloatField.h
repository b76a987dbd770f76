// Float and Currency fields. The native value is a double (little-endian).
// With the Currency flag (set for the Currency type) the display text is the
// settings' currency format with their currency decimals, through the one
// conversion every shown amount takes (CurrencyText.h); otherwise the
// general form with 15 significant digits.
#pragma once

#include "dataset/Field.h"

namespace dataset {

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner, TFieldType dataType = TFieldType::Float);

  std::size_t GetDataSize() const override { return sizeof(double); }
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool value) { FCurrency = value; }

  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t GetAsInteger() const override { return TVariant(GetAsFloat()).AsInteger(); }
  void SetAsInteger(std::int32_t value) override { SetAsFloat(value); }
  std::int64_t GetAsLargeInt() const override { return TVariant(GetAsFloat()).AsLargeInt(); }
  void SetAsLargeInt(std::int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;
  tarn::TCurrency GetAsCurrency() const override { return TVariant(GetAsFloat()).AsCurrency(); }
  void SetAsCurrency(tarn::TCurrency value) override { SetAsFloat(TVariant::FromCurrency(value).AsDouble()); }

 protected:
  TVariant GetAsVariant() const override { return TVariant(GetAsFloat()); }
  void SetAsVariant(const TVariant& value) override { SetAsFloat(value.AsDouble()); }
  std::string FormatText(bool displayText) const override;

 private:
  bool FCurrency;
};

}  // namespace dataset
