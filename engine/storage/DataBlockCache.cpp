#include "engine/storage/DataBlockCache.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

// Blocks that missed without being loaded are remembered this many times
// over the blocks the budget holds, and never fewer than this.
constexpr std::size_t kMinRememberedMisses = 16;

}  // namespace

std::uint64_t TDataBlockCache::NewFileKey() {
  std::lock_guard<std::mutex> guard(Lock);
  return ++LastFileKey;
}

TDataBlockCache::TBlock* TDataBlockCache::Find(const TKey& key, std::int64_t end) {
  const auto found = Index.find(key);
  if (found == Index.end()) return nullptr;
  const TBlockList::iterator block = found->second;
  if (static_cast<std::int64_t>(block->Bytes.size()) < end) return nullptr;
  if (block != Blocks.begin()) Blocks.splice(Blocks.begin(), Blocks, block);
  return &*block;
}

void TDataBlockCache::Erase(TBlockList::iterator block) {
  Index.erase(block->Key);
  Blocks.erase(block);
}

TDataBlockCache::TBlock& TDataBlockCache::Load(const TKey& key, TBlockSource& source, std::int64_t capacity) {
  if (const auto found = Index.find(key); found != Index.end()) Erase(found->second);
  // The least recently used block gives up its place, and its storage.
  std::vector<std::uint8_t> bytes;
  while (!Blocks.empty() && static_cast<std::int64_t>(Blocks.size() + 1) * kBlockSize > capacity) {
    bytes.swap(Blocks.back().Bytes);
    Erase(std::prev(Blocks.end()));
  }
  bytes.resize(static_cast<std::size_t>(kBlockSize));
  const std::int64_t got = source.ReadBlockBytes(key.Index * kBlockSize, bytes.data(), kBlockSize);
  bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, kBlockSize)));
  Blocks.push_front(TBlock{key, std::move(bytes)});
  Index[key] = Blocks.begin();
  ++Loaded;
  return Blocks.front();
}

bool TDataBlockCache::MissedRecently(const TKey& key) const {
  return std::find(Misses.begin(), Misses.end(), key) != Misses.end();
}

void TDataBlockCache::NoteMiss(const TKey& key, std::int64_t capacity) {
  const std::size_t remembered =
      std::max(kMinRememberedMisses, static_cast<std::size_t>(capacity / kBlockSize));
  if (Misses.size() < remembered) {
    Misses.push_back(key);
    return;
  }
  Misses.resize(remembered);
  NextMiss %= remembered;
  Misses[NextMiss++] = key;
}

std::int64_t TDataBlockCache::Read(std::uint64_t file, TBlockSource& source, std::int64_t offset,
                                   std::uint8_t* buffer, std::int64_t count, std::int64_t capacity) {
  if (count <= 0) return 0;
  if (capacity < kBlockSize || offset < 0) return source.ReadBlockBytes(offset, buffer, count);
  std::lock_guard<std::mutex> guard(Lock);
  const std::int64_t end = offset + count;
  const std::int64_t first = offset / kBlockSize;
  const std::int64_t last = (end - 1) / kBlockSize;
  // The part of block b the read covers, relative to the block's start.
  const auto partEnd = [&](std::int64_t b) { return std::min(end, (b + 1) * kBlockSize) - b * kBlockSize; };
  const auto partStart = [&](std::int64_t b) { return std::max(offset, b * kBlockSize) - b * kBlockSize; };

  bool load = count >= kBlockSize / 4;
  bool allCached = true;
  for (std::int64_t b = first; b <= last; ++b) {
    const TKey key{file, b};
    if (Find(key, partEnd(b)) != nullptr) continue;
    allCached = false;
    if (MissedRecently(key)) load = true;
  }
  if (!allCached && !load) {
    for (std::int64_t b = first; b <= last; ++b) {
      if (Index.count(TKey{file, b}) == 0) NoteMiss(TKey{file, b}, capacity);
    }
    return source.ReadBlockBytes(offset, buffer, count);
  }

  std::int64_t done = 0;
  for (std::int64_t b = first; b <= last; ++b) {
    const TKey key{file, b};
    const std::int64_t from = partStart(b);
    const std::int64_t to = partEnd(b);
    TBlock* block = Find(key, to);
    if (block == nullptr) block = &Load(key, source, capacity);
    const std::int64_t available = std::min<std::int64_t>(to, static_cast<std::int64_t>(block->Bytes.size()));
    if (available > from) {
      std::memcpy(buffer + done, block->Bytes.data() + from, static_cast<std::size_t>(available - from));
      done += available - from;
    }
    // The file ends inside this block.
    if (available < to) break;
  }
  return done;
}

void TDataBlockCache::Written(std::uint64_t file, std::int64_t offset, const std::uint8_t* bytes,
                              std::int64_t count) {
  if (count <= 0 || offset < 0) return;
  std::lock_guard<std::mutex> guard(Lock);
  const std::int64_t end = offset + count;
  for (std::int64_t b = offset / kBlockSize; b <= (end - 1) / kBlockSize; ++b) {
    const auto found = Index.find(TKey{file, b});
    if (found == Index.end()) continue;
    TBlock& block = *found->second;
    const std::int64_t from = std::max(offset, b * kBlockSize) - b * kBlockSize;
    const std::int64_t to = std::min(end, (b + 1) * kBlockSize) - b * kBlockSize;
    // A write past the end the block knows leaves a gap it cannot fill.
    if (from > static_cast<std::int64_t>(block.Bytes.size())) {
      Erase(found->second);
      continue;
    }
    if (to > static_cast<std::int64_t>(block.Bytes.size())) block.Bytes.resize(static_cast<std::size_t>(to));
    std::memcpy(block.Bytes.data() + from, bytes + (b * kBlockSize + from - offset), static_cast<std::size_t>(to - from));
  }
}

void TDataBlockCache::Forget(std::uint64_t file, std::int64_t offset, std::int64_t count) {
  if (count <= 0 || offset < 0) return;
  std::lock_guard<std::mutex> guard(Lock);
  const std::int64_t end = offset + count;
  for (std::int64_t b = offset / kBlockSize; b <= (end - 1) / kBlockSize; ++b) {
    if (const auto found = Index.find(TKey{file, b}); found != Index.end()) Erase(found->second);
  }
}

void TDataBlockCache::Drop(std::uint64_t file) {
  std::lock_guard<std::mutex> guard(Lock);
  for (auto block = Blocks.begin(); block != Blocks.end();) {
    const auto next = std::next(block);
    if (block->Key.File == file) Erase(block);
    block = next;
  }
}

std::int64_t TDataBlockCache::CachedBytes(std::uint64_t file) {
  std::lock_guard<std::mutex> guard(Lock);
  std::int64_t bytes = 0;
  for (const TBlock& block : Blocks) {
    if (block.Key.File == file) bytes += static_cast<std::int64_t>(block.Bytes.size());
  }
  return bytes;
}

std::int64_t TDataBlockCache::BlocksLoaded() {
  std::lock_guard<std::mutex> guard(Lock);
  return Loaded;
}

}  // namespace tarn
