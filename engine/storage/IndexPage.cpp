/*
 * Holds one index page in memory as an array of whole, equally sized entries and converts it to
 * and from its disk image, where a leaf may be compressed. Entries are numbered from 1, and each
 * starts with its key and a four-byte reference. The page size and key parameters decide the
 * layout, so Reset or Assign has to set them before an image is loaded. Inserting and deleting
 * change the entries alone; for a compressed leaf, UpdateEntryCompression keeps the per-entry
 * counts and DataSize, the leaf's size on disk, in step with them.
 */
#include "engine/storage/IndexPage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/base/LittleEndian.h"

namespace tarn {

namespace {
constexpr std::size_t kType = 0;
constexpr std::size_t kKeyCount = 1;
constexpr std::size_t kPrior = 3;
constexpr std::size_t kNext = 7;
constexpr std::size_t kDataSize = 11;
constexpr std::uint32_t kMaxCount = 254;

// Entries of room a page keeps beyond what it uses, at the least: a few
// inserts in a row find room without moving the entries.
constexpr std::size_t kSpareEntries = 4;
}  // namespace

// Size and parameters are set first because the room computed at the end depends on both.
void TIndexPageData::Reset(std::uint32_t PageSize_, const TPageKeyParams& Params_) {
  PageSize = PageSize_;
  Params = Params_;
  *Dirty = false;
  PageType = 0;
  KeyCount = 0;
  PriorPage = 0;
  NextPage = 0;
  DataSize = 0;
  Entries.clear();
  // A unit taken over from a page that had grown far keeps no more room
  // than a new one.
  if (Entries.capacity() > ReservedBytes() + ReservedBytes() / 4) std::vector<std::uint8_t>().swap(Entries);
  ReserveEntries();
}

std::size_t TIndexPageData::ReservedBytes() const {
  // A page of no index (a free page) holds no entries.
  if (Params.KeyLength == 0) return 0;
  const std::uint32_t perEntry = Params.KeyLength + 4u;
  // With a usable size of 4000 and a key length of 16, an entry takes 20 bytes, which gives room
  // for 200 + 1 entries. The extra one lets a page go one entry past full, the state IsOverfull
  // reports, without new storage.
  return (static_cast<std::size_t>(GetUsableSize() / perEntry) + 1) * GetEntrySize();
}

// A new page fills without moving its entries to new storage until it
// holds more than a page holds uncompressed, which only a compressed leaf
// does.
void TIndexPageData::ReserveEntries() { Entries.reserve(ReservedBytes()); }

// A compressed leaf holds many more entries than a page holds uncompressed,
// each whole in memory: its room grows by a quarter at a time rather than
// doubling, and what a split or deletes leave unused goes back, so that the
// pages of a large index, cached together, hold little more than their
// entries.
void TIndexPageData::RoomForEntry() {
  const std::size_t needed = Entries.size() + GetEntrySize();
  const std::size_t capacity = Entries.capacity();
  if (needed <= capacity) return;
  // A capacity of 3000 with 30-byte entries grows by 750 to 3750; one of 300 grows by the
  // four-entry minimum of 120 to 420, as a quarter would be only 75.
  Entries.reserve(std::max(needed, capacity + std::max(capacity / 4, kSpareEntries * GetEntrySize())));
}

// Moves the entries to smaller storage once too much is unused, which invalidates pointers to
// them. With 3000 bytes used and 30-byte entries, nothing happens up to a capacity of 4740; above
// that it becomes 3870. The gap between the two keeps alternating inserts and deletes from moving
// the entries each time.
void TIndexPageData::FitStorage() {
  const std::size_t used = Entries.size();
  const std::size_t spare = kSpareEntries * GetEntrySize();
  if (Entries.capacity() <= used + used / 2 + 2 * spare) return;
  std::vector<std::uint8_t> fitted;
  fitted.reserve(used + used / 4 + spare);
  fitted.assign(Entries.begin(), Entries.end());
  Entries.swap(fitted);
}

// Copies the value of the dirty flag, so the two pages go on changing separately afterwards.
void TIndexPageData::Assign(const TIndexPageData& Other) {
  PageSize = Other.PageSize;
  Params = Other.Params;
  *Dirty = *Other.Dirty;
  PageType = Other.PageType;
  KeyCount = Other.KeyCount;
  PriorPage = Other.PriorPage;
  NextPage = Other.NextPage;
  DataSize = Other.DataSize;
  Entries = Other.Entries;
}

void TIndexPageData::SetPageType(std::uint8_t Value) {
  if (PageType != Value) *Dirty = true;
  PageType = Value;
}

// On a parameters page the count is independent of the stored bytes, so the page type must be set
// before the count. Elsewhere a larger count adds zeroed entries and a smaller one drops the last
// ones. DataSize is not adjusted; CalcDataSize gives the sum for the entries that remain.
void TIndexPageData::SetKeyCount(std::uint16_t Count) {
  if (KeyCount != Count) *Dirty = true;
  KeyCount = Count;
  if (PageType != pt::Parameters) {
    Entries.resize(static_cast<std::size_t>(Count) * GetEntrySize());
    FitStorage();
  }
}

void TIndexPageData::SetPriorPage(std::int32_t Value) {
  if (PriorPage != Value) *Dirty = true;
  PriorPage = Value;
}

void TIndexPageData::SetNextPage(std::int32_t Value) {
  if (NextPage != Value) *Dirty = true;
  NextPage = Value;
}

// Makes the entries one zeroed block of the usable size, the same shape a loaded parameters page
// has.
void TIndexPageData::ExpandToPageSize() { Entries.assign(GetUsableSize(), 0); }

void TIndexPageData::SetEntryKey(const std::uint8_t* Key, std::uint32_t I) {
  std::memcpy(Entry(I), Key, Params.KeyLength);
  *Dirty = true;
}

std::int32_t TIndexPageData::GetEntryReference(std::uint32_t I) const {
  if (KeyCount == 0) return 0;
  return ReadI32LE(Entry(I) + Params.KeyLength);
}

void TIndexPageData::SetEntryReference(std::uint32_t I, std::int32_t Value) {
  if (KeyCount == 0) return;
  WriteI32LE(Entry(I) + Params.KeyLength, Value);
  *Dirty = true;
}

// Position comes in as the number of entries that stay before the new one and goes out as the new
// entry's own number: 2 becomes 3, and 9 on a page of 5 is cut to 5 and becomes 6. The reference
// starts as 0 until SetEntryReference fills it. Key must not point into this page's entries, which
// can move before it is copied.
void TIndexPageData::InsertEntry(const std::uint8_t* Key, std::uint32_t& Position) {
  if (KeyCount == UINT16_MAX) throw std::length_error("index page full");
  const std::size_t size = GetEntrySize();
  Position = std::min<std::uint32_t>(Position, KeyCount);
  RoomForEntry();
  // Taken only after RoomForEntry, since new storage would invalidate the iterator.
  const auto at = Entries.begin() + static_cast<std::ptrdiff_t>(Position * size);
  const auto inserted = Entries.insert(at, size, 0);
  std::memcpy(&*inserted, Key, Params.KeyLength);
  ++KeyCount;
  *Dirty = true;
  ++Position;
}

// A position outside 1 to KeyCount changes nothing. Afterwards Position names the entry that
// followed the deleted one, or the new last entry when the last was deleted, and 0 on an emptied
// page.
void TIndexPageData::DeleteEntry(std::uint32_t& Position) {
  if (Position < 1 || Position > KeyCount) return;
  const std::size_t size = GetEntrySize();
  const auto at = Entries.begin() + static_cast<std::ptrdiff_t>((Position - 1) * size);
  Entries.erase(at, at + static_cast<std::ptrdiff_t>(size));
  FitStorage();
  --KeyCount;
  *Dirty = true;
  Position = std::min<std::uint32_t>(Position, KeyCount);
}

std::int32_t TIndexPageData::GetEntryKeyCount(std::uint32_t I) const {
  if (IsLeaf()) return 1;
  if (KeyCount == 0) return 0;
  return ReadI32LE(Entry(I) + Params.KeyLength + 4);
}

void TIndexPageData::SetEntryKeyCount(std::uint32_t I, std::int32_t Value) {
  if (!IsBranch() || Params.NoKeyCounts || KeyCount == 0) return;
  WriteI32LE(Entry(I) + Params.KeyLength + 4, Value);
  *Dirty = true;
}

// Both go through SetEntryKeyCount, so they have no effect on a leaf or on a branch kept without
// key counts.
void TIndexPageData::IncEntryKeyCount(std::uint32_t I) { SetEntryKeyCount(I, GetEntryKeyCount(I) + 1); }
void TIndexPageData::DecEntryKeyCount(std::uint32_t I) { SetEntryKeyCount(I, GetEntryKeyCount(I) - 1); }

std::int64_t TIndexPageData::GetTotalKeyCount() const {
  if (IsLeaf()) return KeyCount;
  std::int64_t total = 0;
  for (std::uint32_t i = 1; i <= KeyCount; ++i) total += GetEntryKeyCount(i);
  return total;
}

// For branch entries counting 10, 20 and 5 keys, the keys before entry 3 are 30; on a leaf, 2 keys
// come before entry 3.
std::int64_t TIndexPageData::GetKeyCountBefore(std::uint32_t I) const {
  if (IsLeaf()) return static_cast<std::int64_t>(I) - 1;
  std::int64_t total = 0;
  for (std::uint32_t i = 1; i < I && i <= KeyCount; ++i) total += GetEntryKeyCount(i);
  return total;
}

// With a usable size of 4000 and a key length of 16, a leaf holds 200 uncompressed entries, and a
// branch with key counts 4000 / 24 = 166.
std::uint32_t TIndexPageData::GetMaxKeyCount() const {
  const std::uint32_t perEntry = Params.KeyLength + ((IsBranch() && !Params.NoKeyCounts) ? 8u : 4u);
  return GetUsableSize() / perEntry;
}

bool TIndexPageData::IsOverfull() const {
  if (IsCompressedLeaf()) return DataSize > static_cast<std::int32_t>(GetUsableSize());
  return KeyCount > GetMaxKeyCount();
}

std::uint8_t TIndexPageData::CommonPrefixLength(const std::uint8_t* A, const std::uint8_t* B) const {
  // The limit also keeps the count small enough for the single byte it is stored in.
  const std::uint32_t limit = std::min<std::uint32_t>(Params.KeyLength, kMaxCount);
  std::uint32_t n = 0;
  while (n < limit && A[n] == B[n]) ++n;
  return static_cast<std::uint8_t>(n);
}

// Tells whether the last four bytes of a key that is not unique are stored apart from the rest.
// With a key length of 20, a shared prefix of 15 still leaves them separate; from 16 on the prefix
// reaches them, and what remains is stored as one piece.
bool TIndexPageData::HasSeparateSuffix(std::uint32_t Duplicates) const {
  return !Params.Unique && Params.KeyLength > Duplicates + 4;
}

// Counts the zero bytes that can be left out at the end of the key, or, when the key is not
// unique, just before its last four bytes. The span starts after the shared prefix, so no byte is
// counted twice: with key length 20 and prefix 6, bytes 15 down to 6 are examined.
std::uint8_t TIndexPageData::TrailingZeroCount(std::uint32_t I, std::uint32_t Duplicates) const {
  const std::uint32_t k = Params.KeyLength;
  if (Duplicates >= k) return 0;
  std::uint32_t span;
  std::uint32_t last;  // one past the last byte examined
  if (Params.Unique) {
    span = k - Duplicates;
    last = k;
  } else {
    if (k < Duplicates + 5) return 0;
    span = k - Duplicates - 4;
    last = k - 4;
  }
  span = std::min(span, kMaxCount);
  const std::uint8_t* key = Entry(I);
  std::uint32_t n = 0;
  while (n < span && key[last - 1 - n] == 0) ++n;
  return static_cast<std::uint8_t>(n);
}

std::int32_t TIndexPageData::CompressedEntrySize(std::uint32_t I) const {
  const std::int32_t k = Params.KeyLength;
  const std::int32_t d = GetDuplicateCount(I);
  const std::int32_t t = GetTrailingCount(I);
  switch (Params.Compression) {
    case 1:
      return k - d + 5;
    case 2:
      return k - t + 5;
    default:
      // Two count bytes and the four-byte reference make the 6; the modes above store one count
      // byte. Key length 20, prefix 6 and 3 zeros give 17 bytes.
      return k - d - t + 6;
  }
}

void TIndexPageData::ComputeCounts(std::uint32_t I) {
  std::uint8_t d = 0;
  if (Params.Compression != 2 && I > 1) d = CommonPrefixLength(Entry(I - 1), Entry(I));
  SetDuplicateCount(I, d);
  SetTrailingCount(I, Params.Compression != 1 ? TrailingZeroCount(I, d) : 0);
}

// Call it after InsertEntry for a new entry but before DeleteEntry for one going away, because it
// reads the entry and its successor in place. Only the successor can be affected, as a prefix
// refers to the entry directly before it.
void TIndexPageData::UpdateEntryCompression(std::uint32_t I, bool Inserted) {
  if (!IsCompressedLeaf()) {
    DataSize = 0;
    return;
  }
  if (I < 1 || I > KeyCount) return;
  const bool chained = Params.Compression != 2;
  if (Inserted) {
    ComputeCounts(I);
    DataSize += CompressedEntrySize(I);
    if (chained && I < KeyCount) {
      // The successor's old size must come off while its old counts are still there to compute it
      // from.
      DataSize -= CompressedEntrySize(I + 1);
      ComputeCounts(I + 1);
      DataSize += CompressedEntrySize(I + 1);
    }
  } else {
    DataSize -= CompressedEntrySize(I);
    if (chained && I < KeyCount) {
      DataSize -= CompressedEntrySize(I + 1);
      std::uint8_t d = 0;
      // The successor is compared with the entry that will precede it. In mode 1 with unique keys
      // aaaa, abca and abcb, deleting abca cuts the last key's prefix from 3 to 1: DataSize goes
      // from 23 to 23 - 8 - 6 + 8 = 17.
      if (I > 1) d = CommonPrefixLength(Entry(I - 1), Entry(I + 1));
      SetDuplicateCount(I + 1, d);
      SetTrailingCount(I + 1, Params.Compression == 3 ? TrailingZeroCount(I + 1, d) : 0);
      DataSize += CompressedEntrySize(I + 1);
    }
  }
  *Dirty = true;
}

// Relies on the counts stored with each entry and does not compute them again from the keys.
std::int32_t TIndexPageData::CalcDataSize() const {
  if (!IsCompressedLeaf()) return 0;
  std::int32_t total = 0;
  for (std::uint32_t i = 1; i <= KeyCount; ++i) total += CompressedEntrySize(i);
  return total;
}

std::uint32_t TIndexPageData::DiskEntrySize() const {
  if (IsBranch()) return Params.KeyLength + (Params.NoKeyCounts ? 4u : 8u);
  return Params.KeyLength + 4u;
}

// Image must have room for PageSize bytes. False means the page does not fit or its counts
// contradict the key length, and the image may then be partly written.
bool TIndexPageData::SaveToFileImage(std::uint8_t* Image) const {
  const std::uint32_t usable = GetUsableSize();
  if (PageSize < PageHeaderSize) return false;
  std::memset(Image, 0, PageSize);
  Image[kType] = PageType;
  WriteU16LE(Image + kKeyCount, KeyCount);
  WriteI32LE(Image + kPrior, PriorPage);
  WriteI32LE(Image + kNext, NextPage);
  std::uint8_t* out = Image + PageHeaderSize;
  const std::uint32_t k = Params.KeyLength;

  if (PageType == pt::Parameters) {
    std::memcpy(out, Entries.data(), std::min<std::size_t>(usable, Entries.size()));
    return true;
  }
  if (!IsCompressedLeaf()) {
    const std::uint32_t size = DiskEntrySize();
    if (static_cast<std::uint64_t>(KeyCount) * size > usable) return false;
    for (std::uint32_t i = 1; i <= KeyCount; ++i) {
      std::memcpy(out, Entry(i), size);
      out += size;
    }
    return true;
  }

  std::uint32_t used = 0;
  for (std::uint32_t i = 1; i <= KeyCount; ++i) {
    const std::uint8_t* key = Entry(i);
    const std::uint32_t d = (Params.Compression == 2 || i == 1) ? 0 : GetDuplicateCount(i);
    const std::uint32_t t = Params.Compression == 1 ? 0 : GetTrailingCount(i);
    const bool suffix = HasSeparateSuffix(d);
    // Without this check, counts too large for the key would make the unsigned lengths below wrap
    // around.
    if (d + t + (suffix ? 4u : 0u) > k) return false;
    const std::uint32_t countBytes = Params.Compression == 3 ? 2 : 1;
    const std::uint32_t size = countBytes + (k - d - t) + 4;
    if (used + size > usable) return false;
    if (Params.Compression == 2) {
      *out++ = static_cast<std::uint8_t>(t);
    } else {
      *out++ = static_cast<std::uint8_t>(d);
      if (Params.Compression == 3) *out++ = static_cast<std::uint8_t>(t);
    }
    if (suffix) {
      // The zeros left out lie between the two pieces. With key length 20, prefix 6 and 3 zeros,
      // bytes 6 to 12 and then 16 to 19 are written.
      std::memcpy(out, key + d, k - d - t - 4);
      out += k - d - t - 4;
      std::memcpy(out, key + k - 4, 4);
      out += 4;
    } else {
      std::memcpy(out, key + d, k - d - t);
      out += k - d - t;
    }
    std::memcpy(out, key + k, 4);
    out += 4;
    used += size;
  }
  WriteU16LE(Image + kDataSize, static_cast<std::uint16_t>(used));
  return true;
}

// After a false return the fields may already hold part of the image, so the page's contents must
// not be used.
bool TIndexPageData::LoadFromFileImage(const std::uint8_t* Image) {
  if (PageSize < PageHeaderSize) return false;
  const std::uint8_t type = Image[kType];
  const std::uint16_t count = ReadU16LE(Image + kKeyCount);
  if (type > pt::Parameters) return false;
  PageType = type;
  KeyCount = count;
  PriorPage = ReadI32LE(Image + kPrior);
  NextPage = ReadI32LE(Image + kNext);
  DataSize = ReadU16LE(Image + kDataSize);
  *Dirty = false;
  const std::uint32_t usable = GetUsableSize();
  const std::uint8_t* in = Image + PageHeaderSize;
  const std::uint32_t k = Params.KeyLength;

  if (PageType == pt::Parameters) {
    // The page holds no entries, but the key count accessors walk its data
    // area in entry strides: the count must stay inside the area.
    if (static_cast<std::uint64_t>(count) * GetEntrySize() > usable) return false;
    Entries.assign(in, in + usable);
    return true;
  }
  if (!IsCompressedLeaf()) {
    const std::uint32_t size = DiskEntrySize();
    if (static_cast<std::uint64_t>(count) * size > usable) return false;
    Entries.assign(static_cast<std::size_t>(count) * GetEntrySize(), 0);
    FitStorage();
    for (std::uint32_t i = 1; i <= count; ++i) {
      std::memcpy(Entry(i), in, size);
      in += size;
    }
    return true;
  }

  // Every compressed entry takes at least its count byte and its reference.
  if (static_cast<std::uint64_t>(count) * 5 > usable) return false;
  // Zeroing matters here: the bytes counted as trailing zeros are never written below and must
  // already be 0.
  Entries.assign(static_cast<std::size_t>(count) * GetEntrySize(), 0);
  FitStorage();
  const std::uint32_t countBytes = Params.Compression == 3 ? 2 : 1;
  std::uint32_t used = 0;
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (used + countBytes > usable) return false;
    std::uint32_t d = 0;
    std::uint32_t t = 0;
    if (Params.Compression == 2) {
      t = in[used];
    } else {
      d = in[used];
      if (Params.Compression == 3) t = in[used + 1];
      // The first entry has no predecessor: a mode-1 reader ignores its
      // count, a mode-3 entry must not claim one.
      if (i == 1) {
        if (Params.Compression == 3 && d != 0) return false;
        d = 0;
      }
    }
    const bool suffix = HasSeparateSuffix(d);
    if (d > std::min(k, kMaxCount) || t > kMaxCount || d + t + (suffix ? 4u : 0u) > k) return false;
    const std::uint32_t size = countBytes + (k - d - t) + 4;
    if (used + size > usable) return false;
    const std::uint8_t* src = in + used + countBytes;
    std::uint8_t* key = Entry(i);
    // The prefix comes from the previous entry as already rebuilt, so entries can only be decoded
    // in order.
    if (d > 0) std::memcpy(key, Entry(i - 1), d);
    if (suffix) {
      std::memcpy(key + d, src, k - d - t - 4);
      src += k - d - t - 4;
      std::memcpy(key + k - 4, src, 4);
      src += 4;
    } else {
      std::memcpy(key + d, src, k - d - t);
      src += k - d - t;
    }
    std::memcpy(key + k, src, 4);
    // The counts are kept so that later size updates subtract exactly what the entry takes on
    // disk.
    SetDuplicateCount(i, static_cast<std::uint8_t>(d));
    SetTrailingCount(i, static_cast<std::uint8_t>(t));
    used += size;
  }
  // UpdateEntryCompression adjusts DataSize by differences, so a wrong starting value would stay
  // wrong from then on.
  if (static_cast<std::int32_t>(used) != DataSize) return false;
  return true;
}

}  // namespace tarn
