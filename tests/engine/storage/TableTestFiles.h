// Small table files for tests of the shared table, its folder and its
// locks: a 32-byte header (magic, change counter, unit count, BLOB flag)
// followed by 16-byte units, over the real buffer cache, registry and byte
// locks. Units of an encrypted table are enciphered with the table's
// password.
#pragma once

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/base/NumberHelpers.h"
#include "engine/storage/DataEngine.h"
#include "support/EngineErrorCode.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataFileLocks.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn::testing {

// Gives tests real table files on disk with a layout plain enough to check byte by byte. TShop
// starts an engine, opens a folder and installs MakeTestTableFiles in it, so its tables work
// through a TTestTableFiles holding a data, an index and a BLOB file. TestWriter fills new files:
// it sets the flags, dirties units in the buffer cache, writes them out and then writes the
// header, from which a later Open takes the count and flags. Record, table and semaphore locks all
// go through one lock object on the data file.
constexpr std::int32_t kTestUnitSize = 16;
constexpr std::int64_t kTestHeaderSize = 32;

class TTestTableFile : public TBufferedFile {
 public:
  TTestTableFile(TDataTable& Owner, std::uint32_t Magic) : TBufferedFile(Owner.Engine(), &Owner), Owner(Owner), Magic(Magic) {}

  // Units are enciphered only in their file image. Loading deciphers the cached bytes in place,
  // while saving enciphers the outgoing image, so a cached unit stays readable after it is
  // written. File.Encrypted must therefore be right before the first unit moves either way.
  class TUnit : public TBuffer {
   public:
    TUnit(TTestTableFile& File) : TBuffer(File), File(File) {}
    void LoadFromFileImage(const std::uint8_t* Image) override {
      TBuffer::LoadFromFileImage(Image);
      if (File.Encrypted) File.Owner.GetPasswordObject().DecryptBuffer(Bytes(), kTestUnitSize);
    }
    void SaveToFileImage(std::uint8_t* Image) const override {
      TBuffer::SaveToFileImage(Image);
      if (File.Encrypted) File.Owner.GetPasswordObject().EncryptBuffer(Image, kTestUnitSize);
    }
    TTestTableFile& File;
  };

  void Open() override {
    TBufferedFile::Open();
    try {
      // A bad magic or a failed read throws here. The file is closed again before the error goes
      // on, so a failed Open leaves nothing open, and AfterOpen runs only once the header has been
      // accepted.
      ReadHeader();
    } catch (...) {
      Close();
      throw;
    }
    AfterOpen();
  }
  void CreateNew() override {
    TBufferedFile::CreateNew();
    Count = 0;
    ChangeCount = 0;
    // Marks the header as pending, since nothing is on disk yet; even an unforced WriteHeader will
    // then write it.
    Changed = true;
    AfterOpen();
  }

  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TUnit>(*this); }
  [[noreturn]] void RaiseBuffersCorrupt() override {
    Engine.RaiseError(err::DataBuffersCorrupt, {.Table = Owner.TableName()});
  }
  void CheckGrowth() override {}
  void AfterGrowth() override {
    ++Count;
    Changed = true;
  }
  std::int32_t GetMaxBuffers() override { return 8; }
  std::int32_t GetReadAheadSize() override { return 1; }
  std::int32_t GetBufferSize() override { return kTestUnitSize; }
  std::int32_t GetDataSize() override { return kTestUnitSize; }
  std::int64_t GetHeaderSize() override { return kTestHeaderSize; }
  std::uint32_t GetBufferCount() override { return Count; }
  std::int32_t GetChangeCount() override { return ChangeCount; }
  std::int32_t GetMRUScanDepth() override { return 4; }
  std::int32_t GetGrowthStep() override { return 4; }

  void ReadHeader() override {
    if (FailHeaderReads) Engine.RaiseError(err::ReadError, {.Table = Owner.TableName()});
    std::uint8_t image[kTestHeaderSize];
    ReadImage(image);
    Decode(image);
  }
  // Returns whether a header was written. Bytes 0-3 hold the magic, 4-7 the change counter, 8-11
  // the unit count, 12 the BLOB flag and 13 the encryption flag; the rest stay zero. The header
  // itself is never enciphered, because Decode must read the flag before any unit can be
  // deciphered.
  bool WriteHeader(bool Force) override {
    if (!Force && !Changed) return false;
    ChangeCount = NextSequenceNumber(ChangeCount);
    std::uint8_t image[kTestHeaderSize] = {};
    WriteU32LE(image, Magic);
    WriteI32LE(image + 4, ChangeCount);
    WriteU32LE(image + 8, Count);
    image[12] = HasBlobs ? 1 : 0;
    image[13] = Encrypted ? 1 : 0;
    {
      // The guard covers both calls because the write lands wherever the seek left the file
      // position.
      TFileSectionGuard guard(*this);
      Seek(kSeekStart, 0);
      Write(image, kTestHeaderSize);
    }
    // Reached only if the write did not throw, so after a failure the header is still pending and
    // the next call tries again.
    Changed = false;
    Owner.MarkFilesWritten();
    return true;
  }
  // Advances the counter in memory at once; the WriteHeader that follows advances it again, so the
  // value on disk is two steps on from the old one.
  void MarkHeaderChanged() override {
    ChangeCount = NextSequenceNumber(ChangeCount);
    Changed = true;
  }
  bool RereadHeader() override {
    std::uint8_t image[kTestHeaderSize];
    ReadImage(image);
    // An equal counter means the header is taken as unchanged: Count, the flags and a pending
    // Changed are left alone. Otherwise Decode replaces them all from the file and clears Changed.
    if (ReadI32LE(image + 4) == ChangeCount) return false;
    Decode(image);
    return true;
  }
  void ResetToHeader() override {
    // The unit count drops to zero but the change counter is kept, so it goes on from its old
    // value at the next header write.
    TBufferedFile::ResetToHeader();
    Count = 0;
    Changed = true;
  }
  void Write(const void* Buffer, std::int64_t Count_) override {
    // Raised before the base class is called, so nothing reaches the file. WriteHeader comes
    // through here too, so the flag fails header writes as well as unit writes.
    if (FailWrites) Engine.RaiseError(err::WriteError, {.Table = Owner.TableName()});
    TBufferedFile::Write(Buffer, Count_);
  }
  void Flush() override {
    // Counted before the call, so a flush that throws is counted too.
    ++Flushes;
    TBufferedFile::Flush();
  }

  TDataTable& Owner;
  std::uint32_t Magic;
  std::int32_t ChangeCount = 0;
  std::uint32_t Count = 0;
  bool HasBlobs = false;
  bool Encrypted = false;
  bool Changed = false;
  bool FailWrites = false;
  bool FailHeaderReads = false;
  int Flushes = 0;

 private:
  void ReadImage(std::uint8_t* Image) {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Read(Image, kTestHeaderSize);
  }
  void Decode(const std::uint8_t* Image) {
    // Checked before any field is assigned, so a file of the wrong kind leaves the state in memory
    // as it was.
    if (ReadU32LE(Image) != Magic) Engine.RaiseError(err::InvalidFile, {.Table = Owner.TableName()});
    ChangeCount = ReadI32LE(Image + 4);
    Count = ReadU32LE(Image + 8);
    HasBlobs = Image[12] != 0;
    Encrypted = Image[13] != 0;
    Changed = false;
  }
};

// Stored low byte first: 0x41544144 becomes the bytes 44 41 54 41, which read as "DATA". Each kind
// has its own magic, so a file opened as another kind is refused by Decode.
constexpr std::uint32_t kDataMagic = 0x41544144;   // "DATA"
constexpr std::uint32_t kIndexMagic = 0x58444E49;  // "INDX"
constexpr std::uint32_t kBlobMagic = 0x424F4C42;   // "BLOB"

class TTestTableFiles : public TTableFileSet {
 public:
  explicit TTestTableFiles(TDataTable& Table)
      : Data(Table, kDataMagic), Index(Table, kIndexMagic), Blob(Table, kBlobMagic) {}

  TBufferedFile& File(TTableFileKind Kind) override {
    switch (Kind) {
      case TTableFileKind::Data:
        return Data;
      case TTableFileKind::Index:
        return Index;
      case TTableFileKind::Blob:
        break;
    }
    return Blob;
  }
  // Only the data file's flag counts; TestWriter leaves it unset in the other two headers.
  bool HasBlobFields() override { return Data.HasBlobs; }
  // Writes nothing: it reports the flag a test set for this kind and clears it, so each setting is
  // reported once.
  bool WriteDescriptors(TTableFileKind Kind) override {
    const bool pending = DescriptorsPending[static_cast<std::size_t>(Kind)];
    DescriptorsPending[static_cast<std::size_t>(Kind)] = false;
    return pending;
  }
  void ReadDescriptors(TTableFileKind) override { ++DescriptorReads; }
  void VerifyHeader(TTableFileKind Kind) override {
    // Exactly 1000000 units still pass; 1000001 raise the error. Index and BLOB headers are not
    // checked.
    if (Kind == TTableFileKind::Data && Data.Count > 1000000) Data.Engine.RaiseError(err::HeaderCorrupt, {});
  }
  THeaderRepairResult RepairHeader(TTableFileKind, TRepairLog&, THeaderRepairMode) override { return {}; }
  void WriteEmptyIndexFile() override { Index.WriteHeader(true); }
  // While the data file is closed Locks() gives null, so this and the lock calls below return
  // false.
  bool LockRecordByte(std::int32_t N) override { return Locks() && Locks()->LockRecord(N); }
  bool UnlockRecordByte(std::int32_t N) override { return Locks() && Locks()->UnlockRecord(N); }
  bool UnlockRecordRun(std::int32_t First, std::int32_t Last) override {
    return Locks() && Locks()->UnlockRecordRun(First, Last);
  }
  bool LockTableRange() override { return Locks() && Locks()->LockRecordRegion(); }
  bool UnlockTableRange() override { return Locks() && Locks()->UnlockRecordRegion(); }
  bool LockSemaphoreByte(std::int32_t N) override { return Locks() && Locks()->LockSemaphore(N); }
  bool UnlockSemaphoreByte(std::int32_t N) override { return Locks() && Locks()->UnlockSemaphore(N); }

  TTestTableFile Data;
  TTestTableFile Index;
  TTestTableFile Blob;
  int DescriptorReads = 0;
  std::array<bool, 3> DescriptorsPending{};  // reported as written by the next flush

 private:
  // Ties the lock object to the open data file: it is dropped when the file is closed and rebuilt
  // when Data.File points to another file object.
  std::unique_ptr<TDataFileLocks>& Locks() {
    if (Data.File == nullptr) {
      LockObject.reset();
    } else if (!LockObject || LockFile != Data.File) {
      LockObject = std::make_unique<TDataFileLocks>(*Data.File, Data.Engine.LockLayout());
      LockFile = Data.File;
    }
    return LockObject;
  }
  std::unique_ptr<TDataFileLocks> LockObject;
  TBaseFile* LockFile = nullptr;
};

inline std::unique_ptr<TTableFileSet> MakeTestTableFiles(TDataTable& Table) {
  return std::make_unique<TTestTableFiles>(Table);
}

// The cast is unchecked, so the table must come from a folder whose TableFiles is
// MakeTestTableFiles.
inline TTestTableFiles& TestFiles(TDataTable& Table) { return static_cast<TTestTableFiles&>(Table.FileSet()); }

// A writer for CreateFiles: empty files, with or without BLOB fields and
// encryption, and Units units of value 1, 2, ... in the data file.
inline TTableFileWriter TestWriter(std::uint32_t Units = 0, bool Blobs = false, bool Encrypted = false) {
  // Captures by value, so the writer can outlive this call. It handles one file per call, and only
  // the data file gets units.
  return [=](TDataTable& Table, TTableFileKind Kind) {
    TTestTableFile& file = static_cast<TTestTableFile&>(Table.File(Kind));
    if (Kind == TTableFileKind::Data) {
      // Both flags are set before any unit is written, since saving a unit looks at Encrypted.
      file.HasBlobs = Blobs;
      file.Encrypted = Encrypted;
      for (std::uint32_t n = 1; n <= Units; ++n) {
        TBuffer* unit = nullptr;
        file.GetBuffer(nullptr, 0, n, false, 0, unit);
        // memset keeps only the low byte of n, so unit 300 is filled with 300 - 256 = 44.
        std::memset(unit->Bytes(), static_cast<int>(n), kTestUnitSize);
        unit->Dirty = true;
        file.ReleaseBuffer(unit);
      }
      file.WriteDirtyBuffers(false);
    }
    // Forced, and last, so that the header carries the final unit count.
    file.WriteHeader(true);
  };
}

// A file that is missing or cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<std::uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The stream is flushed and closed on return, and a failure is not
// reported.
inline void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One engine with one session on a scratch folder whose tables use the
// small test files. A forked child makes its own with Fresh().
struct TShop {
  explicit TShop(const std::string& path, bool keepTablesOpen = false) {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, keepTablesOpen);
    // Must be set before the first table is opened or created, as TestFiles and TestWriter cast to
    // the test types.
    folder->TableFiles = MakeTestTableFiles;
  }
  // Opens the same path through another session of the same engine. The new directory needs its
  // own TableFiles; Open, Close and Create still use the first session's folder.
  TDataDirectory& OpenSecondSession(const std::string& path) {
    other = &engine.CreateSession();
    TDataDirectory& second = other->OpenDataDirectory("Shop", path, false, false);
    second.TableFiles = MakeTestTableFiles;
    return second;
  }
  TDataTable& Open(const std::string& name, bool exclusive = false) {
    return folder->OpenTable(name, "", true, false, false, false, false, exclusive);
  }
  void Close(TDataTable& table) { folder->CloseTable(table, false, false, false, false); }
  void Create(const std::string& name, std::uint32_t units = 0, bool blobs = false) {
    // CreateTable hands back the table, which is closed at once, so a test starts from files on
    // disk. For encrypted units, pass a TestWriter to CreateTable directly.
    Close(folder->CreateTable(name, TestWriter(units, blobs), false));
  }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataSession* other = nullptr;
  TDataDirectory* folder = nullptr;
};

}  // namespace tarn::testing
