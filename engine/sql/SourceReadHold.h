// TSourceReadHold: keeps the read locks of a block's source tables from one
// row to the next while the rows of a result are made. Joined tables are read
// at scattered records, nearly every one a cache miss, and each miss would
// otherwise lock the table, check its header for other processes' changes
// and unlock it again. Like a filter's scan, the loop gives the locks back
// the engine's TableMaxReadLockCount times over the driver's records, so
// that other processes' writers get their turn.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/cursor/DataCursor.h"

namespace tarn {

class TSourceTable;

class TSourceReadHold {
 public:
  // Tables: the block's source tables, the driver first.
  explicit TSourceReadHold(const std::vector<std::unique_ptr<TSourceTable>>& tables);

  // Called once per row: gives the locks back and starts a new hold after
  // the hold's share of the rows.
  void Step();

 private:
  void Take();

  std::vector<TDataCursor*> FCursors;
  std::list<TDataCursor::TReadLockHold> FHolds;
  std::int64_t FInterval = 1;
  std::int64_t FRows = 0;
};

}  // namespace tarn
