// TRowGenerator: fills a canned SELECT result with its rows. For every
// qualifying combination of source rows (stepped by the block's joins and
// tested against its scan and per-row conditions) one result row is built
// in a row buffer of the result's record size: the plain columns copied
// from the source rows, the computed ones evaluated over them, each value
// seeded for its column's aggregate so that grouping can accumulate it.
// The row is then appended, dropped as a repeat (DISTINCT), or kept only
// while it is among the first n rows of the final order (TOP n and the
// statement's maximum row count).
//
// The row helpers (the limit, the top-n append, filling and computing the
// columns) are shared with grouping, which builds its rows the same way.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/cursor/DataCursor.h"

namespace tarn {

class TDataQuery;
class TResultColumn;

// How a row goes into a canned result: the values are kept as built
// (auto-increment ones too), and no unique index is checked, since every
// key of the result ends with the row's RecordID. Without repositioning the
// cursor's counts and searches do not see the row until the result is
// resynchronised (as the run does at its end): a row that later searches
// or counts must find is appended with repositioning.
inline TAppendOptions ResultRowAppend(bool reposition) {
  return {.Reposition = reposition, .SkipAutoInc = true, .SkipUniqueChecks = true};
}
// The same for a row that carries its digest already (stamped before a
// search by it): the digest is not computed again.
inline TAppendOptions StampedResultRowAppend(bool reposition) {
  TAppendOptions options = ResultRowAppend(reposition);
  options.ComputeHash = false;
  return options;
}

// BLOB values opened for writing into a row of a canned result are given
// back when the row is done with, stored or not.
class TRowBlobsScope {
 public:
  TRowBlobsScope(TDataCursor& result, bool active) : FResult(result), FActive(active) {}
  ~TRowBlobsScope() {
    if (FActive) FResult.FreeAllBlobs(false);
  }
  TRowBlobsScope(const TRowBlobsScope&) = delete;
  TRowBlobsScope& operator=(const TRowBlobsScope&) = delete;

 private:
  TDataCursor& FResult;
  bool FActive;
};

// The digest of a row of a canned result, as the cursor stores it with
// every record (MD5 over the fields, BLOB and hidden fields as zeros), so
// that a row found through it is the row an append would have stamped.
TDigest ComputeResultRowDigest(const TDataCursor& result, std::span<const std::uint8_t> row);
// The same, written into the row's RecordHash.
void StampResultRowDigest(const TDataCursor& result, std::span<std::uint8_t> row);

// The most rows a block's own result may end with: the smaller of its TOP
// n and the statement's maximum row count; -1 for no limit. A block with
// set-operation members has none while its own rows are made: the limit
// counts the merged result.
std::int32_t ResultRowLimit(const TDataQuery& query);
// Rows reach the result in its final order: no grouping, no HAVING, and no
// ORDER BY or one an index of the driver serves.
bool RowsArriveInFinalOrder(const TDataQuery& query);
// Generation stops: a limit of 0 gives no rows at all; otherwise count
// result rows have been stored and, arriving in final order, no later row
// can be among the first n.
bool ResultRowLimitReached(const TDataQuery& query, std::int32_t count);

class TRowGenerator {
 public:
  explicit TRowGenerator(TDataQuery& query);

  // One row per qualifying combination.
  void GenerateRows();
  // The same, dropping every row whose digest the result holds already
  // (through the result's "Distinct" index, which must be active).
  void GenerateDistinctRows();
  // SELECT @@IDENTITY: one row holding the session's last auto-increment
  // value.
  void GenerateIdentityRow();

  // Stores row while it is among the first ResultRowLimit() rows in the order of
  // the result's primary index: appended, and when the result then holds
  // more, the last row in that order goes (the new row itself when it
  // sorts last; among equal keys a new row sorts after those before it).
  // Scratch is a second row buffer. The active index is the same
  // afterwards.
  void AppendTopRow(std::span<std::uint8_t> row, std::span<std::uint8_t> scratch);
  // Every column that is not computed, from the source tables' current
  // rows: BLOB values copied whole, others stored seeded for the column's
  // aggregate (an AVG column's count 1; a STDDEV column's square, sum and
  // count; a COUNT column 1, or 0 for a null value).
  void FillColumnsFromSources(std::span<std::uint8_t> row);
  // Every computed column that does not wait for the aggregates, evaluated
  // over the source tables' current rows and stored as above; a BLOB
  // column gets the value as its content.
  void ComputeExpressionColumns(std::span<std::uint8_t> row);

  // Finds the fields of every result column, in the order of the block's
  // result columns, for the rows filled after it; the tables must stay as
  // they are until the last of them.
  void FindColumnFields();

  // Deletes rows from the end of the result's primary index order until
  // it holds no more than limit rows. Leaves the primary index active.
  static void TrimResult(TDataCursor& result, std::int32_t limit, std::span<std::uint8_t> scratch);

 private:
  // The fields one result column reads and writes, found once for a run
  // of rows instead of once a value.
  struct TColumnFields {
    const TFieldDescriptor* Source = nullptr;  // a column taken from a table
    const TFieldDescriptor* Result = nullptr;
    const TFieldDescriptor* Count = nullptr;   // AVG and STDDEV
    const TFieldDescriptor* Sum = nullptr;     // STDDEV
    // The value bytes that must start as zeros: what the source's read and
    // the result's write cover, and an aggregate's 8-byte seed.
    std::size_t ClearBytes = 0;
    // The result's field takes the source's stored value as it is (the
    // same type, no aggregate, no wider text): it is written straight from
    // the source's record.
    bool Direct = false;
  };
  // Those of column, found for it alone when FindColumnFields did not run.
  TColumnFields ColumnFields(std::size_t position, const TResultColumn& column) const;
  void Generate(bool distinct);
  // The result takes each row's RecordID from its one source table: the
  // result has no ordering key of its own, so it shows the table's order.
  bool KeepsSourceRecordIDs() const;
  bool Qualifies();
  // Stores one value of a column, seeded for its aggregate; isNull with no
  // value.
  void StoreColumnValue(const TResultColumn& column, const TColumnFields& fields, std::span<std::uint8_t> row,
                        bool isNull, std::uint8_t* value) const;
  void CopySourceBlob(const TResultColumn& column, std::span<std::uint8_t> row) const;
  void WriteBlobColumn(const TResultColumn& column, std::span<std::uint8_t> row, const std::uint8_t* data,
                       std::size_t size) const;
  // Stamped: the row carries its digest already.
  void StoreRow(std::span<std::uint8_t> row, std::span<std::uint8_t> scratch, bool keepRecordID, bool stamped);

  TDataQuery& FQuery;
  std::vector<TColumnFields> FColumnFields;
};

}  // namespace tarn
