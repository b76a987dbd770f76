// The fixed words of query plans and the SQL type names of values.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/DataTypes.h"

namespace tarn {

// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED"; empty otherwise.
std::string OptimizeLevelToStr(std::uint8_t level);
// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN"; empty otherwise.
std::string JoinTypeToStr(std::uint8_t joinType);
// 1 "UNION" ... 6 "EXCEPT ALL"; empty otherwise.
std::string SetOperationToStr(std::uint8_t setOperation);

// The SQL type name of a value of the type ("VARCHAR(30)", "DECIMAL(0,2)");
// empty for a type that has none.
std::string DataTypeToSQLName(TEngineDataType dataType, TEngineSubType subType, std::int32_t size,
                              std::uint8_t scale);

}  // namespace tarn
