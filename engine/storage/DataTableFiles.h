// The three files of a table in the engine's own formats, and the writer
// that fills them for a new table from its definition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BlobFile.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"
#include "engine/storage/IndexFile.h"
#include "engine/storage/TableCipher.h"

namespace tarn {

class TStandardTableFiles : public TTableFileSet, public TTableEncryption, public TTableCipher {
 public:
  explicit TStandardTableFiles(TDataTable& Table);

  TBufferedFile& File(TTableFileKind Kind) override;
  void BeforeOpen(TTableFileKind Kind) override;
  bool HasBlobFields() override;
  bool WriteDescriptors(TTableFileKind Kind) override;
  void ReadDescriptors(TTableFileKind Kind) override;
  void VerifyHeader(TTableFileKind Kind) override;
  THeaderRepairResult RepairHeader(TTableFileKind Kind, TRepairLog& Log, THeaderRepairMode Mode) override;
  void WriteEmptyIndexFile() override;
  bool LockRecordByte(std::int32_t RecordNumber) override { return Data.LockRecord(RecordNumber); }
  bool UnlockRecordByte(std::int32_t RecordNumber) override { return Data.UnlockRecord(RecordNumber); }
  bool UnlockRecordRun(std::int32_t First, std::int32_t Last) override { return Data.UnlockRecordRun(First, Last); }
  bool LockTableRange() override { return Data.LockRecordRegion(); }
  bool UnlockTableRange() override { return Data.UnlockRecordRegion(); }
  bool LockSemaphoreByte(std::int32_t Semaphore) override { return Data.LockSemaphore(Semaphore); }
  bool UnlockSemaphoreByte(std::int32_t Semaphore) override { return Data.UnlockSemaphore(Semaphore); }

  // TTableEncryption: the session's password that fits.
  TTableCipher& OpenEncryption(const std::array<std::uint8_t, 16>& CheckValue) override;
  // TTableCipher: the table's password.
  void EncryptBuffer(void* Buffer, std::size_t Length) override;
  void DecryptBuffer(void* Buffer, std::size_t Length) override;

  TDataTable& Table;
  TDataFile Data;
  TIndexFile Index;
  TBlobFile Blob;
};

std::unique_ptr<TTableFileSet> MakeStandardTableFiles(TDataTable& Table);

// What a new table is made of.
struct TTableDefinition {
  std::vector<TFieldDescriptor> Fields;
  // The primary index first, then the secondary ones.
  std::vector<TIndexDescriptor> Indexes;
  // Index 31; the default text index when none is given.
  bool HasTextIndex = false;
  TIndexDescriptor TextIndex{};
  std::string Description;
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoIncValue = 0;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  bool Encrypted = false;
  std::string Password;
};

// The writer that fills a table's files from Definition (for
// TDataDirectory::CreateTable); an encrypted table's password joins the
// session's passwords. With Deferred the headers and descriptors are only
// set in memory, marked changed as the writes would have moved them, for
// the next flush to write (a renewed temporary table, TDataTable::RenewFiles).
TTableFileWriter MakeTableWriter(const TTableDefinition& Definition, bool Deferred = false);

}  // namespace tarn
