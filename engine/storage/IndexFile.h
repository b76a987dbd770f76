// A table's index file: the header with every index's root page, the 32
// index descriptors and the B-tree pages of all indexes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/base/EngineError.h"
#include "engine/storage/BufferedFile.h"
#include "engine/storage/HeaderRepairReport.h"
#include "engine/storage/IndexDescriptor.h"
#include "engine/storage/IndexPage.h"
#include "engine/storage/TableCipher.h"

namespace tarn {

class TDataFile;
class TIndexFile;

constexpr std::size_t IndexHeaderSize = 512;
constexpr std::size_t IndexDescriptorsSize = IndexSlotCount * IndexDescriptorSize;  // 24,576
constexpr std::int64_t IndexFileHeaderSize = IndexHeaderSize + IndexDescriptorsSize;  // 25,088
// Page kinds that belong to no index.
constexpr std::int32_t NoIndexKind = 128;
constexpr std::int32_t NaturalOrderIndex = 255;

struct TIndexHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t Version = 0;
  std::array<std::uint8_t, 16> Signature{};
  std::int32_t FreePageHead = 0;
  std::int32_t NextPageNumber = 0;
  std::uint8_t SecondaryIndexCount = 0;
  std::array<std::int32_t, IndexSlotCount> Roots{};
  std::array<std::int32_t, IndexSlotCount> ParamsPages{};
  bool Changed = false;  // in memory only
};

void ReadIndexHeader(const std::uint8_t* Image, TIndexHeader& Header);
void WriteIndexHeader(const TIndexHeader& Header, std::uint8_t* Image);

// One cached page.
class TPage : public TBuffer {
 public:
  explicit TPage(TIndexFile& Owner);

  void Assign(const TBuffer& Other) override;
  // Kind is the index number; 128 and 255 clear the key parameters.
  void Clear(std::int32_t Kind) override;
  // A page image that does not describe a sound page raises 8965.
  void LoadFromFileImage(const std::uint8_t* Image) override;
  void SaveToFileImage(std::uint8_t* Image) const override;
  // A compressed leaf holds its keys whole in memory: often far more than
  // the page's bytes on disk.
  std::size_t HeldBytes() const override { return sizeof(TPage) + PageData.HeldBytes(); }

  TIndexPageData& Contents() { return PageData; }
  const TIndexPageData& Contents() const { return PageData; }

 private:
  TIndexFile& File;
  TIndexPageData PageData;
};

class TIndexFile : public TBufferedFile {
 public:
  TIndexFile(TDataEngine& Engine, TTableFileOwner* Table);

  // The table's index page size (from its data file) and its cipher, set
  // before the file is opened or created.
  void SetPageSize(std::int32_t Value) {
    PageSize = Value;
    DeclaredPageSize = Value;
  }
  // A page size out of bounds gives way, in an open for verify or repair, to
  // the one size that divides the file into exactly its counted pages, or,
  // when the file is made anew, to the default size; the header repair
  // reports it.
  void ReplacePageSize(std::int32_t Value) { PageSize = Value; }
  // The only valid page size that divides Length bytes into exactly Next - 1
  // pages; 0 when none or several do.
  static std::int32_t FittingPageSize(std::int64_t Length, std::int32_t Next);
  // Opened for a verify or repair: a file too short for its header and
  // definitions is refused as invalid (12036) rather than failing to read.
  void SetRepairOpen(bool Value) { RepairOpen = Value; }
  std::int32_t GetPageSize() const { return PageSize; }
  void SetCipher(TTableCipher* Value) { Cipher = Value; }
  TTableCipher* GetCipher() const { return Cipher; }

  void Open() override;
  void Close() override;
  void CreateNew() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckGrowth() override;
  void AfterGrowth() override;
  std::int32_t GetMaxBuffers() override;
  std::int32_t GetReadAheadSize() override { return 1; }
  std::int32_t GetBufferSize() override { return PageSize; }
  std::int32_t GetDataSize() override { return PageSize - static_cast<std::int32_t>(PageHeaderSize); }
  std::int64_t GetHeaderSize() override { return IndexFileHeaderSize; }
  std::uint32_t GetBufferCount() override;
  std::int32_t GetChangeCount() override { return Header.ChangeCount; }
  std::int32_t GetMRUScanDepth() override { return 2; }
  std::int32_t GetGrowthStep() override { return 4; }
  void ReadHeader() override;
  bool WriteHeader(bool Force) override;
  void MarkHeaderChanged() override;
  void ResetToHeader() override;
  bool RereadHeader() override;
  // Raises 8961 unless every index definition is sound against the table's
  // fields, including the stored key length and key-field count.
  void VerifyHeader(TDataFile& Data);
  // Examines the header and every index definition against Data's fields
  // and writes each fault to Log. When repairing, fixes the definitions in
  // memory (the next flush writes them) and deletes the indexes whose keys
  // cannot be built; root and free-page pointers are reported and left to
  // the index rebuild. Fixes are worked out on copies, so verify finds what
  // repair would fix, line for line.
  THeaderRepairResult RepairHeader(TRepairLog& Log, THeaderRepairMode Mode, TDataFile& Data);

  // The index definitions a file still holds after it failed the open's
  // checks (a damaged signature or version): the header's secondary count
  // and the descriptors, read as they stand. Empty when the file is not
  // open or too short to hold them. The header repair examines them once
  // they were taken over by a file made anew (AdoptIndexDefs).
  struct TIndexDefsCopy {
    std::uint8_t SecondaryIndexCount = 0;
    std::array<TIndexDescriptor, IndexSlotCount> Descriptors{};
  };
  std::optional<TIndexDefsCopy> RecoverIndexDefs();
  void AdoptIndexDefs(const TIndexDefsCopy& Copy);

  // ---- Header values ------------------------------------------------------
  const TIndexHeader& GetHeader() const { return Header; }
  bool IsHeaderChanged() const { return Header.Changed; }
  std::int32_t GetIndexRoot(std::uint8_t N) const { return Header.Roots[N % IndexSlotCount]; }
  void SetIndexRoot(std::uint8_t N, std::int32_t Page);
  std::int32_t GetIndexParamsPage(std::uint8_t N) const { return Header.ParamsPages[N % IndexSlotCount]; }
  void SetIndexParamsPage(std::uint8_t N, std::int32_t Page);
  std::int32_t GetFreePageNumber() const;
  void SetFreePageNumber(std::int32_t Page);
  std::uint8_t GetSecondaryIndexCount() const { return Header.SecondaryIndexCount; }
  void SetSecondaryIndexCount(std::uint8_t Count);
  // 0, or a page of the file.
  bool IsValidPageNumber(std::int32_t Page) const;
  // Raises 8965 for a page number outside the file: a damaged link must
  // never be followed.
  void CheckPageNumber(std::int32_t Page);
  // Raises 8965 unless Page is a B-tree page (a root, branch or leaf): a
  // root or link that lands on a parameters page must never be walked.
  void CheckTreePage(const TPage& Page);

  // ---- The chain of free pages ----------------------------------------------
  // Takes the head of the chain, or appends a page when the chain is empty:
  // pinned (the caller releases it), emptied for index IndexNumber and
  // changed. False when the cursor must restart.
  bool AllocPage(TCacheCursor* Cursor, std::uint8_t IndexNumber, TPage*& Page);
  // Gives back a cached page no page or header points at any more: it joins
  // the chain, its keys dropped, in the second phase of the next flush.
  void FreePage(TPage& Page);
  // Gives back an unpinned page AllocPage took that nothing used since. One
  // appended and never written leaves the file at once, so that the next
  // AllocPage appends it again instead of the file growing by a page that
  // waits for the flush; any other goes as FreePage gives it back.
  void ReturnUnusedPage(TPage& Page);

  // ---- Index definitions --------------------------------------------------
  const TIndexDescriptor& GetIndexDef(std::uint8_t N) const { return Descriptors[N % IndexSlotCount]; }
  bool HasRecordIDPrimaryIndex() const { return IsRecordIDPrimaryIndex(Descriptors[0]); }
  bool IndexExists(const std::string& Name) const;
  void SetIndexDef(std::uint8_t N, const TIndexDescriptor& Definition);
  void UpdateIndexDef(std::uint8_t N, const TIndexDescriptor& Definition);
  void AddPrimaryIndex(const TIndexDescriptor& Definition, TDataFile& Data);
  void AddSecondaryIndex(const TIndexDescriptor& Definition, TDataFile& Data);
  void DeleteIndex(std::uint8_t N, bool Remove);
  void ClearIndexDefs();
  void ReadIndexDefs();
  // Force: the definitions alone, now; otherwise, when they changed, with
  // the header in one write.
  bool WriteIndexDefs(bool Force);
  bool DescriptorsChanged = false;

 protected:
  void LinkFreeUnit(std::uint32_t Number) override;

 private:
  // The definitions as stored (enciphered) into Buffer, IndexDescriptorsSize
  // bytes.
  void PutIndexDefs(std::uint8_t* Buffer) const;
  void CheckKeyFieldsForBlobs(const TIndexDescriptor& Definition, TDataFile& Data);
  // The name length bytes of the 32 descriptors as stored.
  std::array<std::uint8_t, IndexSlotCount> ReadStoredNameLengths();

  TIndexHeader Header;
  std::array<TIndexDescriptor, IndexSlotCount> Descriptors{};
  std::int32_t PageSize = 0;
  // The page size the data file's header gives.
  std::int32_t DeclaredPageSize = 0;
  TTableCipher* Cipher = nullptr;
  bool RepairOpen = false;
};

}  // namespace tarn
