// Whole-number fields. Native values (little-endian): Smallint a signed and
// Word an unsigned 16-bit value, Integer and AutoInc a signed 32-bit value,
// Largeint a signed 64-bit value. A value outside the type's range is
// refused ("N is not a valid value for field 'X'. The allowed range is ...");
// a float is rounded to the nearest whole number, halves to the even one.
#pragma once

#include "dataset/Field.h"

namespace dataset {

class TIntegralField : public TField {
 public:
  std::size_t GetDataSize() const override { return FByteSize; }

  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsInteger(std::int32_t value) override { SetAsLargeInt(value); }
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloat(double value) override;
  tarn::TCurrency GetAsCurrency() const override;
  void SetAsCurrency(tarn::TCurrency value) override;

  std::int64_t GetMinValue() const { return FMinValue; }
  std::int64_t GetMaxValue() const { return FMaxValue; }

 protected:
  TIntegralField(TComponent* owner, TFieldType dataType, std::size_t byteSize, std::int64_t minValue,
                 std::int64_t maxValue);

  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsLargeInt(value.AsLargeInt()); }

 private:
  std::size_t FByteSize;
  std::int64_t FMinValue;
  std::int64_t FMaxValue;
};

class TSmallintField : public TIntegralField {
 public:
  explicit TSmallintField(TComponent* owner);
};

class TIntegerField : public TIntegralField {
 public:
  explicit TIntegerField(TComponent* owner);

 protected:
  TIntegerField(TComponent* owner, TFieldType dataType);
};

class TWordField : public TIntegralField {
 public:
  explicit TWordField(TComponent* owner);
};

// An integer the engine numbers itself.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TIntegralField {
 public:
  explicit TLargeintField(TComponent* owner);
};

}  // namespace dataset
