// A parameter's native form: its value as an engine record holds it. Numbers
// are little-endian; a date is the day number (0001-01-01 is day 1), a time
// milliseconds since midnight, a date and time day number * 86,400,000 +
// milliseconds as a double; BCD the 34-byte record with four decimals; text
// its characters and a zero, BLOB values their bytes alone.
#include <cstring>

#include "dataset/DatabaseError.h"
#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/NumberText.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnParams.h"
#include "engine/expr/ValueConversion.h"

namespace tarn {

using dataset::TFieldType;

namespace {

// How a type's native value is laid out.
enum class TNativeForm : std::uint8_t {
  Unknown,      // no type: nothing to lay out
  Unsupported,  // a type the engine has no value for
  Int16,
  Boolean,
  Int32,
  Date,
  Time,
  Float,
  DateTime,
  LargeInt,
  BCD,
  Bytes,     // a byte array's bytes
  BlobText,  // the value's characters, no terminator
  Text,      // the characters and a zero
};

// GetDataSize, GetData, SetNativeData and RaiseTypeError all branch on this one classification, so
// moving a type to another form changes its size, writing and reading together. A type not listed
// falls to Unsupported and raises when its data is asked for.
TNativeForm NativeFormOf(TFieldType type) {
  switch (type) {
    case TFieldType::Unknown: return TNativeForm::Unknown;
    case TFieldType::Smallint:
    case TFieldType::Word: return TNativeForm::Int16;
    case TFieldType::Boolean: return TNativeForm::Boolean;
    case TFieldType::Integer:
    case TFieldType::AutoInc: return TNativeForm::Int32;
    case TFieldType::Date: return TNativeForm::Date;
    case TFieldType::Time: return TNativeForm::Time;
    case TFieldType::Float:
    case TFieldType::Currency: return TNativeForm::Float;
    case TFieldType::DateTime: return TNativeForm::DateTime;
    case TFieldType::Largeint: return TNativeForm::LargeInt;
    case TFieldType::BCD: return TNativeForm::BCD;
    case TFieldType::Bytes:
    case TFieldType::VarBytes: return TNativeForm::Bytes;
    case TFieldType::Blob:
    case TFieldType::Graphic:
    case TFieldType::FmtMemo:
    case TFieldType::ParadoxOle:
    case TFieldType::DBaseOle:
    case TFieldType::TypedBinary: return TNativeForm::BlobText;
    case TFieldType::String:
    case TFieldType::Memo:
    case TFieldType::FixedChar:
    case TFieldType::WideString:
    case TFieldType::Guid: return TNativeForm::Text;
    default: return TNativeForm::Unsupported;
  }
}

constexpr std::int32_t BCDParamDecimals = 4;

[[noreturn]] void RaiseInvalidDate(double value, const char* format) {
  RaiseConvertError(format, {FloatToGeneralText(value, '.')});
}

}  // namespace

// The type is the shared one from ParamRef, while the name in the message is this parameter's own.
void TTarnParam::RaiseTypeError() const {
  const char* message =
      NativeFormOf(GetDataType()) == TNativeForm::Unknown ? cmsg::FieldUnknownType : cmsg::FieldUnsupportedType;
  dataset::DatabaseErrorFmt(message, {FName}, ErrorComponent());
}

// Must agree with the bytes GetData writes: GetData takes no size, so this is how a caller learns
// the room it needs. Numbers, dates and times take their full width even when the value is null.
std::size_t TTarnParam::GetDataSize() const {
  switch (NativeFormOf(GetDataType())) {
    case TNativeForm::Int16:
    case TNativeForm::Boolean: return 2;
    case TNativeForm::Int32:
    case TNativeForm::Date:
    case TNativeForm::Time: return 4;
    case TNativeForm::Float:
    case TNativeForm::DateTime:
    case TNativeForm::LargeInt: return 8;
    case TNativeForm::BCD: return StoredBCDSize;
    case TNativeForm::Bytes: {
      const dataset::TVariant value = GetValue();
      // A value that is no byte array, such as a null, counts as 0 bytes, and GetData then writes
      // nothing.
      return value.GetType() == dataset::TVarType::Bytes ? value.AsBytes().size() : 0;
    }
    case TNativeForm::BlobText: return ValueText().size();
    // "abc" takes 4 bytes; a null takes 1, the zero alone.
    case TNativeForm::Text: return ValueText().size() + 1;
    default: RaiseTypeError();
  }
}

void TTarnParam::GetData(void* buffer) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  switch (NativeFormOf(GetDataType())) {
    // Word goes through the same cast: 65535 becomes -1 as a 16-bit integer, whose bytes FF FF
    // read back as 65535 through ReadU16LE.
    case TNativeForm::Int16: WriteI16LE(out, static_cast<std::int16_t>(GetAsInteger())); break;
    case TNativeForm::Boolean: WriteU16LE(out, NormalizeBoolean(GetAsBoolean() ? 1 : 0)); break;
    case TNativeForm::Int32: WriteI32LE(out, GetAsInteger()); break;
    case TNativeForm::Date:
    case TNativeForm::Time: {
      const bool day = NativeFormOf(GetDataType()) == TNativeForm::Date;
      const TDateTime value = GetAsDateTime();
      TTimeStamp stamp;
      // Converted before anything is written, so a failure leaves the buffer untouched. One
      // timestamp serves both forms: noon gives the day number as a date and 43,200,000 as a time.
      if (!TryDateTimeToTimeStamp(value, stamp))
        RaiseInvalidDate(value, day ? convmsg::InvalidDate : convmsg::InvalidTime);
      WriteI32LE(out, day ? stamp.Date : stamp.Time);
      break;
    }
    case TNativeForm::Float: WriteF64LE(out, GetAsFloat()); break;
    case TNativeForm::DateTime: {
      const TDateTime value = GetAsDateTime();
      double ms = 0;
      if (!TryDateTimeToTimeStampMs(value, ms)) RaiseInvalidDate(value, convmsg::InvalidDateTime);
      // 06:00 on day 2 is 2 * 86,400,000 + 21,600,000 = 194,400,000.
      WriteF64LE(out, ms);
      break;
    }
    case TNativeForm::LargeInt: WriteI64LE(out, GetAsLargeInt()); break;
    case TNativeForm::BCD: {
      TStoredBCD bcd;
      CurrToStoredBCD(BCDParamDecimals, bcd, GetAsBCD());
      bcd.StoreTo(out);
      break;
    }
    case TNativeForm::Bytes: {
      const dataset::TVariant value = GetValue();
      if (value.GetType() == dataset::TVarType::Bytes) {
        const std::vector<std::uint8_t> bytes = value.AsBytes();
        // An empty vector may give a null data pointer, which memcpy must not receive even for 0
        // bytes.
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
      }
      break;
    }
    case TNativeForm::BlobText:
    case TNativeForm::Text: {
      const std::string text = ValueText();
      std::memcpy(out, text.data(), text.size());
      // BLOB text gets no zero: GetDataSize counts none for it, and writing one would run a byte
      // past that size.
      if (NativeFormOf(GetDataType()) == TNativeForm::Text) out[text.size()] = 0;
      break;
    }
    default: RaiseTypeError();
  }
}

// With no size given, text is read up to its zero, so a text value must end in one.
void TTarnParam::SetData(const void* buffer) { SetNativeData(buffer, SIZE_MAX); }

// Size limits text alone; the other forms read a fixed width, which the buffer must hold. Values
// go in through the typed setters, so an AutoInc value enters through SetAsInteger and a FixedChar
// one through SetAsString.
void TTarnParam::SetNativeData(const void* buffer, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  const TFieldType type = GetDataType();
  switch (NativeFormOf(type)) {
    case TNativeForm::Int16:
      // The same bytes mean different numbers: FF FF is 65535 as Word and -1 as Smallint.
      if (type == TFieldType::Word)
        SetAsWord(ReadU16LE(in));
      else
        SetAsSmallInt(ReadI16LE(in));
      break;
    case TNativeForm::Boolean: SetAsBoolean(NormalizeBoolean(ReadU16LE(in)) != 0); break;
    case TNativeForm::Int32: SetAsInteger(ReadI32LE(in)); break;
    case TNativeForm::Date: SetAsDate(TimeStampToDateTime({ReadI32LE(in), 0})); break;
    // 21,600,000 becomes 0.25, a quarter of a day, which is 06:00.
    case TNativeForm::Time: SetAsTime(static_cast<double>(ReadI32LE(in)) / MSecsPerDay); break;
    case TNativeForm::Float:
      if (type == TFieldType::Currency)
        SetAsCurrency(dataset::TVariant(ReadF64LE(in)).AsCurrency());
      else
        SetAsFloat(ReadF64LE(in));
      break;
    case TNativeForm::DateTime: {
      const double ms = ReadF64LE(in);
      TDateTime value = 0;
      // The message shows the raw milliseconds, as there is no converted date to show.
      if (!TryTimeStampMsToDateTime(ms, value)) RaiseInvalidDate(ms, convmsg::InvalidDateTime);
      SetAsDateTime(value);
      break;
    }
    case TNativeForm::LargeInt: SetAsLargeInt(ReadI64LE(in)); break;
    case TNativeForm::BCD: {
      // A record that is no number raises: taking it as 0 would pass a
      // wrong amount on without a word.
      TStoredBCD bcd;
      bcd.LoadFrom(in);
      SetAsBCD(StoredBCDToCurr(bcd));
      break;
    }
    case TNativeForm::Text: {
      const auto* text = reinterpret_cast<const char*>(in);
      // Ends at the first zero or at size, whichever comes first: "ab", a zero and "cd" with size
      // 5 give "ab".
      const std::string value(text, strnlen(text, size));
      if (type == TFieldType::Memo)
        SetAsMemo(value);
      else
        SetAsString(value);
      break;
    }
    // Byte arrays and BLOB types raise here too; SetBlobData takes BLOB bytes together with their
    // size.
    default: RaiseTypeError();
  }
}

void TTarnParam::SetBlobData(const void* buffer, std::size_t size) {
  // With size 0 the buffer is not read and may be null. The length comes from size, so zeros
  // inside the data do not end it.
  SetAsBlob(size == 0 ? std::string() : std::string(static_cast<const char*>(buffer), size));
}

}  // namespace tarn
