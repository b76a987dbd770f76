#include "engine/cursor/RecordDefaults.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/MemoryHelpers.h"
#include "engine/base/NumberText.h"
#include "engine/base/WideText.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

bool IsWord(const std::string& text, const char* word) { return CompareShortText(text, word) == 0; }

bool TakesDefault(const TFieldDescriptor& field) {
  return !field.DefaultValue.empty() && field.DataType != dt::Blob;
}

// The moment's values, read once per record so that every field of it sees
// the same instant.
class TMoment {
 public:
  explicit TMoment(const TDefaultSources& sources) : FSources(sources) {}

  TTimeStamp Stamp() {
    if (!FRead) {
      const TDateTime now = FSources.Now ? FSources.Now() : GetCurrentDateTime();
      if (!TryDateTimeToTimeStamp(now, FStamp)) RaiseConvertError(convmsg::InvalidDateTime, {"CURRENT_TIMESTAMP"});
      FRead = true;
    }
    return FStamp;
  }
  std::string NewGuid() const { return FSources.NewGuid ? FSources.NewGuid() : NewGuidText(); }

 private:
  const TDefaultSources& FSources;
  bool FRead = false;
  TTimeStamp FStamp;
};

double TimeStampMs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp StampOf(TDateTime value, const char* message, const std::string& text) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(value, stamp)) RaiseConvertError(message, {text});
  return stamp;
}

// The zero-terminated value the string writer takes: the text itself, or
// for a wide field its UTF-16LE units decoded from the table's code page.
void StringValue(const TFieldDescriptor& field, const std::string& text, TLocaleId locale,
                 std::vector<std::uint8_t>& value) {
  if (field.SubType == st::WideString) {
    const std::u16string units = DecodeLocaleText(locale, text);
    value.assign((units.size() + 1) * WideUnitSize, 0);
    for (std::size_t i = 0; i < units.size(); ++i) WriteU16LE(value.data() + i * WideUnitSize, units[i]);
  } else {
    value.assign(text.begin(), text.end());
    value.push_back(0);
  }
}

// The stored bytes of the field's default in value, which holds at least
// the field's stored size, zero-filled.
void DefaultValue(const TFieldDescriptor& field, TMoment& moment, TLocaleId locale,
                  std::vector<std::uint8_t>& value) {
  const std::string& text = field.DefaultValue;
  std::uint8_t* v = value.data();
  switch (field.DataType) {
    case dt::String:
      StringValue(field, IsWord(text, "CURRENT_GUID") ? moment.NewGuid() : text, locale, value);
      break;
    case dt::Date:
      WriteI32LE(v, IsWord(text, "CURRENT_DATE") ? moment.Stamp().Date
                                                 : StampOf(SQLTextToDate(text), convmsg::InvalidDate, text).Date);
      break;
    case dt::Time:
      WriteI32LE(v, IsWord(text, "CURRENT_TIME") ? moment.Stamp().Time
                                                 : StampOf(SQLTextToTime(text), convmsg::InvalidTime, text).Time);
      break;
    case dt::Timestamp: {
      TTimeStamp stamp;
      if (IsWord(text, "CURRENT_TIMESTAMP")) {
        stamp = moment.Stamp();
      } else if (IsWord(text, "CURRENT_DATE")) {
        stamp = {moment.Stamp().Date, 0};
      } else if (IsWord(text, "CURRENT_TIME")) {
        // The time of day on the date-time value's day zero.
        stamp = {DateDelta, moment.Stamp().Time};
      } else {
        stamp = StampOf(SQLTextToDateTime(text), convmsg::InvalidDateTime, text);
      }
      WriteF64LE(v, TimeStampMs(stamp));
      break;
    }
    case dt::Boolean:
      WriteU16LE(v, SQLTextToBoolean(text) ? 1 : 0);
      break;
    case dt::SmallInt:
    case dt::Word:
      WriteU16LE(v, static_cast<std::uint16_t>(TextToInt32(text)));
      break;
    case dt::Integer:
      WriteI32LE(v, TextToInt32(text));
      break;
    case dt::LargeInt:
      WriteI64LE(v, TextToInt64(text));
      break;
    case dt::Float:
      WriteF64LE(v, SQLTextToFloat(text));
      break;
    case dt::BCD: {
      TStoredBCD bcd;
      CurrToStoredBCD(field.PhysicalScale, bcd, SQLTextToCurr(text));
      bcd.StoreTo(v);
      break;
    }
    default:
      // Bytes and variable bytes: a value of zero bytes.
      break;
  }
}

}  // namespace

bool HasFieldDefaults(const TFieldLookup& fields) {
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    if (field != nullptr && TakesDefault(*field)) return true;
  }
  return false;
}

void InitRecord(const TFieldLookup& fields, std::span<std::uint8_t> record, const TFieldAccess& access,
                const TDefaultSources& sources) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  TMoment moment(sources);
  std::vector<std::uint8_t> value;
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    if (field == nullptr || !TakesDefault(*field)) continue;
    // Room for the widest value built, whatever a damaged stored size says;
    // the writer checks the field's slot against the record.
    value.assign(std::max<std::size_t>(FieldValueSize(*field), StoredBCDSize), 0);
    DefaultValue(*field, moment, access.GetLocale(), value);
    access.WriteFieldValue(*field, record, false, false, value.data());
  }
}

}  // namespace tarn
