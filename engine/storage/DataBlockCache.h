// Blocks of the tables' data files kept beneath their record caches: a
// record the record cache misses is copied out of a cached block instead of
// being read from the file on its own.
//
// The blocks are the engine's, shared by every data file open in the
// process, within one byte budget (the engine's DataBlockCacheSize). When
// the cache drops what it holds:
// - a data file drops all of its blocks whenever its record cache is
//   dropped, and so whenever another process's change is seen (the change
//   counter moved), and when it is closed, truncated or opened again;
// - every write of this process to a data file goes through the cache: the
//   cached bytes it covers are replaced by the written ones once the write
//   succeeded, and dropped when it failed.
// Blocks are read, never mapped: another process's truncation of a mapped
// file would end this one.
//
// A block is loaded whole only where it pays: a read of a quarter block or
// more, or a read inside a block that missed recently (a scan in file order,
// or many reads spread over a small table). Single records read from all
// over a table much larger than the cache are read on their own, as without
// the cache.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarn {

// Where a data file's blocks come from.
class TBlockSource {
 public:
  virtual ~TBlockSource() = default;
  // Reads up to count bytes at offset; the bytes had (fewer at the end of
  // the file). Raises as the file's reads do.
  virtual std::int64_t ReadBlockBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) = 0;
};

class TDataBlockCache {
 public:
  static constexpr std::int64_t kBlockSize = 65536;

  // A key for one open of a data file; never handed out twice.
  std::uint64_t NewFileKey();

  // Count bytes at offset of the file, from its cached blocks or from
  // source; the bytes had. Capacity is the budget in bytes: below one block
  // nothing is cached.
  std::int64_t Read(std::uint64_t file, TBlockSource& source, std::int64_t offset, std::uint8_t* buffer,
                    std::int64_t count, std::int64_t capacity);
  // This process wrote count bytes at offset: the cached bytes they cover
  // take them.
  void Written(std::uint64_t file, std::int64_t offset, const std::uint8_t* bytes, std::int64_t count);
  // A write at offset failed: what the file holds there is not known.
  void Forget(std::uint64_t file, std::int64_t offset, std::int64_t count);
  void Drop(std::uint64_t file);

  // What the cache holds of the file, in bytes, and how many blocks it
  // loaded whole since the engine started.
  std::int64_t CachedBytes(std::uint64_t file);
  std::int64_t BlocksLoaded();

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
  struct TBlock {
    TKey Key;
    // Bytes of the file from the block's start; fewer than a block at the
    // end of the file.
    std::vector<std::uint8_t> Bytes;
  };
  using TBlockList = std::list<TBlock>;

  // The cached block of key holding the bytes up to end (relative to the
  // block), made most recently used; null when there is none.
  TBlock* Find(const TKey& key, std::int64_t end);
  // Reads the block of key whole and caches it (most recently used).
  TBlock& Load(const TKey& key, TBlockSource& source, std::int64_t capacity);
  void Erase(TBlockList::iterator block);
  bool MissedRecently(const TKey& key) const;
  void NoteMiss(const TKey& key, std::int64_t capacity);

  std::mutex Lock;
  std::uint64_t LastFileKey = 0;
  // Most recently used first.
  TBlockList Blocks;
  std::unordered_map<TKey, TBlockList::iterator, TKeyHash> Index;
  // Blocks missed lately without being loaded, oldest overwritten first.
  std::vector<TKey> Misses;
  std::size_t NextMiss = 0;
  std::int64_t Loaded = 0;
};

}  // namespace tarn
