/*
 * Maps plan codes and data types to fixed SQL words through plain switches that share no state. A
 * code or type without a word gives an empty string instead of an error, so a caller has to expect
 * one. For types whose name depends on the subtype, the subtype is tested first and the plain name
 * is the fallback.
 */
#include "engine/expr/SQLNames.h"

namespace tarn {

std::string OptimizeLevelToStr(std::uint8_t level) {
  switch (level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return {};
  }
}

std::string JoinTypeToStr(std::uint8_t joinType) {
  switch (joinType) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return {};
  }
}

std::string SetOperationToStr(std::uint8_t setOperation) {
  switch (setOperation) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return {};
  }
}

std::string DataTypeToSQLName(TEngineDataType dataType, TEngineSubType subType, std::int32_t size,
                              std::uint8_t scale) {
  // Only the low 16 bits of the size count.
  const int n = static_cast<std::uint16_t>(size);
  switch (dataType) {
    case dt::String:
      // A text size includes the terminating zero, so the printed length is one less: size 31
      // gives CHAR(30). BYTES and VARBYTES below have no terminator and print the size itself.
      if (subType == st::FixedChar) return "CHAR(" + std::to_string(n - 1) + ")";
      if (subType == st::WideString) return "WIDECHAR(" + std::to_string(n - 1) + ")";
      if (subType == st::Guid) return "GUID";
      return "VARCHAR(" + std::to_string(n - 1) + ")";
    case dt::Date: return "DATE";
    case dt::Blob:
      if (subType == st::Memo) return "MEMO";
      if (subType == st::Graphic) return "GRAPHIC";
      return "BLOB";
    case dt::Boolean: return "BOOLEAN";
    case dt::SmallInt: return "SMALLINT";
    case dt::Integer: return subType == st::AutoInc ? "AUTOINC" : "INTEGER";
    case dt::Float: return subType == st::Money ? "MONEY" : "FLOAT";
    // Only the scale is known here, so the precision is printed as 0.
    case dt::BCD: return "DECIMAL(0," + std::to_string(scale) + ")";
    case dt::Bytes: return "BYTES(" + std::to_string(n) + ")";
    case dt::Time: return "TIME";
    case dt::Timestamp: return "TIMESTAMP";
    case dt::Word: return "WORD";
    case dt::VarBytes: return "VARBYTES(" + std::to_string(n) + ")";
    case dt::LargeInt: return "LARGEINT";
    default: return {};
  }
}

}  // namespace tarn
