// Date, time and date-time fields. The accessors see TDateTime; the native
// values are the engine's: a Date field holds a 32-bit day number (day 1 is
// 0001-01-01), a Time field 32-bit milliseconds since midnight, a DateTime
// field a double of day number * 86,400,000 + milliseconds. A Date field
// keeps only the day of what it is given, a Time field only the time of day.
//
// Text: a date in the short date format, a time in the long time format, a
// date-time as both (the time left out at midnight), all from the process
// format settings.
#pragma once

#include "dataset/Field.h"

namespace dataset {

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner);

  std::size_t GetDataSize() const override { return 8; }

  tarn::TDateTime GetAsDateTime() const override;
  void SetAsDateTime(tarn::TDateTime value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  TDateTimeField(TComponent* owner, TFieldType dataType);

  TVariant GetAsVariant() const override { return TVariant::FromDate(GetAsDateTime()); }
  void SetAsVariant(const TVariant& value) override { SetAsDateTime(value.AsDateTime()); }
  // The text of a value and the value of a text in this field's form.
  virtual std::string DateTimeText(tarn::TDateTime value) const;
  virtual tarn::TDateTime TextDateTime(const std::string& text) const;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);

  std::size_t GetDataSize() const override { return 4; }

 protected:
  std::string DateTimeText(tarn::TDateTime value) const override;
  tarn::TDateTime TextDateTime(const std::string& text) const override;
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);

  std::size_t GetDataSize() const override { return 4; }

 protected:
  std::string DateTimeText(tarn::TDateTime value) const override;
  tarn::TDateTime TextDateTime(const std::string& text) const override;
};

}  // namespace dataset
