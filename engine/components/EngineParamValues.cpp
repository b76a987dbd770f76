// Parameters to and from the engine's form: the engine type of each
// parameter, the record a statement's execution takes, and the argument
// record of a custom function turned back into parameters.
#include "engine/components/EngineParamValues.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "dataset/DatabaseError.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/FieldTypeMapping.h"
#include "engine/components/TarnParams.h"

namespace tarn {

using dataset::TFieldType;

namespace {

bool IsBlobParamType(TFieldType type) {
  switch (type) {
    case TFieldType::Blob:
    case TFieldType::Memo:
    case TFieldType::Graphic:
    case TFieldType::FmtMemo:
    case TFieldType::ParadoxOle:
    case TFieldType::DBaseOle:
    case TFieldType::TypedBinary: return true;
    default: return false;
  }
}

bool IsStringParamType(TFieldType type) {
  return type == TFieldType::String || type == TFieldType::FixedChar || type == TFieldType::WideString;
}

// The scale a BCD parameter's record carries: its native form has four
// decimals.
constexpr std::uint8_t BCDParamScale = 4;

}  // namespace

// ---- A parameter's engine form ----

bool TTarnParam::TravelsAsBlob() const {
  // The answer depends on the current value: a string of 512 bytes stays a string, one of 513
  // travels as a BLOB. Type, subtype, size and data all ask this method, so the value must not
  // change between those calls.
  const TFieldType type = GetDataType();
  return IsBlobParamType(type) || (IsStringParamType(type) && ValueText().size() > MaxStringLength);
}

TEngineDataType TTarnParam::GetEngineDataType() const {
  return TravelsAsBlob() ? dt::Blob : FieldTypeToEngine(GetDataType()).DataType;
}

TEngineSubType TTarnParam::GetEngineSubType() const {
  const TFieldType type = GetDataType();
  // Only a string that has grown too long is marked as a memo here; a parameter of a BLOB type
  // keeps the subtype of its own field type.
  if (IsStringParamType(type) && TravelsAsBlob()) return st::Memo;
  return FieldTypeToEngine(type).SubType;
}

std::size_t TTarnParam::GetEngineDataSize() const {
  return TravelsAsBlob() ? BlobParamSlotSize : GetDataSize();
}

void TTarnParam::GetEngineData(std::uint8_t* buffer, std::vector<std::vector<std::uint8_t>>& blobValues) const {
  if (!TravelsAsBlob()) {
    GetData(buffer);
    return;
  }
  const std::string text = ValueText();
  // The bytes are appended before the slot is written because the slot refers to them by number,
  // counted from 1. A text of 600 bytes that is the first BLOB gives the length 600 in bytes 0 to
  // 3 and the number 1 in bytes 4 to 11.
  blobValues.emplace_back(text.begin(), text.end());
  WriteU32LE(buffer, static_cast<std::uint32_t>(text.size()));
  WriteU64LE(buffer + 4, blobValues.size());
}

void TTarnParam::SetEngineDataType(TEngineDataType type, TEngineSubType subType) {
  SetDataType(EngineToFieldType(type, subType));
}

void TTarnParam::SetEngineData(const std::uint8_t* buffer, std::size_t size, const TEngineBlobSource& blobSource) {
  const TFieldType type = GetDataType();
  // This test relies on the order of the TFieldType values: everything from Blob to TypedBinary is
  // read as a slot, the rest as native data.
  if (type < TFieldType::Blob || type > TFieldType::TypedBinary) {
    SetNativeData(buffer, size);
    return;
  }
  std::string_view bytes;
  // With a slot that is too short, or with no source to ask, the bytes stay empty.
  if (size >= BlobParamSlotSize && blobSource) {
    bytes = blobSource(ReadU64LE(buffer + 4));
    // The slot's length cuts the bytes; a length beyond their end takes what is there.
    bytes = bytes.substr(0, ReadU32LE(buffer));
  }
  SetBlobData(bytes.data(), bytes.size());
}

// ---- The collection's engine form ----

TEngineParamValues TTarnParams::CreateEngineValues() const { return TEngineParamValues(*this); }

void TTarnParams::LoadFromEngineRecord(std::size_t count, const TFieldDescriptor* const* descriptors,
                                       const std::uint8_t* recordBuffer, const TEngineBlobSource& blobSource) {
  Clear();
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDescriptor& descriptor = *descriptors[i];
    TTarnParam& param = Add(descriptor.FieldName);
    // The type has to be set before the data, since SetEngineData chooses how to read the buffer
    // by the parameter's type.
    param.SetEngineDataType(descriptor.DataType, descriptor.SubType);
    // Each value has a presence byte in front of it, at the descriptor's offset: zero means NULL,
    // and the value itself starts one byte later.
    if (recordBuffer[descriptor.Offset] != 0)
      param.SetEngineData(recordBuffer + descriptor.Offset + 1, descriptor.PhysicalSize, blobSource);
    else
      param.Clear();
  }
}

TEngineParamValues::TEngineParamValues(const TTarnParams& params) {
  // Types and places first: nothing is written for a collection that the
  // engine cannot take whole.
  std::vector<std::size_t> sizes;
  std::size_t recordSize = 0;
  for (std::size_t i = 0; i < params.GetCount(); ++i) {
    const TTarnParam& param = params.GetItem(i);
    const std::string& name = params.GetRawItem(i).GetName();
    TFieldDescriptor& descriptor = FDescriptors.emplace_back();
    descriptor.DataType = param.GetEngineDataType();
    if (descriptor.DataType == dt::Unknown) dataset::DatabaseErrorFmt(cmsg::NoParamType, {name}, params.GetOwner());
    const std::size_t size = param.GetEngineDataSize();
    // Offset and size are stored in 16 bits, so both are checked before they are narrowed below.
    // The limit applies to where a parameter starts and to its own size, not to the sum of the
    // two.
    if (recordSize > std::numeric_limits<std::uint16_t>::max() || size > std::numeric_limits<std::uint16_t>::max())
      dataset::DatabaseErrorFmt(cmsg::ParamRecordOverflow, {name}, params.GetOwner());
    descriptor.FieldNumber = static_cast<std::int16_t>(i + 1);
    descriptor.FieldName = name.substr(0, MaxFieldNameLength);
    descriptor.SubType = param.GetEngineSubType();
    descriptor.Size = static_cast<std::uint16_t>(size);
    descriptor.PhysicalSize = descriptor.Size;
    if (descriptor.DataType == dt::BCD) descriptor.Scale = descriptor.PhysicalScale = BCDParamScale;
    descriptor.Offset = static_cast<std::uint16_t>(recordSize);
    sizes.push_back(size);
    // The extra byte is the presence flag: values of 4 and 2 bytes get the offsets 0 and 5, and
    // the record is 8 bytes long.
    recordSize += size + 1;
  }

  // Zero filling marks every parameter as absent until its flag is set, and leaves no stray bytes
  // behind short values.
  FBuffer.assign(recordSize, 0);
  for (std::size_t i = 0; i < FDescriptors.size(); ++i) {
    const TTarnParam& param = params.GetItem(i);
    const TFieldDescriptor& descriptor = FDescriptors[i];
    std::uint8_t* value = FBuffer.data() + descriptor.Offset + 1;
    // This runs for a null parameter too; one of a BLOB type still adds its entry, so the numbers
    // follow the order of the parameters.
    param.GetEngineData(value, FBlobValues);
    bool present = !param.GetIsNull();
    if (descriptor.DataType == dt::String && descriptor.SubType != st::FixedChar) {
      // Trailing blanks carry nothing in a string; one that is blank
      // throughout is no value at all.
      auto* text = reinterpret_cast<char*>(value);
      // The search is bounded by the value's own size, so it cannot run into the next parameter.
      // "ab" with two blanks after it is cut to length 2 and stays present; three blanks alone are
      // cut to 0 and become NULL. Fixed-length strings keep their blanks.
      std::size_t length = strnlen(text, sizes[i]);
      while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
      present = present && length > 0;
    }
    FBuffer[descriptor.Offset] = present ? 1 : 0;
  }

  // The spans look into FBlobValues, which must not change once they are made. They keep its
  // order, so the BLOB with number 1 in its slot is the first span.
  for (const auto& bytes : FBlobValues) FBlobSpans.emplace_back(bytes);
}

TParamValues TEngineParamValues::GetValues() const {
  return {.Count = GetCount(), .Descriptors = FDescriptors, .Buffer = FBuffer, .BlobValues = FBlobSpans};
}

}  // namespace tarn
