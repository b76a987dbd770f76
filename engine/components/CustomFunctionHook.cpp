/*
 * Lets the engine call functions whose work is done by an event handler of the component. The
 * constructor hooks up the loader of declarations, and assigning a handler hooks up the call. In a
 * call the argument record becomes a parameter list, the handler sets a variant, and that variant
 * is written in its own engine form and then converted, in the same buffer, to the declared type.
 * Both hooks point at this object, so the destructor takes them out of the engine again.
 */
#include "engine/components/CustomFunctionHook.h"

#include <cstring>
#include <span>
#include <string_view>

#include "dataset/Variant.h"
#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnParams.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/ValueConversion.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

using dataset::TVariant;
using dataset::TVarType;

namespace {

// Decimals of a currency result, as the parameters carry them.
constexpr std::uint8_t ResultBCDScale = 4;

// Writes Value in the engine's form of its own variant type into Buffer;
// the form written, or none for a value that has no engine form.
std::optional<TValueFormat> WriteVariant(const TVariant& value, std::span<std::uint8_t> buffer) {
  std::uint8_t* out = buffer.data();
  switch (value.GetType()) {
    case TVarType::SmallInt:
      WriteI16LE(out, static_cast<std::int16_t>(value.AsInteger()));
      return TValueFormat{dt::SmallInt, 2};
    case TVarType::Word:
      WriteU16LE(out, static_cast<std::uint16_t>(value.AsInteger()));
      return TValueFormat{dt::Word, 2};
    case TVarType::Integer:
      WriteI32LE(out, value.AsInteger());
      return TValueFormat{dt::Integer, 4};
    // A function declared to answer a large integer must be able to.
    case TVarType::LargeInt:
      WriteI64LE(out, value.AsLargeInt());
      return TValueFormat{dt::LargeInt, 8};
    case TVarType::Double:
      WriteF64LE(out, value.AsDouble());
      return TValueFormat{dt::Float, 8};
    case TVarType::Currency: {
      TStoredBCD bcd;
      // The same scale goes into the stored digits and into the form returned below, so that the
      // conversion reads them as they were written.
      CurrToStoredBCD(ResultBCDScale, bcd, value.AsCurrency());
      bcd.StoreTo(out);
      return TValueFormat{dt::BCD, static_cast<std::uint16_t>(StoredBCDSize), ResultBCDScale};
    }
    case TVarType::Date: {
      double ms = 0;
      // A date travels as a count of milliseconds; one that cannot be turned into that count has
      // no engine form, and the function answers NULL.
      if (!TryDateTimeToTimeStampMs(value.AsDateTime(), ms)) return std::nullopt;
      WriteF64LE(out, ms);
      return TValueFormat{dt::Timestamp, 8};
    }
    case TVarType::Boolean:
      WriteU16LE(out, NormalizeBoolean(value.AsBoolean() ? 1 : 0));
      return TValueFormat{dt::Boolean, 2};
    case TVarType::String: {
      const std::string text = value.AsString();
      // The result buffer holds a string value and its terminator, no more.
      if (text.size() > TTarnParam::MaxStringLength) return std::nullopt;
      // The terminator counts in the reported size: "abc" takes 4 bytes and is reported as 4.
      std::memcpy(out, text.data(), text.size());
      out[text.size()] = 0;
      return TValueFormat{dt::String, static_cast<std::uint16_t>(text.size() + 1)};
    }
    default: return std::nullopt;
  }
}

// The engine's form of Result for a function declared to answer
// ResultType; none for NULL.
std::optional<TByteBuffer> EncodeResult(const TVariant& value, TEngineDataType resultType) {
  if (value.IsEmpty()) return std::nullopt;
  // A BLOB result goes round the conversion below and its string length limit. Its bytes still end
  // with a zero, so "abc" answers 4 bytes.
  if (resultType == dt::Blob) {
    if (value.GetType() != TVarType::String) return std::nullopt;
    const std::string text = value.AsString();
    TByteBuffer bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  // WriteVariant fills this buffer and the conversion then works on it in place, so its length is
  // not taken from the source or the target type.
  TByteBuffer buffer(MaxValueBufferSize, 0);
  const std::optional<TValueFormat> source = WriteVariant(value, buffer);
  if (!source) return std::nullopt;
  const TValueFormat target{resultType, static_cast<std::uint16_t>(GetMaxValueSize(resultType, st::None)),
                            resultType == dt::BCD ? ResultBCDScale : std::uint8_t{0}};
  if (!ConvertFieldValue(*source, target, buffer)) return std::nullopt;
  // A string answers only its text and terminator, so "abc" gives 4 bytes; other types answer
  // their full size. The search stops one byte before the end, so adding 1 cannot pass the buffer
  // even when no zero is found.
  const std::size_t size = resultType == dt::String
                               ? strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size() - 1) + 1
                               : GetMaxValueSize(resultType, st::None);
  buffer.resize(size);
  return buffer;
}

}  // namespace

TCustomFunctionHook::TCustomFunctionHook(TTarnEngine& engine) : FEngine(engine), FFunctions(&engine) {
  // The lambda keeps the address of this object, which is why the object must stay where it was
  // made.
  GetDataEngine().SetOnLoadFunctions([this](std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& functions) {
    DoLoadFunctions(maxCount, functions);
  });
}

TCustomFunctionHook::~TCustomFunctionHook() {
  GetDataEngine().SetOnLoadFunctions({});
  GetDataEngine().SetOnCustomFunction({});
}

// The handler is stored first, because the installed lambda goes through DoCustomFunction, which
// calls whatever the member holds at that time.
void TCustomFunctionHook::SetOnCustomFunction(TCustomFunctionEvent handler) {
  FOnCustomFunction = std::move(handler);
  if (!FOnCustomFunction) return GetDataEngine().SetOnCustomFunction({});
  GetDataEngine().SetOnCustomFunction([this](const std::string& name, std::uint16_t paramCount,
                                             const TFieldDescriptor* const* paramDescs, const std::uint8_t* argRecord,
                                             TEngineDataType resultType, std::optional<TByteBuffer>& result) {
    DoCustomFunction(name, paramCount, paramDescs, argRecord, resultType, result);
  });
}

void TCustomFunctionHook::Reset() {
  FFunctions.Clear();
  SetOnCustomFunction({});
}

void TCustomFunctionHook::DoLoadFunctions(std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& functions) const {
  FFunctions.LoadFunctions(maxCount, functions);
}

void TCustomFunctionHook::DoCustomFunction(const std::string& name, std::uint16_t paramCount,
                                           const TFieldDescriptor* const* paramDescs, const std::uint8_t* argRecord,
                                           TEngineDataType resultType, std::optional<TByteBuffer>& result) const {
  // Without a handler Result is left as the engine passed it.
  if (!FOnCustomFunction) return;
  // The parameters and the value live for this one call; a handler that needs them later has to
  // take copies.
  TTarnParams params(&FEngine);
  params.LoadFromEngineRecord(paramCount, paramDescs, argRecord,
                              [](std::uint64_t handle) { return GetCustomFunctionBlob(handle); });
  TVariant value = TVariant::Null();
  FOnCustomFunction(FEngine, name, params, value);
  // Result is set only after the handler has returned, so an exception from the handler leaves it
  // untouched.
  result = EncodeResult(value, resultType);
}

}  // namespace tarn
