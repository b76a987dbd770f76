#include "dataset/DataSetTypes.h"

namespace dataset {

const char* FieldTypeName(TFieldType type) {
  static constexpr const char* Names[] = {
      "Unknown",    "String",     "SmallInt",   "Integer",  "Word",      "Boolean",  "Float",
      "Currency",   "BCD",        "Date",       "Time",     "DateTime",  "Bytes",    "VarBytes",
      "AutoInc",    "Blob",       "Memo",       "Graphic",  "FmtMemo",   "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar",  "WideString", "LargeInt", "ADT",     "Array",
      "Reference",  "DataSet",    "OraBlob",    "OraClob",  "Variant",   "Interface", "IDispatch",
      "Guid",       "TimeStamp",  "FMTBcd"};
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(Names) ? Names[index] : "Unknown";
}

bool IsBlobFieldType(TFieldType type) {
  return (type >= TFieldType::Blob && type <= TFieldType::TypedBinary) || type == TFieldType::OraBlob ||
         type == TFieldType::OraClob;
}

}  // namespace dataset
