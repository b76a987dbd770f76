// TJoinProbe: a join's target read through the join's filter directly. For
// each row of the join's source the filter's records are found again (an
// equality on an index of the target's join column by a key search, any
// other condition through the filter's bitmap) and walked in record order,
// each record read by its number: the cursor's record set, key list and
// position, which navigation would rebuild for every source row, are never
// touched. The rows are those navigation over the filter would give, in
// the same order, so a probe serves only while the filter would be the
// cursor's one filter in natural order without a range.
//
// A small target's records, once read, are kept by the probe for as long
// as the table's data stay unchanged: the same few records are read for
// most source rows, and the table's own cache, sized for its share of
// memory, would read them from disk again and again.
//
// Likewise the records a filter selects, for the values the source rows
// gave it: many source rows give the same values (the customers of one
// city), and building the records again means an index seek and a bitmap
// the size of the table. Only a filter whose records follow from those
// values and the table's data alone is remembered: one of columns,
// constants and operators, no function. The key of the remembered records
// is the source rows' values as they are, never converted to the target
// column's type (2.25 and 2.75 select different records of an integer
// column): the stored bytes of the source columns when every bound
// constant reads a column of another table, else the bound constants'
// values with their types and null flags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/cursor/KeptIndexPages.h"
#include "engine/sql/ProbeMemo.h"
#include "engine/storage/RecordRun.h"

namespace tarn {

class TDataCursor;
class TDataQuery;
class TFilter;
class TSourceTable;
struct TFieldDescriptor;

class TJoinProbe {
 public:
  // Filter: held by cursor and never activated.
  TJoinProbe(TDataCursor& cursor, TFilter& filter);
  TJoinProbe(const TJoinProbe&) = delete;
  TJoinProbe& operator=(const TJoinProbe&) = delete;

  // Whether navigation over filter alone would step the cursor: no other
  // filter, no range, natural record order.
  static bool Serves(const TDataCursor& cursor, const TFilter& filter);
  bool StillServes() const { return Serves(FCursor, FFilter); }

  // The records for the current rows of query's other tables; the walk
  // starts again before the first.
  void Refresh(TDataQuery& query);
  // The walk starts again before the first (forwards) or after the last.
  void Restart(bool forwards);
  // Reads the next (prior) record into buffer: ReadOK, or EndOfTable
  // (BeginningOfTable) past the last (first). A deleted record comes with
  // its state byte set, as a cursor step gives it.
  TEngineErrorCode Step(std::uint8_t* buffer, bool forwards);
  // Reads the record the walk stands on again: NoCurrentRecord before the
  // first, EndOfTable after the last.
  TEngineErrorCode Current(std::uint8_t* buffer);

  // The most bytes of record images a probe keeps.
  static constexpr std::size_t kMaxKeptBytes = 4u << 20;
  // The most record numbers the remembered selections hold together.
  static constexpr std::size_t kMaxRememberedRecords = 1u << 20;
  // The most heap bytes the remembered selections hold: a join whose
  // source rows each give values of their own (the items of each invoice)
  // finds nothing again, and its memo would only grow.
  static constexpr std::size_t kMaxRememberedBytes = 8u << 20;

 private:
  // Finds the filter's records for the current rows of the other tables.
  void Build();
  // Gives the filter's bound constants the current rows' values.
  void ResolveConstants();
  // The filter's records built afresh for the values its bound constants
  // hold, as a list of record numbers (Records' storage reused).
  void BuildRecords(std::vector<std::int32_t>& records);
  // Places the walk so that its next step forwards reaches the first record
  // after number, or its next step backwards the last record before it.
  void PlaceAfter(std::int32_t number, bool forwards);
  // The number of the record the walk stands on (it stands on one).
  std::int32_t CurrentNumber() const;
  // Reads the record the walk stands on into buffer, from the kept images
  // when they hold it.
  void ReadRecord(std::uint8_t* buffer);
  // Forgets the kept images when the table's data changed since they were
  // read, and sizes them to its record slots.
  void CheckKeptImages();

  TDataCursor& FCursor;
  TFilter& FFilter;
  // The query the last refresh was for, and the table's data change count
  // the filter's records were built at.
  TDataQuery* FQuery = nullptr;
  std::int32_t FBuiltStamp = 0;
  // The filter's records in record order, and the walk's place in them:
  // -1 before the first, the count after the last.
  std::span<const std::int32_t> FRecords;
  std::vector<std::int32_t> FOwnRecords;
  std::ptrdiff_t FPosition = -1;
  // Whether the filter's records follow from its bound values alone, and
  // the records remembered per values, for the data change count and the
  // slot count they were built at.
  bool FRemembers = false;
  TProbeMemo FRemembered;
  std::int32_t FRememberedStamp = 0;
  std::size_t FRememberedSlots = 0;
  // The index pages the key searches read, kept for the next searches while
  // the table stays as it is: the source rows' keys come in no order.
  TKeptIndexPages FKeptPages;
  // The values of the last build, kept to reuse its storage.
  std::string FKey;
  // The columns the bound constants take their values from, when each is
  // a column of another table of the query, not a BLOB: their stored bytes
  // then key the remembered records, and the constants are evaluated only
  // for the values not seen yet. Found at the first build.
  struct TRawSource {
    const TSourceTable* Table = nullptr;
    const TFieldDescriptor* Field = nullptr;
  };
  bool FRawSourcesFound = false;
  bool FRawKeys = false;
  std::vector<TRawSource> FRawSources;
  // Whether every bound constant comes from a column as above (sources in
  // the tree's order into FRawSources).
  bool FindRawSources();
  // The stored bytes of the raw sources in the current rows.
  void AppendRawValues(std::string& key) const;
  // The kept images by record number (slot n at (n - 1) x record size),
  // whether each is held, and the table's data change count and slot count
  // they belong to; none kept for a target too large.
  std::vector<std::uint8_t> FImages;
  // Where the records of a target too large to keep are read, beside the
  // table's record cache.
  std::optional<TRecordRun> FRun;
  std::vector<bool> FKept;
  std::int32_t FKeptStamp = 0;
  std::size_t FKeptSlots = 0;
  bool FKeeps = false;
};

}  // namespace tarn
