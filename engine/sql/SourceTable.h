// One table a block reads or changes: a FROM item, a JOIN table, or a table
// that LASTAUTOINC or IDENT_CURRENT names. It knows its names as written,
// opens its directory and cursor, looks up its fields, holds the record
// buffer of its current row while the block runs, and holds the joins that
// lead from it to other tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpToken.h"
#include "engine/sql/Join.h"
#include "engine/sql/OpenDirectory.h"

namespace tarn {

class TDataQuery;
class TJoinProbe;

class TSourceTable {
 public:
  explicit TSourceTable(TDataQuery& query) : Query(query) {}
  // Frees the per-row condition, every join (dropping its filter), the
  // record buffer, then closes the cursor and the directory.
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // The name as written. Ignored while the cursor is open. "\" is read as
  // "/"; a name with a path takes its database from the path ("Memory" for
  // the in-memory database, else the folder without a trailing "/"), one
  // without from the statement's own directory. The bare name (no folder,
  // no table-file extension) becomes TableName and, while it is empty,
  // CorrelationName.
  void SetTableName(const std::string& name);
  // Ignored while the cursor is open.
  void SetCorrelationName(const std::string& name);
  // Opens the directory of DatabaseName through the session and a cursor on
  // the table in natural record order: read-only unless write access is
  // wanted, exclusive when EXCLUSIVE was written. With PositionAtFirstRead
  // the open reads nothing of the table and the cursor's first read
  // positions it (TCursorOpenOptions).
  void Open(bool writeAccess, bool positionAtFirstRead = false);
  bool IsOpen() const { return Cursor != nullptr && Cursor->IsOpen(); }
  // Closes the cursor and the directory and frees the record buffer; the
  // table can be opened again. Nothing else may hold the cursor.
  void Close();
  // The table's field number of a name: -1 RecordID, -2 RecordHash, 0 when
  // the table has no such field.
  std::int32_t FindFieldNumber(const std::string& columnName) const;
  // The table's descriptor of a name (RecordID and RecordHash included), or
  // nil.
  const TFieldDescriptor* FindFieldDesc(const std::string& columnName) const;
  // The number and name of the table's first field.
  void GetFirstField(std::int16_t& fieldNumber, std::string& fieldName) const;
  // A zeroed buffer of the cursor's record size, replacing any earlier one.
  void AllocRecordBuffer();
  // Frees every join, last first.
  void ClearJoins();

  // ---- Stepping while the block runs (JoinStepping.cpp) ----------------------------------
  // One table's records into RecordBuffer, skipping those that fail the
  // per-row condition. At an end the flag is set and the buffer cleared,
  // so every column reads null; each answers whether a record was found.
  bool FirstMatch();
  bool NextMatch();
  bool LastMatch();
  bool PriorMatch();
  // The table's next combination with the tables its joins lead to (the
  // last join varies fastest); false when none is left. First starts from
  // the beginning, Continue reads on from where the cursor stands, Last and
  // Prior step the table itself backwards (its joined tables still step
  // forwards).
  bool First();
  bool Next();
  bool Last();
  bool Prior();
  bool Continue();
  // Joins 1..count: the last of them that can take its next combination
  // does so, and the joins after it start again.
  bool AdvanceJoins(std::size_t count);
  // The table stands at its end, its row reading null.
  void ClearRow();
  // At the end of its rows, the target of a left outer join that found no
  // row of its own has a combination of its null row with the tables below
  // it: false when a join from it finds no row for the nulls (or a
  // cartesian join leads to an empty table), and false for every other
  // table. The left outer join delivers the null row only then.
  bool NullRowCombines = true;

  TDataQuery& Query;
  TOpenDirectory Directory;
  std::unique_ptr<TDataCursor> Cursor;
  // 1-based place in the block's current table order.
  std::uint16_t Position = 0;
  // 1-based place in the statement text, JOIN tables included.
  std::uint16_t Ordinal = 0;
  // A folder path without trailing "/", or "Memory".
  std::string DatabaseName;
  std::string TableName;
  std::string CorrelationName;
  bool Exclusive = false;
  // The current row while the block runs; empty until execution needs it.
  std::uint16_t RecordBufferSize = 0;
  std::unique_ptr<std::uint8_t[]> RecordBuffer;
  // The joins leading from this table (order matters).
  std::vector<std::unique_ptr<TJoin>> Joins;
  // Set while the table is stepped.
  bool AtEnd = false;
  bool AtBegin = false;
  // The join that leads to this table reads it through a probe rather
  // than the cursor's navigation (owned by that join); nil when it does not.
  TJoinProbe* Probe = nullptr;
  // Tested on each record read from this table while it is stepped; nil
  // when none. Not the block's per-row conditions.
  TExpTokenPtr RowCondition;
  // Where the table name stands in the statement text.
  std::int32_t Line = 0;
  std::int32_t Column = 0;

 private:
  // ---- Stepping (JoinStepping.cpp) ----
  // The current record of the cursor when it is a match, else the next.
  bool CurrentMatch();
  // Begins the combinations at the row found (the first, the last or the
  // current one; found is false when there is none).
  bool Start(bool found, bool forwards);
  // Applies the joins to the current row, moving on (forwards or
  // backwards) while one of them fails.
  bool JoinCurrentRow(bool forwards);
  // No combination is left: below the target of a left outer join the
  // joins are run for its null row; false.
  bool EndOfCombinations();
  // Joins the tables below to the null row of this table, and sets
  // NullRowCombines.
  void JoinNullRow();
  // The table found a row when it last started (First, Last, Continue).
  bool FoundRow = false;

  // The name as last written, normalised: a repeated name changes nothing.
  std::string FWrittenName;
};

}  // namespace tarn
