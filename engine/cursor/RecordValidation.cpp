/*
 * Checks a record's values against the table's required flags and its minimum and maximum texts.
 * CheckFieldConstraints walks the fields, reads each constrained value into a buffer and passes it
 * to CheckConstraintBound, which turns the three-way result of CompareWithBound into pass or fail.
 * The bound text is parsed anew at each comparison, into the form the field type is stored in. The
 * record is only read, and the first violation ends the walk by raising.
 */
#include "engine/cursor/RecordValidation.h"

#include <algorithm>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/NumberText.h"
#include "engine/base/WideText.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// Works by < alone, since subtracting could overflow: -2147483648 against 1 gives -1.
template <typename T>
int Compare(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Brings the locale comparison's result down to the -1, 0 or 1 that CompareWithBound promises.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The stored text of a string field, up to its terminating zero.
std::string StoredText(const TFieldDescriptor& field, const std::uint8_t* value) {
  // A text may fill its slot and leave no room for a zero, so PhysicalSize ends the scan too.
  std::size_t length = 0;
  while (length < field.PhysicalSize && value[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(value), length);
}

int CompareWideText(const TFieldDescriptor& field, const std::uint8_t* value, const std::string& bound,
                    TLocaleId locale) {
  const std::u16string limit = DecodeLocaleText(locale, bound);
  // One byte of the slot is not text: a PhysicalSize of 21 gives at most 10 units. The test for 0
  // keeps the subtraction from going below zero.
  const std::size_t units = field.PhysicalSize == 0 ? 0 : WideTextLength(value, (field.PhysicalSize - 1) / 2);
  for (std::size_t i = 0; i < units && i < limit.size(); ++i) {
    // Units compare by number, without locale rules: 'a' (97) lies above 'Z' (90).
    const int r = Compare<std::uint16_t>(ReadU16LE(value + i * WideUnitSize), limit[i]);
    if (r != 0) return r;
  }
  // With an equal common part the shorter text is the lower, so "AB" lies below "ABC".
  return Compare(units, limit.size());
}

// Dates, times and timestamps are stored in different forms, so each has a helper that brings its
// bound to the stored form; a bound that cannot be converted raises with its own text.
std::int32_t DayNumberOf(const std::string& bound) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(SQLTextToDate(bound), stamp)) RaiseConvertError(convmsg::InvalidDate, {bound});
  return stamp.Date;
}

std::int32_t TimeOfDayOf(const std::string& bound) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(SQLTextToTime(bound), stamp)) RaiseConvertError(convmsg::InvalidTime, {bound});
  return stamp.Time;
}

double TimeStampMsOf(const std::string& bound) {
  double ms = 0;
  if (!TryDateTimeToTimeStampMs(SQLTextToDateTime(bound), ms)) RaiseConvertError(convmsg::InvalidDateTime, {bound});
  return ms;
}

// -1, 0 or 1: the value against the bound; 0 for the types bounds do not
// apply to.
int CompareWithBound(const std::string& bound, const TFieldDescriptor& field, const std::uint8_t* value,
                     TLocaleId locale) {
  switch (field.DataType) {
    case dt::String:
      // Wide strings share dt::String, so they must be picked out first: StoredText would stop at
      // the zero byte inside a unit such as 'A' (65, 0).
      if (field.SubType == st::WideString) return CompareWideText(field, value, bound, locale);
      return Sign(CompareLocaleText(locale, StoredText(field, value).c_str(), bound.c_str(), false));
    case dt::Date:
      return Compare(ReadI32LE(value), DayNumberOf(bound));
    case dt::Time:
      return Compare(ReadI32LE(value), TimeOfDayOf(bound));
    case dt::Timestamp:
      return Compare(ReadF64LE(value), TimeStampMsOf(bound));
    case dt::Boolean:
      // Any nonzero word counts as TRUE, so stored 1 and 65535 compare alike.
      return Compare<int>(ReadU16LE(value) != 0, SQLTextToBoolean(bound));
    case dt::SmallInt:
      return Compare(ReadI16LE(value), static_cast<std::int16_t>(TextToInt32(bound)));
    case dt::Integer:
      return Compare(ReadI32LE(value), TextToInt32(bound));
    case dt::Word:
      return Compare(ReadU16LE(value), static_cast<std::uint16_t>(TextToInt32(bound)));
    case dt::LargeInt:
      return Compare(ReadI64LE(value), TextToInt64(bound));
    case dt::Float:
      return Compare(ReadF64LE(value), SQLTextToFloat(bound));
    case dt::BCD: {
      TStoredBCD bcd;
      bcd.LoadFrom(value);
      return Compare(StoredBCDToCurr(bcd), SQLTextToCurr(bound));
    }
    // A result of 0 passes a minimum and a maximum alike, and the bound text is not even parsed.
    default:
      return 0;
  }
}

}  // namespace

bool CheckConstraintBound(const std::string& bound, TConstraintBound kind, const TFieldDescriptor& field,
                          const std::uint8_t* value, TLocaleId locale) {
  const int r = CompareWithBound(bound, field, value, locale);
  // Both bounds are inclusive. With a bound of 10, the value 10 gives 0 and passes either kind; 9
  // gives -1, which fails a minimum and passes a maximum.
  return kind == TConstraintBound::Minimum ? r >= 0 : r <= 0;
}

void CheckFieldConstraints(const TFieldLookup& tableFields, std::span<const std::uint8_t> record,
                           const TFieldAccess& access) {
  std::vector<std::uint8_t> value;
  for (std::int32_t position = 1; position <= tableFields.GetCount(); ++position) {
    const TFieldDescriptor* found = tableFields.FindAt(position);
    if (found == nullptr) continue;
    const TFieldDescriptor& field = *found;
    // Fields without any constraint are left before the cost of reading their value.
    if (!field.Required && field.MinValue.empty() && field.MaxValue.empty()) continue;
    // Room for the widest value a bound reads, whatever a damaged stored
    // size says.
    value.assign(std::max(FieldValueSize(field), StoredBCDSize), 0);
    const bool isNull = access.ReadFieldValue(field, record, value.data());
    TErrorArgs where = access.GetErrorArgs();
    where.Field = field.FieldName;
    if (field.Required && isNull) RaiseError(err::ValueRequired, where);
    // The required test has to come before this, or a null number would slip past it. Strings go
    // on: a null one against a minimum of 'A' is checked as empty and raises BelowMinimum even
    // when the field is not required.
    if (isNull && field.DataType != dt::String) continue;
    // A null string reads as the empty text however its bytes were left.
    if (isNull) value.assign(value.size(), 0);
    const TLocaleId locale = access.GetLocale();
    if (!field.MinValue.empty() && !CheckConstraintBound(field.MinValue, TConstraintBound::Minimum, field,
                                                         value.data(), locale))
      RaiseError(err::BelowMinimum, where);
    if (!field.MaxValue.empty() && !CheckConstraintBound(field.MaxValue, TConstraintBound::Maximum, field,
                                                         value.data(), locale))
      RaiseError(err::AboveMaximum, where);
  }
}

}  // namespace tarn
