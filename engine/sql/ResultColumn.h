// A select item and the result column it becomes: where its value comes
// from (a source column, an expression, an aggregate), the type of the
// value computed per row, and the name, number and type of the column in
// the result.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

class TDataQuery;
class TSourceTable;

class TResultColumn {
 public:
  explicit TResultColumn(TDataQuery& query) : Query(query) {}
  TResultColumn(const TResultColumn&) = delete;
  TResultColumn& operator=(const TResultColumn&) = delete;

  // Stores a source column name that differs from ColumnName; the result
  // name takes it too while it is still empty, unless the name is "*"
  // (a COUNT(*) or star item is named later, by the select-list check).
  void SetColumnName(const std::string& name);

  TDataQuery& Query;

  // The source: the table the column comes from (set when columns are
  // bound; not owned), the source column's name or "*", its number in that
  // table, and the correlation name written before it.
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;
  std::int16_t FieldNumber = 0;
  std::string TableCorrelationName;

  // The value computed for each row (for an aggregate, its argument's).
  TEngineDataType SourceType = dt::Unknown;
  TEngineSubType SourceSubType = st::None;
  std::uint16_t SourceSize = 0;
  std::uint8_t SourceScale = 0;

  // The result column: the alias, else the column name, else a default name.
  std::string ResultName;
  // 1-based place among the result columns.
  std::uint16_t ResultNumber = 0;
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;
  // For a string, the terminating zero included.
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;

  // Not a plain column.
  bool IsExpression = false;
  // agg::None .. agg::Count.
  std::uint8_t AggregateKind = 0;
  // COUNT(*): the value always counts as present.
  bool CountAll = false;
  // The hidden count and sum columns that carry an AVG or STDDEV column
  // while rows are accumulated (result field numbers, 0 when none).
  std::uint16_t CountFieldNumber = 0;
  std::uint16_t SumFieldNumber = 0;
  // A hidden aggregate column made for an aggregate inside an expression.
  bool Hidden = false;
  // An expression with aggregates inside it, computed from the finished row.
  bool ContainsAggregates = false;

  // The item as written, its tree and its alias token (both owned).
  std::string Text;
  TExpTokenPtr Expression;
  TExpTokenPtr AliasToken;
};

}  // namespace tarn
