/*
 * Gives field types their message names and tells which of them are BLOB types, both relying on
 * the ordinals that the compile-time checks hold in place.
 */
#include "dataset/DataSetTypes.h"

namespace dataset {

// Stored definitions and the engine's type mapping use these ordinals.
static_assert(static_cast<int>(TFieldType::AutoInc) == 14);
static_assert(static_cast<int>(TFieldType::Blob) == 15);
static_assert(static_cast<int>(TFieldType::TypedBinary) == 21);
static_assert(static_cast<int>(TFieldType::FixedChar) == 23);
static_assert(static_cast<int>(TFieldType::Largeint) == 25);
static_assert(static_cast<int>(TFieldType::DataSet) == 29);
static_assert(static_cast<int>(TFieldType::IDispatch) == 34);
static_assert(static_cast<int>(TFieldType::FMTBcd) == 37);

const char* FieldTypeName(TFieldType type) {
  // Indexed by ordinal, so the order must follow the enumeration: 38 names, for 0 to 37.
  static constexpr const char* Names[] = {
      "Unknown",    "String",     "SmallInt",   "Integer",  "Word",      "Boolean",  "Float",
      "Currency",   "BCD",        "Date",       "Time",     "DateTime",  "Bytes",    "VarBytes",
      "AutoInc",    "Blob",       "Memo",       "Graphic",  "FmtMemo",   "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar",  "WideString", "LargeInt", "ADT",     "Array",
      "Reference",  "DataSet",    "OraBlob",    "OraClob",  "Variant",   "Interface", "IDispatch",
      "Guid",       "TimeStamp",  "FMTBcd"};
  const auto index = static_cast<std::size_t>(type);
  // An ordinal past the table, such as 40 cast from a stored byte, gives "Unknown" instead of
  // reading beyond it.
  return index < std::size(Names) ? Names[index] : "Unknown";
}

bool IsBlobFieldType(TFieldType type) {
  // The range covers ordinals 15 to 21; OraBlob and OraClob lie outside it and are tested by
  // themselves.
  return (type >= TFieldType::Blob && type <= TFieldType::TypedBinary) || type == TFieldType::OraBlob ||
         type == TFieldType::OraClob;
}

}  // namespace dataset
