// Records of a data file read in one run for a scan that looks at each of
// them once and keeps none. Read through the record cache, a scan of a file
// larger than the cache would take every record into it, each one pushing
// out another that nothing reads again; the run reads them beside the cache
// instead.
//
// What a record of the run gives is what reading it through the cache
// gives: a record the cache holds is taken from the cache, looked up when
// it is asked for (so a change of this session not written yet is seen),
// and the rest come from the one read of the file, deciphered.
//
// The run is read under the table read lock, taken with its change check
// as a cache miss takes it, and holds only while that lock is held: its
// reader loads no further than the records it reads before it gives the
// lock back. A write or cut of the file, or a drop of its cache (a
// rollback, another process's change seen), since the run was read ends
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TCacheCursor;
class TDataFile;

class TRecordRun {
 public:
  explicit TRecordRun(TDataFile& file) : FFile(file) {}

  // Whether a scan of the file should read its records in runs: the file
  // holds more records than its cache, and, for a scan that reads the
  // records' digests, no record waits for its digest (the cache fills that
  // in as it reads the record).
  static bool Serves(TDataFile& file, bool readsDigests = true);

  // Whether this reads file.
  bool Reads(const TDataFile& file) const { return &file == &FFile; }

  // The most records one run reads, and the bytes of one.
  std::uint32_t MaxRecords() const;
  std::size_t RecordSize() const;

  // Reads up to count records from first, no further than the last record
  // of the file. The read lock is taken through cursor (null: none) unless
  // it is held; another process's change found there drops the caches
  // before the read, as at a miss, and is answered (true).
  bool Load(TCacheCursor* cursor, std::uint32_t first, std::uint32_t count);

  // The bytes of record number (the record size) as the cache would give
  // them, or null when the run does not hold it: outside the run, beyond
  // what the file's read returned, or the file changed since the run was
  // read. A record that is null here is read through the cache.
  const std::uint8_t* Find(std::uint32_t number) const;
  // Whether bytes Find gave lie in the run's own buffer (they stay until
  // the next Load), not in a cached unit the cache may drop.
  bool OwnsBytes(const std::uint8_t* bytes) const;

 private:
  TDataFile& FFile;
  std::vector<std::uint8_t> FBytes;
  std::uint32_t FFirst = 0;
  std::uint32_t FCount = 0;  // records the read returned whole
  std::uint64_t FGeneration = 0;
};

}  // namespace tarn
