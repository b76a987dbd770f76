// Text fields: String, FixedChar, WideString and Guid. The native value is
// Size characters and a terminating zero (Size + 1 bytes); a longer text is
// cut to Size characters. The numeric, date and boolean accessors read and
// write the text.
#pragma once

#include "dataset/Field.h"

namespace dataset {

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner, TFieldType dataType = TFieldType::String, int size = 20);

  std::size_t GetDataSize() const override { return static_cast<std::size_t>(GetSize()) + 1; }

  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;
  tarn::TCurrency GetAsCurrency() const override;
  void SetAsCurrency(tarn::TCurrency value) override;
  tarn::TDateTime GetAsDateTime() const override;
  void SetAsDateTime(tarn::TDateTime value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  TVariant GetAsVariant() const override { return TVariant(GetAsString()); }
  void SetAsVariant(const TVariant& value) override { SetAsString(value.AsString()); }

 private:
  // The text as a variant, for the conversions; Unassigned when null, so a
  // null field reads as 0, False or "".
  TVariant TextValue() const;
};

}  // namespace dataset
