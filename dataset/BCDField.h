// The BCD field: a fixed-point amount. Its native value is the engine's
// 34-byte stored BCD with Size decimals (Size is the scale, 0 to 32, 4 by
// default); the accessors see it as currency (four decimals), converted by
// the dataset's DataConvert. A value is stored rounded to Size decimals.
// With the Currency flag the display text is the settings' currency format.
#pragma once

#include "dataset/Field.h"

namespace dataset {

class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner, int size = 4);

  std::size_t GetDataSize() const override;
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool value) { FCurrency = value; }

  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t GetAsInteger() const override { return TVariant::FromCurrency(GetAsCurrency()).AsInteger(); }
  void SetAsInteger(std::int32_t value) override { SetAsCurrency(TVariant(value).AsCurrency()); }
  std::int64_t GetAsLargeInt() const override { return TVariant::FromCurrency(GetAsCurrency()).AsLargeInt(); }
  void SetAsLargeInt(std::int64_t value) override { SetAsCurrency(TVariant(value).AsCurrency()); }
  double GetAsFloat() const override { return TVariant::FromCurrency(GetAsCurrency()).AsDouble(); }
  void SetAsFloat(double value) override { SetAsCurrency(TVariant(value).AsCurrency()); }
  tarn::TCurrency GetAsCurrency() const override;
  void SetAsCurrency(tarn::TCurrency value) override;

 protected:
  TVariant GetAsVariant() const override { return TVariant::FromCurrency(GetAsCurrency()); }
  void SetAsVariant(const TVariant& value) override { SetAsCurrency(value.AsCurrency()); }
  std::string FormatText(bool displayText) const override;

 private:
  bool FCurrency = false;
};

}  // namespace dataset
