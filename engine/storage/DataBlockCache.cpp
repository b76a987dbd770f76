#include "engine/storage/DataBlockCache.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr std::int64_t kRunPages = TDataBlockCache::kRunSize / TDataBlockCache::kPageSize;
// Pages of a large file remembered as missed, at the least: a small budget
// still sees a record read again a while later.
constexpr std::size_t kMinRememberedMisses = 256;

// A page's slot in the index before probing: the key mixed through all its
// bits, since the pages of one file are consecutive numbers and linear
// probing runs those of several files into one long cluster otherwise.
std::size_t HomeSlot(std::uint64_t file, std::int64_t page, std::size_t mask) {
  std::uint64_t x = file * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(page);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return static_cast<std::size_t>(x) & mask;
}

}  // namespace

std::uint64_t TDataBlockCache::NewFileKey() {
  std::lock_guard<std::mutex> guard(Lock);
  return ++LastFileKey;
}

std::size_t TDataBlockCache::PlaceOf(const TKey& key) const {
  if (Index.empty()) return kNoPlace;
  const std::size_t mask = Index.size() - 1;
  for (std::size_t slot = HomeSlot(key.File, key.Index, mask);; slot = (slot + 1) & mask) {
    const std::size_t place = Index[slot];
    if (place == kNoPlace || Pages[place].Key == key) return place;
  }
}

void TDataBlockCache::IndexInsert(const TKey& key, std::size_t place) {
  if ((PageCount + 1) * 2 > Index.size()) {
    std::vector<std::size_t> old(std::max<std::size_t>(64, Index.size() * 2), kNoPlace);
    old.swap(Index);
    const std::size_t mask = Index.size() - 1;
    for (const std::size_t held : old) {
      if (held == kNoPlace) continue;
      std::size_t slot = HomeSlot(Pages[held].Key.File, Pages[held].Key.Index, mask);
      while (Index[slot] != kNoPlace) slot = (slot + 1) & mask;
      Index[slot] = held;
    }
  }
  const std::size_t mask = Index.size() - 1;
  std::size_t slot = HomeSlot(key.File, key.Index, mask);
  while (Index[slot] != kNoPlace) slot = (slot + 1) & mask;
  Index[slot] = place;
}

void TDataBlockCache::IndexErase(const TKey& key) {
  const std::size_t mask = Index.size() - 1;
  std::size_t slot = HomeSlot(key.File, key.Index, mask);
  while (Index[slot] != kNoPlace && !(Pages[Index[slot]].Key == key)) slot = (slot + 1) & mask;
  if (Index[slot] == kNoPlace) return;
  // The entries after the hole that would no longer be reached from their
  // home slot move back into it.
  std::size_t hole = slot;
  for (std::size_t next = (hole + 1) & mask; Index[next] != kNoPlace; next = (next + 1) & mask) {
    const std::size_t home = HomeSlot(Pages[Index[next]].Key.File, Pages[Index[next]].Key.Index, mask);
    // Whether home lies cyclically in (hole, next]: then the entry stays.
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (stays) continue;
    Index[hole] = Index[next];
    hole = next;
  }
  Index[hole] = kNoPlace;
}

TDataBlockCache::TPage* TDataBlockCache::Find(const TKey& key, std::int64_t end) {
  const std::size_t place = PlaceOf(key);
  if (place == kNoPlace) return nullptr;
  TPage& page = Pages[place];
  if (static_cast<std::int64_t>(page.Bytes.size()) < end) return nullptr;
  page.Referenced = true;
  return &page;
}

void TDataBlockCache::Erase(std::size_t place) {
  TPage& page = Pages[place];
  const auto count = FilePages.find(page.Key.File);
  if (count != FilePages.end() && --count->second == 0) FilePages.erase(count);
  IndexErase(page.Key);
  Spare.push_back(std::move(page.Bytes));
  page.Bytes = {};
  page.Used = false;
  page.Referenced = false;
  FreePlaces.push_back(place);
  --PageCount;
}

void TDataBlockCache::EvictOne() {
  // One pass unmarks every page; the next finds one unmarked.
  for (;;) {
    if (Hand >= Pages.size()) Hand = 0;
    TPage& page = Pages[Hand];
    const std::size_t place = Hand++;
    if (!page.Used) continue;
    if (page.Referenced) {
      page.Referenced = false;
      continue;
    }
    Erase(place);
    return;
  }
}

void TDataBlockCache::Keep(const TKey& key, const std::uint8_t* bytes, std::int64_t count, std::int64_t capacity) {
  if (const std::size_t held = PlaceOf(key); held != kNoPlace) Erase(held);
  // A page not read lately gives up its place, and its storage.
  while (PageCount > 0 && static_cast<std::int64_t>(PageCount + 1) * kPageSize > capacity) EvictOne();
  // Spare storage beyond the budget (after it was lowered) goes back.
  while (!Spare.empty() && static_cast<std::int64_t>(PageCount + Spare.size()) * kPageSize > capacity) {
    Spare.pop_back();
  }
  std::vector<std::uint8_t> storage;
  if (!Spare.empty()) {
    storage = std::move(Spare.back());
    Spare.pop_back();
  }
  storage.assign(bytes, bytes + count);
  std::size_t place;
  if (!FreePlaces.empty()) {
    place = FreePlaces.back();
    FreePlaces.pop_back();
  } else {
    place = Pages.size();
    Pages.emplace_back();
  }
  // Indexed before it counts, so that the index grows for it first.
  Pages[place].Key = key;
  IndexInsert(key, place);
  TPage& page = Pages[place];
  page.Bytes = std::move(storage);
  page.Used = true;
  // Marked only when read again: a page kept and never read again goes
  // before one read while it was kept.
  page.Referenced = false;
  ++PageCount;
  ++FilePages[key.File];
}

void TDataBlockCache::Load(std::uint64_t file, std::int64_t first, std::int64_t last, TBlockSource& source,
                           std::int64_t capacity) {
  const std::int64_t got = ReadRun(file, first, last, source);
  for (std::int64_t page = first; page <= last; ++page) {
    const std::int64_t from = (page - first) * kPageSize;
    if (from >= got) break;
    const std::int64_t bytes = std::min(kPageSize, got - from);
    // A page cached whole holds what was just read: this process's writes
    // reach the file before the cache, and another's change drops the file's
    // pages before anything is read.
    const std::size_t cached = PlaceOf(TKey{file, page});
    if (cached != kNoPlace && static_cast<std::int64_t>(Pages[cached].Bytes.size()) >= bytes) continue;
    Keep(TKey{file, page}, RunBuffer.data() + from, bytes, capacity);
    ++Loaded;
  }
}

std::int64_t TDataBlockCache::Read(std::uint64_t file, TBlockSource& source, std::int64_t offset,
                                   std::uint8_t* buffer, std::int64_t count, std::int64_t capacity) {
  if (count <= 0) return 0;
  if (capacity < kPageSize || offset < 0) return source.ReadBlockBytes(offset, buffer, count);
  std::lock_guard<std::mutex> guard(Lock);
  const std::int64_t end = offset + count;
  const std::int64_t first = offset / kPageSize;
  const std::int64_t last = (end - 1) / kPageSize;
  if (LastReadOfFile == nullptr || LastReadFile != file) {
    LastReadOfFile = &LastReads[file];
    LastReadFile = file;
  }
  TLastRead& previous = *LastReadOfFile;
  const bool forwards = offset == previous.End;
  const bool backwards = end == previous.Start;
  previous = {offset, end};

  // Copied page by page while every page is cached; a missing one sends the
  // read to the file, which writes the whole of it again.
  std::int64_t done = 0;
  for (std::int64_t page = first; page <= last; ++page) {
    const std::int64_t from = std::max(offset, page * kPageSize) - page * kPageSize;
    const std::int64_t to = std::min(end, (page + 1) * kPageSize) - page * kPageSize;
    const TPage* held = Find(TKey{file, page}, to);
    if (held == nullptr) break;
    std::memcpy(buffer + done, held->Bytes.data() + from, static_cast<std::size_t>(to - from));
    done += to - from;
  }
  if (done == count) return done;

  if (source.KnownFileBytes() > capacity) {
    return ReadUncached(file, source, offset, buffer, count, capacity, forwards, backwards);
  }
  // A scan reads ahead in its direction; any other read has the pages it
  // covers alone.
  std::int64_t loadFirst = first;
  std::int64_t loadLast = last;
  if (forwards) {
    loadLast = std::max(last, first + kRunPages - 1);
  } else if (backwards) {
    loadFirst = std::max<std::int64_t>(0, std::min(first, last - kRunPages + 1));
  }
  // A scan's first time through holds its runs apart. (A read past the
  // file's end, as far as it is known, is no scan: the flags kept per page
  // follow the file's size.)
  const bool scan = (forwards || backwards || count >= kRunSize) && offset < source.KnownFileBytes();
  if (scan && CopyFromRun(file, offset, buffer, count)) return count;
  if (scan && !ScannedBefore(file, loadFirst, loadLast)) {
    if (count >= kRunSize) return source.ReadBlockBytes(offset, buffer, count);
    ReadRun(file, loadFirst, loadLast, source);
    return CopyRunBytes(offset, buffer, count);
  }
  Load(file, loadFirst, loadLast, source, capacity);
  const std::int64_t available = CopyRunBytes(offset, buffer, count);
  // Storage for runs is kept; that of a rare large read (a copy, a verify)
  // is not.
  if (RunBuffer.capacity() > static_cast<std::size_t>(4 * kRunSize)) {
    std::vector<std::uint8_t>().swap(RunBuffer);
    RunFile = 0;
  }
  return available;
}

std::int64_t TDataBlockCache::ReadUncached(std::uint64_t file, TBlockSource& source, std::int64_t offset,
                                           std::uint8_t* buffer, std::int64_t count, std::int64_t capacity,
                                           bool forwards, bool backwards) {
  if (CopyFromRun(file, offset, buffer, count)) return count;
  if (count >= kRunSize) return source.ReadBlockBytes(offset, buffer, count);
  const std::int64_t end = offset + count;
  const std::int64_t first = offset / kPageSize;
  const std::int64_t last = (end - 1) / kPageSize;
  std::int64_t runFirst = first;
  std::int64_t runLast = last;
  if (forwards || backwards) {
    if (forwards) {
      runLast = std::max(last, first + kRunPages - 1);
    } else {
      runFirst = std::max<std::int64_t>(0, std::min(first, last - kRunPages + 1));
    }
    ReadRun(file, runFirst, runLast, source);
  } else {
    bool again = false;
    for (std::int64_t page = first; page <= last && !again; ++page) again = MissedRecently(TKey{file, page});
    if (!again) {
      for (std::int64_t page = first; page <= last; ++page) NoteMiss(TKey{file, page}, capacity);
      return source.ReadBlockBytes(offset, buffer, count);
    }
    Load(file, first, last, source, capacity);
  }
  return CopyRunBytes(offset, buffer, count);
}

std::int64_t TDataBlockCache::ReadRun(std::uint64_t file, std::int64_t first, std::int64_t last,
                                      TBlockSource& source) {
  const std::int64_t size = (last - first + 1) * kPageSize;
  RunFile = 0;
  RunBuffer.resize(static_cast<std::size_t>(size));
  const std::int64_t got = std::clamp<std::int64_t>(source.ReadBlockBytes(first * kPageSize, RunBuffer.data(), size),
                                                    0, size);
  RunBuffer.resize(static_cast<std::size_t>(got));
  ++LoadCount;
  RunFile = file;
  RunOffset = first * kPageSize;
  return got;
}

std::int64_t TDataBlockCache::CopyRunBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) const {
  const std::int64_t from = offset - RunOffset;
  const std::int64_t available = std::clamp<std::int64_t>(static_cast<std::int64_t>(RunBuffer.size()) - from, 0, count);
  if (available > 0) std::memcpy(buffer, RunBuffer.data() + from, static_cast<std::size_t>(available));
  return available;
}

bool TDataBlockCache::CopyFromRun(std::uint64_t file, std::int64_t offset, std::uint8_t* buffer,
                                  std::int64_t count) const {
  if (RunFile != file || offset < RunOffset) return false;
  const std::int64_t from = offset - RunOffset;
  if (from + count > static_cast<std::int64_t>(RunBuffer.size())) return false;
  std::memcpy(buffer, RunBuffer.data() + from, static_cast<std::size_t>(count));
  return true;
}

void TDataBlockCache::ForgetRun(std::uint64_t file) {
  if (RunFile == file) RunFile = 0;
}

bool TDataBlockCache::ScannedBefore(std::uint64_t file, std::int64_t first, std::int64_t last) {
  std::vector<bool>& scanned = ScannedPages[file];
  if (static_cast<std::int64_t>(scanned.size()) <= last) scanned.resize(static_cast<std::size_t>(last + 1), false);
  bool before = true;
  for (std::int64_t page = first; page <= last; ++page) {
    before = before && scanned[static_cast<std::size_t>(page)];
    scanned[static_cast<std::size_t>(page)] = true;
  }
  return before;
}

void TDataBlockCache::NoteMiss(const TKey& key, std::int64_t capacity) {
  if (!Misses.insert(key).second) return;
  MissOrder.push_back(key);
  // One remembered miss per run the budget holds: remembering one per page
  // took in nearly every page of an index walk over a large table, each
  // read whole to serve one record and pushed out before its next.
  const std::size_t remembered = std::max(kMinRememberedMisses, static_cast<std::size_t>(capacity / kRunSize));
  while (MissOrder.size() > remembered) {
    Misses.erase(MissOrder.front());
    MissOrder.pop_front();
  }
}

void TDataBlockCache::Written(std::uint64_t file, std::int64_t offset, const std::uint8_t* bytes,
                              std::int64_t count) {
  if (count <= 0 || offset < 0) return;
  std::lock_guard<std::mutex> guard(Lock);
  ForgetRun(file);
  if (FilePages.count(file) == 0) return;
  const std::int64_t end = offset + count;
  for (std::int64_t page = offset / kPageSize; page <= (end - 1) / kPageSize; ++page) {
    const std::size_t place = PlaceOf(TKey{file, page});
    if (place == kNoPlace) continue;
    TPage& held = Pages[place];
    const std::int64_t from = std::max(offset, page * kPageSize) - page * kPageSize;
    const std::int64_t to = std::min(end, (page + 1) * kPageSize) - page * kPageSize;
    // A write past the end the page knows leaves a gap it cannot fill.
    if (from > static_cast<std::int64_t>(held.Bytes.size())) {
      Erase(place);
      continue;
    }
    if (to > static_cast<std::int64_t>(held.Bytes.size())) held.Bytes.resize(static_cast<std::size_t>(to));
    std::memcpy(held.Bytes.data() + from, bytes + (page * kPageSize + from - offset),
                static_cast<std::size_t>(to - from));
  }
}

void TDataBlockCache::Forget(std::uint64_t file, std::int64_t offset, std::int64_t count) {
  if (count <= 0 || offset < 0) return;
  std::lock_guard<std::mutex> guard(Lock);
  ForgetRun(file);
  const std::int64_t end = offset + count;
  for (std::int64_t page = offset / kPageSize; page <= (end - 1) / kPageSize; ++page) {
    if (const std::size_t place = PlaceOf(TKey{file, page}); place != kNoPlace) Erase(place);
  }
}

void TDataBlockCache::Drop(std::uint64_t file) {
  std::lock_guard<std::mutex> guard(Lock);
  LastReads.erase(file);
  LastReadOfFile = nullptr;
  ScannedPages.erase(file);
  ForgetRun(file);
  const auto held = FilePages.find(file);
  std::size_t left = held != FilePages.end() ? held->second : 0;
  for (std::size_t place = 0; place < Pages.size() && left > 0; ++place) {
    if (!Pages[place].Used || Pages[place].Key.File != file) continue;
    Erase(place);
    --left;
  }
}

std::int64_t TDataBlockCache::CachedBytes(std::uint64_t file) {
  std::lock_guard<std::mutex> guard(Lock);
  std::int64_t bytes = 0;
  for (const TPage& page : Pages) {
    if (page.Used && page.Key.File == file) bytes += static_cast<std::int64_t>(page.Bytes.size());
  }
  return bytes;
}

std::int64_t TDataBlockCache::PagesLoaded() {
  std::lock_guard<std::mutex> guard(Lock);
  return Loaded;
}

std::int64_t TDataBlockCache::Loads() {
  std::lock_guard<std::mutex> guard(Lock);
  return LoadCount;
}

}  // namespace tarn
