/*
 * Translates field types in both directions between engine code pairs and framework types, and
 * handles the sizes that go with them. From the engine, a table indexed by the type code gives a
 * base type, which the subtype may then narrow; towards the engine, a switch names the pair
 * directly. The two directions are not inverses: several framework types share one pair, and some
 * engine codes share one framework type. Building a definition from a descriptor uses the first
 * direction and picks the size by the engine code.
 */
#include "engine/components/FieldTypeMapping.h"

#include <array>

#include "dataset/DatabaseError.h"
#include "engine/components/ComponentMessages.h"

namespace tarn {

using dataset::TFieldType;

namespace {

// Engine type codes 0 .. 23; the codes without a field type give Unknown.
constexpr std::array<TFieldType, 24> kEngineCodeTypes = {
    TFieldType::Unknown,   TFieldType::String,   TFieldType::Date,     TFieldType::Blob,
    TFieldType::Boolean,   TFieldType::Smallint, TFieldType::Integer,  TFieldType::Float,
    TFieldType::BCD,       TFieldType::Bytes,    TFieldType::Time,     TFieldType::DateTime,
    TFieldType::Word,      TFieldType::Integer,  TFieldType::Unknown,  TFieldType::VarBytes,
    TFieldType::Unknown,   TFieldType::Unknown,  TFieldType::Largeint, TFieldType::Largeint,
    TFieldType::ADT,       TFieldType::Array,    TFieldType::Reference, TFieldType::DataSet,
};

// BLOB subtypes 22 .. 36.
constexpr TEngineSubType kFirstBlobSubType = 22;
// Indexed by subtype minus 22: subtype 26 reads entry 4, Graphic, and subtype 33 reads entry 11,
// Memo. An entry inserted in the middle would shift the later subtypes.
constexpr std::array<TFieldType, 15> kBlobSubTypes = {
    TFieldType::Memo, TFieldType::Blob, TFieldType::Memo, TFieldType::Blob, TFieldType::Graphic,
    TFieldType::Blob, TFieldType::Blob, TFieldType::Blob, TFieldType::Blob, TFieldType::Blob,
    TFieldType::Blob, TFieldType::Memo, TFieldType::Blob, TFieldType::Blob, TFieldType::Blob,
};

TFieldType RefineBySubType(TEngineDataType type, TEngineSubType subType, TFieldType base) {
  switch (type) {
    case dt::String:
    case dt::Bytes:
    case dt::VarBytes:
      if (subType == st::FixedChar) return TFieldType::FixedChar;
      if (subType == st::WideString) return TFieldType::WideString;
      if (subType == st::Guid) return TFieldType::Guid;
      return base;
    // Only this code is refined; the table's other code that gives Integer reaches the default and
    // stays Integer.
    case dt::Integer:
      return subType == st::AutoInc ? TFieldType::AutoInc : base;
    case dt::Float:
      return subType == st::Money ? TFieldType::Currency : base;
    case dt::Blob:
      // Subtype 36 gives index 14, the last entry; 37 gives 15 and, like a subtype below 22, keeps
      // the base type.
      if (subType >= kFirstBlobSubType && std::size_t{subType} - kFirstBlobSubType < kBlobSubTypes.size())
        return kBlobSubTypes[std::size_t{subType} - kFirstBlobSubType];
      return base;
    default:
      return base;
  }
}

}  // namespace

TFieldType EngineToFieldType(TEngineDataType type, TEngineSubType subType) {
  // The table has 24 entries, so code 24 and above must leave before the index is taken.
  if (type >= kEngineCodeTypes.size()) return TFieldType::Unknown;
  return RefineBySubType(type, subType, kEngineCodeTypes[type]);
}

// Types that share a pair cannot be told apart afterwards: FmtMemo becomes the same pair as Memo,
// and OraClob the same as Blob. A type without an engine counterpart gives dt::Unknown rather than
// an error, so it is for the caller to test for it.
TEngineFieldType FieldTypeToEngine(TFieldType type) {
  switch (type) {
    case TFieldType::String: return {dt::String, st::None};
    case TFieldType::Smallint: return {dt::SmallInt, st::None};
    case TFieldType::Integer: return {dt::Integer, st::None};
    case TFieldType::Word: return {dt::Word, st::None};
    case TFieldType::Boolean: return {dt::Boolean, st::None};
    case TFieldType::Float: return {dt::Float, st::None};
    case TFieldType::Currency: return {dt::Float, st::Money};
    case TFieldType::BCD: return {dt::BCD, st::None};
    case TFieldType::Date: return {dt::Date, st::None};
    case TFieldType::Time: return {dt::Time, st::None};
    case TFieldType::DateTime: return {dt::Timestamp, st::None};
    case TFieldType::Bytes: return {dt::Bytes, st::None};
    case TFieldType::VarBytes: return {dt::VarBytes, st::None};
    case TFieldType::AutoInc: return {dt::Integer, st::AutoInc};
    case TFieldType::Memo:
    case TFieldType::FmtMemo: return {dt::Blob, st::Memo};
    case TFieldType::Graphic: return {dt::Blob, st::Graphic};
    case TFieldType::Blob:
    case TFieldType::ParadoxOle:
    case TFieldType::DBaseOle:
    case TFieldType::TypedBinary:
    case TFieldType::OraBlob:
    case TFieldType::OraClob: return {dt::Blob, st::None};
    // Codes the engine reserves without a field type of its own.
    case TFieldType::Cursor: return {17, st::None};
    case TFieldType::ADT: return {20, st::None};
    case TFieldType::Array: return {21, st::None};
    case TFieldType::Reference: return {22, st::None};
    case TFieldType::DataSet: return {23, st::None};
    case TFieldType::FixedChar: return {dt::String, st::FixedChar};
    case TFieldType::WideString: return {dt::String, st::WideString};
    case TFieldType::Largeint: return {dt::LargeInt, st::None};
    case TFieldType::Guid: return {dt::String, st::Guid};
    case TFieldType::Unknown:
    case TFieldType::Variant:
    case TFieldType::Interface:
    case TFieldType::IDispatch:
    case TFieldType::TimeStamp:
    case TFieldType::FMTBcd: return {dt::Unknown, st::None};
  }
  // Reached by a value that no case lists, such as an ordinal cast to the enum.
  return {dt::Unknown, st::None};
}

int DefaultFieldSize(TFieldType type) {
  switch (type) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::WideString: return 20;
    // For BCD the number is a count of decimals, not a length, as it is in CheckFieldSize and
    // GetEngineFieldDefInfo.
    case TFieldType::BCD: return 4;
    case TFieldType::Bytes:
    case TFieldType::VarBytes: return 16;
    case TFieldType::Array: return 10;
    case TFieldType::Guid: return 38;
    default: return 0;
  }
}

void CheckFieldSize(TFieldType type, int size) {
  // The type's ordinal is read modulo 128, as stored definitions carry it.
  bool fits;
  // Ordinal 130 is therefore checked as ordinal 2.
  switch (static_cast<TFieldType>(static_cast<unsigned>(type) % 128)) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::WideString:
    case TFieldType::Guid:
    case TFieldType::Bytes:
    case TFieldType::VarBytes: fits = size >= 1 && size <= 512; break;
    case TFieldType::BCD: fits = size >= 0 && size <= 32; break;
    // Also covers ordinals that no case names, so fits is assigned on every path.
    default: fits = size == 0; break;
  }
  if (!fits) dataset::DatabaseError(cmsg::InvalidFieldSize);
}

TEngineFieldDefInfo GetEngineFieldDefInfo(const TFieldDescriptor& field) {
  TEngineFieldDefInfo info;
  info.FieldNo = field.FieldNumber;
  info.Name = field.FieldName;
  info.DataType = EngineToFieldType(field.DataType, field.SubType);
  // Chosen by the engine code, not by the mapped type, so a string refined to Guid or FixedChar
  // still takes its declared size. A BCD field with scale 4 gives Size 4, whatever its declared
  // size is.
  switch (field.DataType) {
    case dt::String:
    case dt::Bytes:
    case dt::VarBytes: info.Size = field.Size; break;
    case dt::BCD: info.Size = field.Scale; break;
    default: info.Size = 0; break;
  }
  info.Required = field.Required;
  info.DefaultValue = field.DefaultValue;
  info.MinValue = field.MinValue;
  info.MaxValue = field.MaxValue;
  info.Description = field.Description;
  info.CharCase = field.CharCase;
  info.Compression = field.CompressionLevel;
  return info;
}

}  // namespace tarn
