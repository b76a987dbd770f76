// TSourceReadHold: keeps the read locks of a block's source tables for one
// execution of a SELECT, from its report of the tables through the result's
// rows. Each cursor operation of the run would otherwise lock the table,
// check its header for other processes' changes and unlock it again:
// refreshing the tables, building the WHERE and join filters, counting,
// and each cache miss of the joined tables, read at scattered records.
// While the rows are made the hold gives the locks back every
// max(1, driver's records div TableMaxReadLockCount) rows, as a filter's
// scan does, so that other processes' writers get their turn; it gives
// them back once the rows are made (the grouping, ordering and merging
// after them read the result, not the tables), and at the latest when the
// execution returns to its caller.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "engine/cursor/DataCursor.h"

namespace tarn {

class TDataQuery;
class TSourceTable;

class TSourceReadHold {
 public:
  // Tables: the block's source tables, the driver first (at the time the
  // rows start).
  explicit TSourceReadHold(const std::vector<std::unique_ptr<TSourceTable>>& tables);

  // The rows of the driver start: the interval is counted from here over
  // the driver's records (and the hold is taken again when it was given
  // back).
  void StartRows();
  // Called once per row: gives the locks back and starts a new hold after
  // the hold's share of the rows.
  void Step();
  // The rows are made: the locks go back, and what the execution reads of
  // its tables after them takes its own.
  void Release() { FHolds.clear(); }
  // Rows, the next one included, before the hold gives the locks back.
  std::int64_t RowsBeforeRelease() const { return FInterval - FRows; }

 private:
  void Take();

  const std::vector<std::unique_ptr<TSourceTable>>& FTables;
  std::vector<TDataCursor*> FCursors;
  std::list<TDataCursor::TReadLockHold> FHolds;
  std::int64_t FInterval = 1;
  std::int64_t FRows = 0;
};

// The hold over the rows a block makes: its execution's, or, outside one,
// a hold of its own for as long as the rows are made. The records of a
// block of one table are read in runs beside its cache
// (TDataCursor::TRunWalk) when its file is larger than the cache, each run
// within the rows of one hold: every row takes at least one record, so no
// record of a run is used after the lock it was read under went back.
class TRowsReadHold {
 public:
  explicit TRowsReadHold(TDataQuery& query);
  ~TRowsReadHold() { FHold->Release(); }
  TRowsReadHold(const TRowsReadHold&) = delete;
  TRowsReadHold& operator=(const TRowsReadHold&) = delete;
  // Called once per row, after it came.
  void Step() {
    FHold->Step();
    if (FWalk) FWalk->SetVisitsBeforeRelease(FHold->RowsBeforeRelease());
  }

 private:
  std::optional<TSourceReadHold> FOwn;
  TSourceReadHold* FHold;
  std::optional<TDataCursor::TRunWalk> FWalk;
};

}  // namespace tarn
