// Pages of the tables' data files kept beneath their record caches: a
// record the record cache misses is copied out of a cached page instead of
// being read from the file on its own.
//
// The pages are the engine's, shared by every data file open in the
// process, within one byte budget (the engine's DataBlockCacheSize). When
// the cache drops what it holds:
// - a data file drops all of its pages whenever its record cache is
//   dropped, and so whenever another process's change is seen (the change
//   counter moved), and when it is closed, truncated or opened again;
// - every write of this process to a data file goes through the cache: the
//   cached bytes it covers are replaced by the written ones once the write
//   succeeded, and dropped when it failed.
// Pages are read, never mapped: another process's truncation of a mapped
// file would end this one. A full cache gives up a page not read since a
// clock's hand last passed it, for the page it keeps: the pages read again
// and again stay, and a read marks only its own page.
//
// What a miss reads follows how the file is being read:
// - a read that goes on where the last read of the file ended (a scan in
//   file order, either way) reads ahead a run of pages in one read;
// - a large read loads the pages it covers;
// - any other read (a record found through an index, a join's probe) reads
//   the one or two pages that hold the record: a read of a page costs the
//   system what a read of the record alone costs, and the records beside
//   it, which the next probes often want, come with it.
// That holds for a file the budget can hold whole, except for a scan's
// first time over its pages: its run is held apart for the reads that
// follow it, until the next run replaces it, and a read of a run or more
// (a scan's own read-ahead) goes to the file. Most files are scanned once
// between their open and close, and their pages kept would only have been
// copied twice and held twice (the record caches above hold what they
// need); the pages of a file scanned again are kept from its second scan on.
// Of a larger file pages
// are kept only where they pay, since each one kept pushes out a page that
// would have been read again:
// - a scan keeps no page: its run is held apart, for the reads that follow
//   it, until the next run replaces it (a large read goes to the file);
// - a record read from anywhere is read alone, unless its page missed a
//   short while ago: then the page is loaded and kept, so that the parts of
//   the file read again and again end up cached.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarn {

// Where a data file's pages come from.
class TBlockSource {
 public:
  virtual ~TBlockSource() = default;
  // Reads up to count bytes at offset; the bytes had (fewer at the end of
  // the file). Raises as the file's reads do.
  virtual std::int64_t ReadBlockBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) = 0;
  // The file's size as far as its reader knows it, without asking the
  // system: what decides whether the budget can hold it whole.
  virtual std::int64_t KnownFileBytes() = 0;
};

class TDataBlockCache {
 public:
  // The unit kept, and the run a read in file order reads ahead.
  static constexpr std::int64_t kPageSize = 4096;
  static constexpr std::int64_t kRunSize = 65536;

  // A key for one open of a data file; never handed out twice.
  std::uint64_t NewFileKey();

  // Count bytes at offset of the file, from its cached pages or from
  // source; the bytes had. Capacity is the budget in bytes: below one page
  // nothing is cached.
  std::int64_t Read(std::uint64_t file, TBlockSource& source, std::int64_t offset, std::uint8_t* buffer,
                    std::int64_t count, std::int64_t capacity);
  // This process wrote count bytes at offset: the cached bytes they cover
  // take them.
  void Written(std::uint64_t file, std::int64_t offset, const std::uint8_t* bytes, std::int64_t count);
  // A write at offset failed: what the file holds there is not known.
  void Forget(std::uint64_t file, std::int64_t offset, std::int64_t count);
  void Drop(std::uint64_t file);

  // What the cache holds of the file, in bytes; how many pages it has read
  // from the files and kept, and in how many reads of pages or runs, since
  // the engine started (reads passed to the file as they were asked are not
  // counted).
  std::int64_t CachedBytes(std::uint64_t file);
  std::int64_t PagesLoaded();
  std::int64_t Loads();

 private:
  struct TKey {
    std::uint64_t File = 0;
    std::int64_t Index = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    std::size_t operator()(const TKey& key) const {
      return std::hash<std::uint64_t>()(key.File * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(key.Index));
    }
  };
  // A place for one page. The places live side by side and a read marks
  // only its own, so that a read of a cached page touches the page and
  // its place, not the places of the pages used before and after it.
  struct TPage {
    TKey Key;
    // Bytes of the file from the page's start; fewer than a page at the
    // end of the file.
    std::vector<std::uint8_t> Bytes;
    bool Used = false;
    // Read since the clock's hand last passed the place.
    bool Referenced = false;
  };
  // Where the last read of a file began and ended.
  struct TLastRead {
    std::int64_t Start = -1;
    std::int64_t End = -1;
  };

  // The cached page of key holding the bytes up to end (relative to the
  // page), marked as read; null when there is none.
  TPage* Find(const TKey& key, std::int64_t end);
  // Reads pages first .. last of file in one read and caches those not
  // cached whole.
  void Load(std::uint64_t file, std::int64_t first, std::int64_t last, TBlockSource& source, std::int64_t capacity);
  // Caches bytes (fewer than a page at the end of the file) as page key.
  void Keep(const TKey& key, const std::uint8_t* bytes, std::int64_t count, std::int64_t capacity);
  // Gives up the page in place, keeping its storage for the next.
  void Erase(std::size_t place);
  // Gives up the first page the clock's hand reaches that was not read
  // since it last passed; those it passes that were read, it unmarks.
  void EvictOne();
  // The place of page key, or kNoPlace.
  std::size_t PlaceOf(const TKey& key) const;
  void IndexInsert(const TKey& key, std::size_t place);
  void IndexErase(const TKey& key);
  static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
  // The read of a file larger than the budget that missed the pages.
  std::int64_t ReadUncached(std::uint64_t file, TBlockSource& source, std::int64_t offset, std::uint8_t* buffer,
                            std::int64_t count, std::int64_t capacity, bool forwards, bool backwards);
  // Reads pages first .. last of file into the run buffer, which then holds
  // them for file (until a write of the file, or the next run); the bytes
  // had.
  std::int64_t ReadRun(std::uint64_t file, std::int64_t first, std::int64_t last, TBlockSource& source);
  // Copies what the run just read holds of count bytes at offset (at or
  // after its start); the bytes copied.
  std::int64_t CopyRunBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) const;
  // Copies the bytes asked from the run buffer when it holds them all.
  bool CopyFromRun(std::uint64_t file, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) const;
  void ForgetRun(std::uint64_t file);
  // Whether a scan's run had each of pages first .. last of file before;
  // notes that one has them now.
  bool ScannedBefore(std::uint64_t file, std::int64_t first, std::int64_t last);
  bool MissedRecently(const TKey& key) const { return Misses.count(key) != 0; }
  void NoteMiss(const TKey& key, std::int64_t capacity);

  std::mutex Lock;
  std::uint64_t LastFileKey = 0;
  // The pages' places, those given up listed in FreePlaces; the clock's
  // hand, a place.
  std::vector<TPage> Pages;
  std::vector<std::size_t> FreePlaces;
  std::size_t PageCount = 0;
  std::size_t Hand = 0;
  // Open addressing from a page's key to its place (kNoPlace: empty), at
  // most half full.
  std::vector<std::size_t> Index;
  // Per file: its pages cached, and its last read.
  std::unordered_map<std::uint64_t, std::size_t> FilePages;
  std::unordered_map<std::uint64_t, TLastRead> LastReads;
  // The entry of LastReads of the file read last: most reads follow one of
  // the same file.
  std::uint64_t LastReadFile = 0;
  TLastRead* LastReadOfFile = nullptr;
  // Per file: the pages scans' runs have had, a flag a page.
  std::unordered_map<std::uint64_t, std::vector<bool>> ScannedPages;
  // The storage of pages given up, for the next pages kept: a page's
  // storage is allocated once and then reused, within the budget, instead
  // of going back to the allocator (and from there to the system) with
  // every file dropped and coming back page by page.
  std::vector<std::vector<std::uint8_t>> Spare;
  // The last read of several pages: its storage kept for the next; its
  // bytes, those of RunFile from RunOffset, kept for the reads that follow
  // in a file larger than the budget (RunFile 0: they are not).
  std::vector<std::uint8_t> RunBuffer;
  std::uint64_t RunFile = 0;
  std::int64_t RunOffset = 0;
  // Pages of files larger than the budget that missed lately and were read
  // around, oldest forgotten first.
  std::unordered_set<TKey, TKeyHash> Misses;
  std::deque<TKey> MissOrder;
  std::int64_t Loaded = 0;
  std::int64_t LoadCount = 0;
};

}  // namespace tarn
