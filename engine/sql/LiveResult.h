// TLiveResult: whether a SELECT block can show its rows through its table's
// own cursor instead of copying them into a result table, and the cursor's
// side of such a live result: the select list installed as the cursor's
// own fields, the cursor made the block's result, its index selected.
#pragma once

#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TDataQuery;

class TLiveResult {
 public:
  explicit TLiveResult(TDataQuery& query);

  // True only when a live result was asked for; there is no INTO table, no
  // DISTINCT, no join and one table; no grouping, aggregate or HAVING; an
  // ORDER BY, if any, is served by an index and names no computed column;
  // no computed BLOB column, no TOP, no set-operation member and no
  // sub-query; and the block is a statement or set-operation member, an IN
  // sub-query without computed columns, or an INSERT's source. An IN
  // sub-query or INSERT source that reads a table which its block, or any
  // block up to the root, inserts into, updates or deletes from (same
  // database and table, ignoring case) is never live: it would see the
  // statement's own changes while they are made.
  bool CanBeLive() const;

  // The first source table's cursor becomes the block's result: the select
  // list becomes its field list (DefineLiveFields), a statement's result
  // counts among the table's visible cursors, and the cursor shows the
  // ORDER BY index found before (the primary index without ORDER BY), or
  // natural record order for an IN sub-query or a set-operation member.
  // REQUIRES: CanBeLive, the select list checked, FindOrderByIndex run.
  // A field list made before for the same block over a table of the same
  // fields (made) is installed as it is instead of being made again.
  void InstallLiveResult(TDataCursor::TOwnFieldList* made = nullptr);

  // Installs one field per result column as the driver cursor's own
  // fields, numbered by column number: a column taken from the table
  // copies the table field's descriptor (RecordID and RecordHash keep
  // their own numbers) under the column's name, with the table field as
  // its origin; any other column is a computed field of the column's type
  // carrying the column's expression.
  void DefineLiveFields();

 private:
  std::vector<TFieldDescriptor> MakeLiveFields() const;
  // Some block from this one's parent up to the root changes a table that
  // this block reads.
  bool ReadsTableBeingChanged() const;

  TDataQuery& FQuery;
};

}  // namespace tarn
