// TTableDefinitionBuilder: turns the column and index definitions of CREATE
// TABLE, CREATE INDEX and ALTER TABLE into the field and index descriptors
// that execution hands to the record cursor (the block's NewFieldDefs,
// NewIndexDefs and NewTextIndexDef), and for ALTER TABLE fills in the
// table's own value of every option the statement does not give.
//
// Every method works on the block's target cursor, which preparation made
// for TargetTable before calling it; CREATE INDEX and ALTER TABLE open it
// for as long as they read the table and close it again, also on failure.
// Refusals are parsing errors (11949) at the offending column or clause;
// more than 1,024 fields or 30 secondary indexes raise the engine's limit
// errors (9492, 9487) as they are reached, so no count ever wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/expr/ExpressionVerifier.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

class TCreateField;
class TCreateIndex;
class TDataCursor;
class TDataQuery;

class TTableDefinitionBuilder {
 public:
  explicit TTableDefinitionBuilder(TDataQuery& query);

  // One field descriptor per column definition, numbered from 1; one index
  // descriptor per index definition, the first being the primary index (a
  // primary index on RecordID alone when there is none; a secondary index
  // without a name is named after its first column); the text index,
  // named "Sys Text", over the TEXT INDEX columns (none when not given).
  void PrepareCreateTable();
  // The descriptor of the statement's one index, its columns looked up
  // among the fields of the existing table.
  void PrepareCreateIndex();
  // The table's descriptors and options with the alterations applied.
  // Nothing at all when IF EXISTS was given and the table does not exist.
  // TableChanged tells whether anything is to change.
  void PrepareAlterTable();

 private:
  // A table field number of a column name: -1 RecordID, -2 RecordHash, 0
  // when there is no such field.
  using TFieldNumberOf = std::function<std::int16_t(const std::string& name)>;

  // The descriptor of a column definition as CREATE TABLE and ALTER ADD
  // make it.
  static TFieldDescriptor MakeFieldDef(const TCreateField& field, std::int16_t number);
  // Sets the type of a descriptor from a column definition: the declared
  // size only for strings and byte arrays, the scale only for BCD.
  static void SetFieldType(TFieldDescriptor& target, const TCreateField& field);
  // An index descriptor of a definition; a column that names no field is
  // the Expected error for "column name" at that column. A PRIMARY KEY's
  // index is unique whether it lands first or among the secondary ones.
  TIndexDescriptor MakeIndexDef(const TCreateIndex& index, const TFieldNumberOf& fieldNumberOf) const;
  TIndexDescriptor MakeTextIndexDef(const TFieldNumberOf& fieldNumberOf) const;
  // Looks a name up among the block's new field descriptors.
  TFieldNumberOf NewFieldNumbers() const;

  // The steps of ALTER TABLE on the open target cursor.
  void TakeTableOptions(TDataCursor& cursor);
  void AlterFields();
  void AddField(const TCreateField& field, std::int16_t& highestNumber);
  void RedefineField(const TCreateField& field);
  void DropField(const TCreateField& field);
  void AlterIndexes(TDataCursor& cursor);
  // The position of a named field among the new descriptors, or -1.
  std::ptrdiff_t FindNewField(const std::string& name) const;
  // The column's name token, or its position when it has none.
  [[noreturn]] void RaiseAtField(const TCreateField& field, const std::string& message) const;
  [[noreturn]] void RaiseNoSuchField(const TCreateField& field) const;

  TDataQuery& FQuery;
  TExpressionVerifier& FVerifier;
};

}  // namespace tarn
