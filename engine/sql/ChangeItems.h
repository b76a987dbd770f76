// The items of INSERT and UPDATE: a target column (INSERT column list,
// UPDATE SET target) and the value written into it, paired by position.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

class TDataQuery;

class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery& query) : Query(query) {}
  TUpdateField(const TUpdateField&) = delete;
  TUpdateField& operator=(const TUpdateField&) = delete;

  TDataQuery& Query;
  std::string ColumnName;
  std::string TableCorrelationName;
  std::string Text;
  // The column node (owned).
  TExpTokenPtr Expression;

  // The target field, filled by preparation.
  std::int16_t FieldNumber = 0;
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
};

class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery& query) : Query(query) {}
  TUpdateValue(const TUpdateValue&) = delete;
  TUpdateValue& operator=(const TUpdateValue&) = delete;

  TDataQuery& Query;
  std::string Text;
  TExpTokenPtr Expression;
};

}  // namespace tarn
