// Digests a temporary table's records were stored without: a canned result
// in its scratch files takes its rows' digests when a row is first read, or
// when the table is flushed, rather than when it is appended, since most
// rows of a large result are never read before it is emptied again. The
// digest is a function of the record's own bytes, so working it out later
// gives what working it out at the append gave.
//
// Invariants: a record marked pending holds no digest yet; every read of it
// through the table's cache fills it in first, and a flush of a table whose
// bytes are on disk fills in every one first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarn {

// Works out a record's digest into its own bytes; the cursor layer knows
// the fields it is made of.
class IRecordDigester {
 public:
  virtual ~IRecordDigester() = default;
  virtual void Stamp(std::span<std::uint8_t> record) const = 0;
};

class TDeferredDigests {
 public:
  bool Any() const { return FCount > 0; }
  bool HasDigester() const { return FDigester != nullptr; }
  void Install(std::unique_ptr<IRecordDigester> digester) { FDigester = std::move(digester); }
  void Defer(std::uint32_t number);
  // Fills in the digest of record number (its bytes) when it is pending;
  // true when it did and the bytes changed. A deleted slot is left as it
  // is.
  bool Complete(std::uint32_t number, std::span<std::uint8_t> record);
  // The numbers pending, in order.
  std::vector<std::uint32_t> PendingNumbers() const;
  // Nothing pending and no digester: the records are gone or the table was
  // opened afresh.
  void Clear();

 private:
  std::vector<bool> FPending;  // by record number
  std::size_t FCount = 0;
  std::unique_ptr<IRecordDigester> FDigester;
};

}  // namespace tarn
