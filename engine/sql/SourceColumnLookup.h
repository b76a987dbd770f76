// Name lookups among a block's source tables, and the binding of a column
// node to the table field it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/expr/ExpToken.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class IExprQuery;
class TDataQuery;
class TSourceTable;

// With a correlation name: the source table of that name (ignoring case);
// then "*", or an empty name when allowed, answers the table itself, and
// any other name the table when it has such a field, whose number is
// stored in fieldNumber. Without a correlation name: "*" (or an allowed
// empty name) answers the first table, any other name the first table in
// FROM order that has the field. Nil when nothing is found. The tables
// must be open.
TSourceTable* FindSourceColumn(const TDataQuery& query, const std::string& correlation, const std::string& name,
                               std::int16_t& fieldNumber, bool allowEmptyName);

// The source table of a correlation name (ignoring case), or nil.
TSourceTable* FindSourceTable(const TDataQuery& query, const std::string& correlation);

// Binds a column node to a field of a source table: the table, the field
// number, the table's correlation name (an unqualified column becomes
// qualified), and the type, subtype, size and scale the field's descriptor
// gives.
void BindSourceColumn(TExpToken& column, TSourceTable& table, const TFieldDescriptor& field);

// A column node naming a column, owned by owner and placed at line and
// column of the text (where a star stands for the columns it expands to).
std::unique_ptr<TExpToken> MakeColumnNode(IExprQuery& owner, const std::string& name, std::int32_t line,
                                          std::int32_t column);

}  // namespace tarn
