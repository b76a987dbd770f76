// TSetOperationMerge: merges the results of a SELECT block's UNION,
// INTERSECT and EXCEPT members into the block's own canned result, member
// by member in text order. Rows are matched by their digest (the MD5 the
// cursor stamps on every record, hidden columns as zeros) through a
// temporary "Merge" index on the result; the distinct operations first
// remove the repeats the result already holds. Each member's visible
// columns go by position into this block's columns, converted to their
// types.
#pragma once

#include <cstdint>
#include <span>

namespace tarn {

class TDataCursor;
class TDataQuery;

class TSetOperationMerge {
 public:
  explicit TSetOperationMerge(TDataQuery& query);

  // Merges every member; afterwards the result has its primary index
  // active and holds at most TOP n rows when the block has TOP.
  // REQUIRES: the block's own rows generated, every member executed.
  void MergeSetOperations();

 private:
  // The "Merge" index over the rows' digests (unique for the distinct
  // operations, whose repeats already present are deleted), selected.
  void AddMergeIndex(std::uint8_t operation);
  // Deletes the "Merge" index when it exists and selects the primary one.
  void DropMergeIndex();
  void MergeMember(const TDataQuery& member, std::span<std::uint8_t> row, std::span<std::uint8_t> found);
  // A row of this block from a record of the member's result.
  void BuildRow(const TDataQuery& member, std::span<const std::uint8_t> record, std::span<std::uint8_t> row);
  // A BLOB value whole.
  void CopyBlob(TDataCursor& source, std::int32_t position, std::span<const std::uint8_t> record,
                std::int16_t number, std::span<std::uint8_t> row);
  [[noreturn]] void RaiseTypeMismatch() const;
  void ApplyRow(std::uint8_t operation, std::span<std::uint8_t> row, std::span<std::uint8_t> found);
  // INTERSECT ALL: marks the first row of the digest whose mark is unset.
  void MarkFirstUnmarked(std::span<std::uint8_t> row, std::span<std::uint8_t> found);
  void SetMark(std::span<std::uint8_t> found, bool marked);
  bool IsMarked(std::span<const std::uint8_t> row) const;
  // After an INTERSECT member: the rows it did not mark go, and the marks
  // of the others are cleared for the next member.
  void KeepMarkedRows(std::span<std::uint8_t> found);

  TDataQuery& FQuery;
  TDataCursor& FResult;
  // The table field of the intersect marks; 0 without one.
  std::int16_t FMarkField = 0;
};

}  // namespace tarn
