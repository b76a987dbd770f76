// The system values of a stored record: its RecordID, the values of its
// auto-increment fields and its RecordHash digest.
//
// The table's data file header keeps the last RecordID and the last
// auto-increment value given. A new record takes each from its counter in
// two steps: before the write the record gets the counter's next value
// (2147483647 wraps to 1) while the counter stays, so a write that fails
// gives nothing away; after the write the counter moves. What the first step
// assigned becomes the counter, so numbering goes on from 1 after a wrap; a
// value the caller supplied only raises the counter when it is larger.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/FieldLookup.h"
#include "engine/storage/DeferredDigests.h"

namespace tarn {

class TDataTable;

// An integer field numbered by the table.
bool IsAutoIncField(const TFieldDescriptor& field);
bool HasAutoIncFields(const TFieldLookup& fields);

// What the before-write steps gave one new record; the after-write steps of
// the same write take it. Default-constructed for a record whose values all
// came from its caller (a changed record, a copied one).
struct TAssignedSystemValues {
  bool RecordIDAssigned = false;
  bool AutoIncAssigned = false;
  std::int32_t AutoIncValue = 0;
};

// The counters of one table, read and moved in its data file header (written
// with it at the next flush) while the caller holds the table's write lock.
class TRecordCounters {
 public:
  explicit TRecordCounters(TDataTable& table);

  // Before a new record is written: every auto-increment field of the list
  // that is null gets the table's last value + 1, all of them the same
  // value; supplied values stay.
  void AssignAutoIncValues(const TFieldLookup& fields, std::span<std::uint8_t> record, const TFieldAccess& access,
                           TAssignedSystemValues& assigned) const;
  // Before a new record is written, unless the caller's RecordID is kept:
  // the record's RecordID becomes the table's last + 1.
  void AssignRecordID(std::span<std::uint8_t> record, TAssignedSystemValues& assigned) const;

  // After the record was stored: the last auto-increment value becomes the
  // value assigned to the record, if any, then the larger of itself and each
  // supplied value; the session's last auto-increment value follows it.
  // Nothing when the list has no auto-increment field.
  void UpdateAutoIncCounter(const TFieldLookup& fields, std::span<const std::uint8_t> record,
                            const TFieldAccess& access, const TAssignedSystemValues& assigned) const;
  // After a new or changed record was stored: the last RecordID becomes the
  // record's when it was assigned, else the larger of the two.
  void UpdateRecordIDCounter(std::span<const std::uint8_t> record, const TAssignedSystemValues& assigned) const;

 private:
  // Raises 8962 for a record too short to hold the system area.
  void CheckSystemArea(std::size_t recordSize) const;

  TDataTable& FTable;
};

// The digest every stored record carries, MD5 over bytes 25 up to
// storedSize (the table's record size): a live result's computed columns
// after it never count. BLOB fields and hidden fields count as zero bytes,
// so rewriting a BLOB value, which changes its block reference and version
// stamp, keeps the digest, and so does a column the SQL engine keeps for
// itself. Raises 8962, naming where, when the record or a field's slot
// does not fit.
TDigest ComputeRecordHash(const TFieldLookup& fields, std::span<const std::uint8_t> record, std::size_t storedSize,
                          const TErrorArgs& where);
// The same, with where asked for only when the error is raised: naming the
// database and table costs more than a short record's digest, and a write
// of every record pays it.
TDigest ComputeRecordHashNamedBy(const TFieldLookup& fields, std::span<const std::uint8_t> record,
                                 std::size_t storedSize, const std::function<TErrorArgs()>& where);
template <std::invocable TWhere>
TDigest ComputeRecordHash(const TFieldLookup& fields, std::span<const std::uint8_t> record, std::size_t storedSize,
                          const TWhere& where) {
  return ComputeRecordHashNamedBy(fields, record, storedSize, std::function<TErrorArgs()>(where));
}

// ComputeRecordHash over copies of a field list, for a table that works its
// records' digests out after the cursor that stored them may be gone.
class TRecordDigester : public IRecordDigester {
 public:
  TRecordDigester(const TFieldLookup& fields, std::size_t storedSize, TErrorArgs where);
  TRecordDigester(const TRecordDigester&) = delete;
  TRecordDigester& operator=(const TRecordDigester&) = delete;
  void Stamp(std::span<std::uint8_t> record) const override;

 private:
  std::vector<TFieldDescriptor> FFieldCopies;
  TFieldLookup FFields;
  std::size_t FStoredSize;
  TErrorArgs FWhere;
};

}  // namespace tarn
