// One B-tree page of an index: its 13-byte header and its entries, held
// uncompressed in memory and packed into the page image on disk, with the
// optional key compression of leaf pages (duplicate prefixes, trailing zero
// bytes, or both).
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

constexpr std::size_t PageHeaderSize = 13;

// Page types.
namespace pt {
constexpr std::uint8_t RootBranch = 0;
constexpr std::uint8_t Branch = 1;
constexpr std::uint8_t Leaf = 2;
constexpr std::uint8_t RootLeaf = 3;
constexpr std::uint8_t Parameters = 4;
}  // namespace pt

// What a page takes from its index's descriptor.
struct TPageKeyParams {
  std::uint16_t KeyLength = 0;
  bool Unique = false;
  bool NoKeyCounts = false;
  std::uint8_t Compression = 0;
};

// The contents of one page. Entries are 1-based; each is held in memory as
// its key (K bytes), a 32-bit reference (record number on leaf pages, child
// page on branch pages), a 32-bit key count and the duplicate and trailing
// count bytes.
class TIndexPageData {
 public:
  TIndexPageData() = default;
  TIndexPageData(std::uint32_t PageSize, const TPageKeyParams& Params) { Reset(PageSize, Params); }
  TIndexPageData(const TIndexPageData&) = delete;
  TIndexPageData& operator=(const TIndexPageData&) = delete;

  // Empties the page for an index of these parameters.
  void Reset(std::uint32_t PageSize, const TPageKeyParams& Params);
  // Copies everything but where the dirty mark is kept.
  void Assign(const TIndexPageData& Other);
  // Keeps the dirty mark in Flag (the cached page's own) instead of here.
  void BindDirtyFlag(bool* Flag) { Dirty = Flag; }

  std::uint32_t GetPageSize() const { return PageSize; }
  std::uint32_t GetUsableSize() const { return PageSize > PageHeaderSize ? PageSize - PageHeaderSize : 0; }
  const TPageKeyParams& GetParams() const { return Params; }
  std::uint32_t GetEntrySize() const { return Params.KeyLength + 10u; }

  bool IsDirty() const { return *Dirty; }
  void SetDirty(bool Value) { *Dirty = Value; }

  std::uint8_t GetPageType() const { return PageType; }
  void SetPageType(std::uint8_t Value);
  bool IsLeaf() const { return PageType == pt::Leaf || PageType == pt::RootLeaf; }
  bool IsBranch() const { return PageType == pt::RootBranch || PageType == pt::Branch; }
  bool IsCompressedLeaf() const { return IsLeaf() && Params.Compression != 0; }

  std::uint16_t GetKeyCount() const { return KeyCount; }
  void SetKeyCount(std::uint16_t Count);
  std::int32_t GetPriorPage() const { return PriorPage; }
  void SetPriorPage(std::int32_t Value);
  std::int32_t GetNextPage() const { return NextPage; }
  void SetNextPage(std::int32_t Value);
  std::int32_t GetDataSize() const { return DataSize; }

  // A parameters page holds the whole usable area.
  void ExpandToPageSize();
  std::uint8_t* GetData() { return Entries.data(); }
  const std::uint8_t* GetData() const { return Entries.data(); }
  std::size_t GetDataLength() const { return Entries.size(); }
  // The bytes held for the entries, room kept for more included.
  std::size_t HeldBytes() const { return Entries.capacity(); }

  const std::uint8_t* GetEntryKey(std::uint32_t I) const { return Entry(I); }
  void SetEntryKey(const std::uint8_t* Key, std::uint32_t I);
  std::int32_t GetEntryReference(std::uint32_t I) const;
  void SetEntryReference(std::uint32_t I, std::int32_t Value);
  // Position is 0-based: the entry goes after Position entries; Position
  // then names the new entry 1-based.
  void InsertEntry(const std::uint8_t* Key, std::uint32_t& Position);
  // Position is 1-based; afterwards it is the entry now at that place, or
  // the last entry.
  void DeleteEntry(std::uint32_t& Position);

  std::int32_t GetEntryKeyCount(std::uint32_t I) const;
  void SetEntryKeyCount(std::uint32_t I, std::int32_t Value);
  void IncEntryKeyCount(std::uint32_t I);
  void DecEntryKeyCount(std::uint32_t I);
  std::int64_t GetTotalKeyCount() const;
  std::int64_t GetKeyCountBefore(std::uint32_t I) const;

  std::uint32_t GetMaxKeyCount() const;
  bool IsOverfull() const;

  std::uint8_t GetDuplicateCount(std::uint32_t I) const { return Entry(I)[Params.KeyLength + 8]; }
  void SetDuplicateCount(std::uint32_t I, std::uint8_t Value) { Entry(I)[Params.KeyLength + 8] = Value; }
  std::uint8_t GetTrailingCount(std::uint32_t I) const { return Entry(I)[Params.KeyLength + 9]; }
  void SetTrailingCount(std::uint32_t I, std::uint8_t Value) { Entry(I)[Params.KeyLength + 9] = Value; }

  // Keeps the counts and the data size of a compressed leaf page right after
  // entry I was inserted (Inserted) or before it is deleted.
  void UpdateEntryCompression(std::uint32_t I, bool Inserted);
  // The data size recomputed from every entry's counts.
  std::int32_t CalcDataSize() const;
  std::uint8_t CommonPrefixLength(const std::uint8_t* A, const std::uint8_t* B) const;
  std::uint8_t TrailingZeroCount(std::uint32_t I, std::uint32_t Duplicates) const;

  // Page image (the PageSize bytes on disk, already deciphered). Load
  // returns false when the image does not describe a sound page: a type
  // above 4, more entries than fit (on a parameters page too), counts that
  // reach outside a key, entries that run past the page, or a data size
  // that differs from the entries.
  bool LoadFromFileImage(const std::uint8_t* Image);
  // Returns false, writing nothing past the page, when the entries do not fit.
  bool SaveToFileImage(std::uint8_t* Image) const;

 private:
  std::uint8_t* Entry(std::uint32_t I) { return Entries.data() + static_cast<std::size_t>(I - 1) * GetEntrySize(); }
  const std::uint8_t* Entry(std::uint32_t I) const {
    return Entries.data() + static_cast<std::size_t>(I - 1) * GetEntrySize();
  }
  // Bytes of entry I on a compressed leaf page.
  std::int32_t CompressedEntrySize(std::uint32_t I) const;
  // True when entry I keeps its 4-byte RecordID suffix apart from the
  // trailing-zero run.
  bool HasSeparateSuffix(std::uint32_t Duplicates) const;
  std::uint32_t DiskEntrySize() const;
  void ComputeCounts(std::uint32_t I);
  // The room a new page keeps: the most entries it holds uncompressed, and
  // the one an insert adds before the page splits.
  std::size_t ReservedBytes() const;
  void ReserveEntries();
  // Room for one more entry, grown a quarter at a time.
  void RoomForEntry();
  // Gives back room well beyond what the entries use.
  void FitStorage();

  std::uint32_t PageSize = 0;
  TPageKeyParams Params;
  bool OwnDirty = false;
  bool* Dirty = &OwnDirty;
  std::uint8_t PageType = 0;
  std::uint16_t KeyCount = 0;
  std::int32_t PriorPage = 0;
  std::int32_t NextPage = 0;
  std::int32_t DataSize = 0;
  std::vector<std::uint8_t> Entries;
};

}  // namespace tarn
