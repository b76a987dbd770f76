// A table's data file: the header, the field descriptors and the record
// slots, the chain of deleted slots, and the record, table and semaphore
// locks taken on bytes of the file itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/BufferedFile.h"
#include "engine/storage/DeferredDigests.h"
#include "engine/storage/DataFileLocks.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/HeaderRepairReport.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableCipher.h"

namespace tarn {

class TDataFile;

// One cached record slot.
class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile& Owner);

  void LoadFromFileImage(const std::uint8_t* Image) override;
  void SaveToFileImage(std::uint8_t* Image) const override;
  // The record's state byte as a deleted slot's, in the cipher block that
  // holds it when the table is enciphered.
  std::size_t SaveUnusedPrefix(std::uint8_t* Image) const override;

  std::uint8_t GetRecordState() const { return Image().GetRecordState(); }
  void SetRecordState(std::uint8_t State);
  std::int32_t GetNextFreeRecord() const { return Image().GetNextFreeRecord(); }
  void SetNextFreeRecord(std::int32_t Number);
  // The slot's own number, stored without marking the record changed.
  void SetRecordNumber(std::int32_t Number);
  std::int32_t GetRecordID() const { return Image().GetRecordID(); }
  void SetRecordID(std::int32_t Value);
  std::array<std::uint8_t, RecordHashSize> GetRecordHash() const { return Image().GetRecordHash(); }
  void SetRecordHash(const std::array<std::uint8_t, RecordHashSize>& Hash);

 private:
  TRecordImage Image() const { return TRecordImage(const_cast<std::uint8_t*>(Bytes())); }
  TDataFile& File;
};

class TDataFile : public TBufferedFile {
 public:
  TDataFile(TDataEngine& Engine, TTableFileOwner* Table, TTableEncryption* Encryption = nullptr);
  ~TDataFile() override;

  // ---- File ---------------------------------------------------------------
  // Checks version, signature and the header's sizes and counts, finds the
  // cipher of an encrypted table and reads the descriptors.
  void Open() override;
  void Close() override;
  void CreateNew() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckGrowth() override;
  void AfterGrowth() override;
  std::int32_t GetMaxBuffers() override;
  std::int32_t GetReadAheadSize() override;
  std::int32_t GetBufferSize() override { return Header.RecordSize; }
  std::int32_t GetDataSize() override { return Header.RecordSize; }
  std::int64_t GetHeaderSize() override;
  std::uint32_t GetBufferCount() override;
  std::int32_t GetChangeCount() override { return Header.ChangeCount; }
  std::int32_t GetMRUScanDepth() override { return 4; }
  std::int32_t GetGrowthStep() override { return 64; }
  std::int32_t GetReadAheadCount(TCacheCursor* Cursor, std::int32_t Direction) override;
  void ReadHeader() override;
  bool WriteHeader(bool Force) override;
  void MarkHeaderChanged() override;
  void ResetToHeader() override;
  bool RereadHeader() override;
  void WriteChangeCounter() override;
  // Record slots are read through the engine's block cache, and every
  // write and truncation of the file is told to it.
  std::int64_t ReadUnitBytes(std::int64_t Offset, std::uint8_t* Buffer, std::int64_t Count, bool AllowShort) override;
  void DropFileBlocks() override;
  void Write(const void* Buffer, std::int64_t Count) override;
  void NoteWritten(std::int64_t Offset, const std::uint8_t* Bytes, std::int64_t Count) override;
  void Truncate() override;
  // Whether the file's bytes are now held in memory rather than on disk.
  bool HeldInMemory() { return File != nullptr && File->HoldsBytesInMemory(); }
  // Whether an append may leave its record's digest for later: a result's
  // scratch file, which nothing but this table's cache reads, whether its
  // bytes are held in memory or went to disk past the limit (a flush then
  // fills in every digest before the table counts as written).
  bool CanDeferDigests() { return Temporary && SpillGroup != nullptr; }
  TDeferredDigests& DeferredDigests() { return Deferred; }
  // Raises 8961 (15878 for a locale not installed) unless the header and the
  // descriptors agree with each other and with the file's size.
  void VerifyHeader();
  // Examines the header and the field descriptors and writes each fault to
  // Log. When repairing, fixes them in memory (the next flush writes the
  // header and the descriptors) and cuts a partial record off the file's
  // end. The record size is the fields' size; a descriptor byte is judged
  // by what the neighbouring descriptor confirms. Fixes are worked out on
  // copies: only a repair that can fix everything changes anything, and
  // verify finds what repair would fix, line for line (taking the file's
  // slot count in memory only, for its walk).
  THeaderRepairResult RepairHeader(TRepairLog& Log, THeaderRepairMode Mode);
  // Set before Open: the table is opened for the repair of its headers, so
  // the values the repair rebuilds from the fields and the file's length
  // (record size, next record number, BLOB field count) are not
  // bounds-checked at open; the repair examines them before any use.
  void SetRepairOpen(bool Value) { RepairOpen = Value; }
  // What the stored values of a BLOB field show of their compression
  // (true: compressed; nothing: no value reads whole), asked by the header
  // repair of a compression level out of bounds. Set by the table for its
  // header repair.
  using TStoredCompressionProbe = std::function<std::optional<bool>(const TFieldDescriptor&)>;
  void SetStoredCompressionProbe(TStoredCompressionProbe Probe) { StoredCompressionProbe = std::move(Probe); }

  // ---- Header values ------------------------------------------------------
  const TDataHeader& GetHeader() const { return Header; }
  bool IsHeaderChanged() const { return Header.Changed; }
  std::int32_t GetFreeRecordNumber() const;
  // Raises 8962 unless Number is a slot of the file: a damaged link of the
  // deleted-slot chain must never be followed.
  void CheckRecordNumber(std::int32_t Number);
  void SetFreeRecordNumber(std::int32_t Number);
  std::int32_t GetRecordCount() const { return Header.RecordCount; }
  void SetRecordCount(std::int32_t Count);
  void IncRecordCount();
  void DecRecordCount();
  std::int32_t GetLastRecordID() const { return Header.LastRecordID; }
  void SetLastRecordID(std::int32_t Value);
  std::int32_t NextRecordID();
  std::int32_t GetLastAutoIncValue() const { return Header.LastAutoIncValue; }
  void SetLastAutoIncValue(std::int32_t Value);
  std::int32_t NextBlobVersion();
  std::uint16_t GetFieldCount() const { return Header.FieldCount; }
  std::int16_t GetBlobFieldCount() const { return Header.BlobFieldCount; }
  std::int32_t GetBlobBlockSize() const { return Header.BlobBlockSize; }
  // The header repair of the index file found the size its pages have.
  void SetIndexPageSize(std::int32_t Value) {
    Header.IndexPageSize = Value;
    MarkHeaderChanged();
  }
  // The header repair of the BLOB file found the size its blocks have.
  void SetBlobBlockSize(std::int32_t Value) {
    Header.BlobBlockSize = Value;
    MarkHeaderChanged();
  }
  std::int32_t GetIndexPageSize() const { return Header.IndexPageSize; }
  std::uint32_t GetLocaleID() const { return Header.LocaleID; }
  std::uint16_t GetUserMajorVersion() const { return Header.UserMajorVersion; }
  std::uint16_t GetUserMinorVersion() const { return Header.UserMinorVersion; }
  const std::string& GetDescription() const { return Header.Description; }
  bool IsEncrypted() const { return Header.Encrypted; }
  std::uint16_t GetRecordSize() const { return Header.RecordSize; }
  // Days since 1899-12-30, local time.
  double GetLastUpdated() const { return Header.LastUpdated + LastUpdatedBias; }
  void SetTableProperties(std::uint32_t LocaleID, std::uint16_t UserMajorVersion, std::int32_t LastAutoIncValue,
                          std::int32_t BlobBlockSize, std::int32_t IndexPageSize, const std::string& Description,
                          const std::array<std::uint8_t, PasswordCheckSize>& PasswordCheck, bool Encrypted,
                          std::uint16_t UserMinorVersion);

  // ---- The chain of deleted slots -------------------------------------------
  // Takes the head of the chain, or appends a slot when the chain is empty:
  // pinned (the caller releases it) and stamped with its number. False when
  // the cursor must restart. A head that is no deleted slot, or links out of
  // the file, raises 8962: a live record is never overwritten.
  bool AllocRecordSlot(TCacheCursor* Cursor, TRecord*& Record);
  // Marks a cached record deleted. Its slot joins the chain only in the
  // second phase of the next flush, once the index pages that dropped its
  // keys are on disk: until then the slot on disk keeps the record and the
  // BLOB chains it points at.
  void FreeRecordSlot(TRecord& Record);

  // ---- Field descriptors --------------------------------------------------
  // Takes the fields of a new table: raises 9498 for a 129th BLOB field and
  // 9477 when the record would exceed 65,534 bytes.
  void SetFieldDefs(const std::vector<TFieldDescriptor>& Fields);
  void ReadFieldDefs();
  // A repair open takes the field count under which the header, the
  // descriptors, the file's length and the records agree (SolveDataFileLayout).
  void AdoptFieldCountOfFile();
  // The first count field descriptors as the file holds them, deciphered.
  std::vector<std::uint8_t> ReadDescriptorImages(std::size_t count);
  bool WriteFieldDefs();
  void FreeFieldDefs() { Descriptors.clear(); }
  // -1 and -2 give the system descriptors, 1 .. field count the fields.
  TFieldDescriptor* GetFieldDef(std::int32_t I);
  TFieldDescriptor* GetFieldDefByNumber(std::int16_t Number);
  TFieldDescriptor* GetFieldDefByName(const std::string& Name);
  std::int32_t GetFieldIndex(const std::string& Name) const;
  void UpdateFieldDef(std::int32_t I, const TFieldDescriptor& Source);
  bool DescriptorsChanged = false;

  // ---- Locks on bytes of the data file --------------------------------------
  bool LockRecord(std::int32_t RecordNumber);
  bool UnlockRecord(std::int32_t RecordNumber);
  bool UnlockRecordRun(std::int32_t First, std::int32_t Last);
  bool LockRecordRegion();
  bool UnlockRecordRegion();
  bool LockSemaphore(std::int32_t Semaphore);
  bool UnlockSemaphore(std::int32_t Semaphore);

  // The cipher while the table is encrypted, else null.
  TTableCipher* GetCipher() const { return Header.Encrypted ? Cipher : nullptr; }
  // Sets the cipher of a table being created encrypted.
  void SetCipher(TTableCipher* Value) { Cipher = Value; }

 protected:
  void LinkFreeUnit(std::uint32_t Number) override;
  // Clears the BLOB references of the slots linked free whose references
  // waited until the slot was on disk out of use (LinkFreeUnit).
  bool FinishLinkedUnits() override;

 private:
  // The byte locks of the open file.
  std::optional<TDataFileLocks> Locks();
  // What a repair open refuses, raising an error that names the file and
  // the header field: another engine's signature, a version above this
  // engine's, a locale this machine lacks. An older version byte beside
  // this engine's signature is damage, which the header repair mends.
  void CheckRepairableHeader();
  // The encrypted table's cipher; a repair open that finds no password
  // names the file and the encrypted flag.
  void OpenEncryption();
  // The data file as the layout solver reads it.
  class TLayoutImage;
  // The name length bytes of the descriptors as stored, in field order.
  std::vector<std::uint8_t> ReadStoredNameLengths();
  // Whether the record holds a reference in any BLOB field; clears them.
  bool HoldsBlobReferences(const TRecord& Record) const;
  void ClearBlobReferences(TRecord& Record) const;

  // Slots linked free that still hold their BLOB references, see
  // LinkFreeUnit.
  std::set<std::uint32_t> LinkedWithBlobReferences;

  // Reads bytes of the file for the block cache.
  class TFileBlockSource;
  // A fresh key for the blocks of this open of the file.
  void NewBlockKey();
  bool UsesBlockCache() const { return BlockKey != 0 && !InMemory; }

  // The key of this open's blocks in the engine's block cache; 0 while the
  // file is not open.
  std::uint64_t BlockKey = 0;
  TDeferredDigests Deferred;
  TDataHeader Header;
  std::vector<TFieldDescriptor> Descriptors;
  TFieldDescriptor RecordIDField;
  TFieldDescriptor RecordHashField;
  TTableEncryption* Encryption;
  TTableCipher* Cipher = nullptr;
  bool RepairOpen = false;
  TStoredCompressionProbe StoredCompressionProbe;
  // The field count the header holds when a repair open took another one
  // from the file's length; the header repair reports and writes it.
  std::optional<std::uint16_t> DamagedFieldCount;
  std::optional<std::uint16_t> AdoptedFieldCount;
  // The version byte a repair open found beside this engine's signature,
  // taken as this engine's version until the repair writes it.
  std::optional<std::uint8_t> DamagedVersion;
};

}  // namespace tarn
