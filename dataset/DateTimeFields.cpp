/*
 * Moves date and time values between a field's record value, TDateTime and text. The base class
 * does all reading and writing through GetData and SetData in converted form; the date and time
 * classes replace only the two text hooks, DateTimeText and TextDateTime, which GetAsString and
 * SetAsString call.
 */
#include "dataset/DateTimeFields.h"

#include "engine/base/DateTimeFormat.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/FormatSettings.h"

namespace dataset {

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, TFieldType::DateTime) {}

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType dataType) : TField(owner, dataType, 0) {}

tarn::TDateTime TDateTimeField::GetAsDateTime() const {
  tarn::TDateTime value = 0;
  // Passing false asks for a TDateTime; the native form has another layout, and only 4 bytes in
  // date and time fields.
  if (!GetData(&value, false)) return 0;
  return value;
}

void TDateTimeField::SetAsDateTime(tarn::TDateTime value) { SetData(&value, false); }

std::string TDateTimeField::GetAsString() const {
  // Tested first, because a null reads as 0 and would otherwise be shown as a real date.
  if (GetIsNull()) return {};
  return DateTimeText(GetAsDateTime());
}

void TDateTimeField::SetAsString(const std::string& value) {
  // Empty text means null and never reaches the parser.
  if (value.empty())
    Clear();
  else
    SetAsDateTime(TextDateTime(value));
}

std::string TDateTimeField::DateTimeText(tarn::TDateTime value) const {
  return tarn::FormatDateTimeText("c", value, tarn::GetFormatSettings());
}

tarn::TDateTime TDateTimeField::TextDateTime(const std::string& text) const { return TVariant(text).AsDateTime(); }

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, TFieldType::Date) {}

std::string TDateField::DateTimeText(tarn::TDateTime value) const {
  const tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  return tarn::FormatDateTimeText(settings.ShortDateFormat, value, settings);
}

tarn::TDateTime TDateField::TextDateTime(const std::string& text) const {
  // Parses with the same format that DateTimeText writes, so the two must change together.
  return tarn::FormattedTextToDate(text, tarn::GetFormatSettings().ShortDateFormat);
}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, TFieldType::Time) {}

std::string TTimeField::DateTimeText(tarn::TDateTime value) const {
  const tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  return tarn::FormatDateTimeText(settings.LongTimeFormat, value, settings);
}

tarn::TDateTime TTimeField::TextDateTime(const std::string& text) const {
  return tarn::FormattedTextToTime(text, tarn::GetFormatSettings().LongTimeFormat);
}

}  // namespace dataset
