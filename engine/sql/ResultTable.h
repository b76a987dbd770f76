// TResultTableBuilder: the table a canned SELECT result is written into.
// Without INTO it is a temporary table of the session's private folder (of
// the statement's own database when the engine creates temporary tables
// there), gone when its cursor closes with the statement; with INTO it is
// a new table of that name, kept. Its fields are the result columns, then
// hidden columns that carry AVG and STDDEV while rows are accumulated and
// the marks of INTERSECT; its indexes order the result (ORDER BY, the
// driver table's primary key, or the groups), group it and find repeated
// rows for DISTINCT. The builder also gives the source tables their row
// buffers.
#pragma once

#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TableValidation.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TDataQuery;
class TResultColumn;

// The field of a result column that has no table field behind it (an
// expression or an aggregate): the column's type and subtype; a string its
// size less the terminating zero, BYTES and VARBYTES their size, BCD its
// scale. Named by the column and numbered by its column number.
TFieldDescriptor MakeResultColumnField(const TResultColumn& column);

class TResultTableBuilder {
 public:
  // The names of the hidden columns, each followed by its own field number.
  static constexpr const char* AvgCountPrefix = "Sys__Avg__Count";
  static constexpr const char* StdDevCountPrefix = "Sys__StdDev__Count";
  static constexpr const char* StdDevSumPrefix = "Sys__StdDev__Sum";
  static constexpr const char* IntersectMarkPrefix = "Sys__Intersect__Mark";

  explicit TResultTableBuilder(TDataQuery& query);

  // A closed cursor for the block's result or target table, held by the
  // block with the database it lives in. Without a target table: a new
  // temporary table name of the session's private folder (of the
  // statement's database with the engine's CreateTempTablesInDatabase),
  // shown as "query (" + name + ")". With one: the table of that name in
  // the folder its path names (the in-memory database for the in-memory
  // path), or in the statement's own database.
  void CreateResultCursor();

  // Creates the result table described above and opens it exclusively.
  // SELECT @@IDENTITY gets one integer field "Identity". More than 1,024
  // fields raise 9492; an INTO table that exists already raises 13060 and
  // is left as it is. A password the session does not hold is held for as
  // long as the table is created and opened, and given up again whatever
  // happens. A failure leaves no file behind: neither a table created but
  // not opened nor the claim on a temporary name.
  // REQUIRES: CreateResultCursor; the select list checked and the ORDER BY
  // and GROUP BY items resolved to column numbers.
  void CreateResultTable();

  // Gives every source table a zeroed record buffer of its cursor's record
  // size.
  void AllocateSourceBuffers();

 private:
  // The fields and indexes CreateResultTable creates the table with.
  // AVG and STDDEV columns learn the numbers of their hidden columns.
  TTableStructure DefineResultTable();
  // The table-wide values; completes the indexes' key lengths.
  TTableProperties DefineProperties(TTableStructure& structure) const;
  void AddResultFields(TTableStructure& structure) const;
  void AddSupportingFields(TTableStructure& structure);
  void AddIndexes(TTableStructure& structure) const;
  TIndexDescriptor MakePrimaryIndex(const TIndexDescriptor* groupBy) const;
  // Appends a field numbered after the others; 9492 past 1,024 fields.
  void AddField(TTableStructure& structure, TFieldDescriptor field) const;
  bool GroupsIntoRows() const;

  TDataQuery& FQuery;
};

}  // namespace tarn
