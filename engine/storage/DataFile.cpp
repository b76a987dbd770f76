/*
 * Keeps a table's data file, which holds a header, an array of field descriptors and then the
 * records. Header and Descriptors are the working copies: setters change them in memory and mark
 * them, and WriteHeader and WriteFieldDefs bring them to disk. Open has to read the header first,
 * because the field count, the record size and the need for a cipher come from it. Records and
 * descriptors pass through the cipher when there is one, while the header stays plain. File bytes
 * can be served by the engine's shared block cache under BlockKey, so writes and truncation must
 * keep that cache true. With RepairOpen set, damaged header values are tolerated and replaced in
 * memory.
 */
#include "engine/storage/DataFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/CharClasses.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/NumberHelpers.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataFileLayout.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptorImage.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

// ---------------------------------------------------------------------------
// TRecord

TRecord::TRecord(TDataFile& Owner) : TBuffer(Owner), File(Owner) {}

// Deciphers the copy in Data, so the caller's image stays as it was read. The buffer then equals
// the file and is no longer dirty.
void TRecord::LoadFromFileImage(const std::uint8_t* FileImage) {
  std::memcpy(Data.data(), FileImage, static_cast<std::size_t>(Size));
  if (TTableCipher* cipher = File.GetCipher()) cipher->DecryptBuffer(Data.data(), static_cast<std::size_t>(Size));
  Dirty = false;
}

// Enciphers the copy in FileImage, never Data itself, so the record stays readable in memory.
// Dirty is left for the caller to settle.
void TRecord::SaveToFileImage(std::uint8_t* FileImage) const {
  std::memcpy(FileImage, Data.data(), static_cast<std::size_t>(Size));
  if (TTableCipher* cipher = File.GetCipher()) cipher->EncryptBuffer(FileImage, static_cast<std::size_t>(Size));
}

// Builds the shortest start of the record that marks it deleted on disk and returns its length, so
// the caller need not write the whole record. Without a cipher that is 1 byte; with one it is up
// to kMaxUnusedPrefix bytes, because the state byte cannot be enciphered alone. Data keeps its old
// state.
std::size_t TRecord::SaveUnusedPrefix(std::uint8_t* FileImage) const {
  TTableCipher* cipher = File.GetCipher();
  // A cipher block is enciphered on its own from the start of a record, so
  // the first one stands for the state byte.
  const std::size_t length = std::min<std::size_t>(cipher != nullptr ? kMaxUnusedPrefix : 1, static_cast<std::size_t>(Size));
  std::memcpy(FileImage, Data.data(), length);
  FileImage[RecordStateOffset] = RecordStateDeleted;
  if (cipher != nullptr) cipher->EncryptBuffer(FileImage, length);
  return length;
}

void TRecord::SetRecordState(std::uint8_t State) {
  Image().SetRecordState(State);
  Dirty = true;
}

void TRecord::SetNextFreeRecord(std::int32_t Number) {
  Image().SetLink(Number);
  Dirty = true;
}

// Uses the same link as SetNextFreeRecord, so a record holds either its own number or the next
// free one. Unlike the other setters it does not mark the buffer dirty.
void TRecord::SetRecordNumber(std::int32_t Number) { Image().SetLink(Number); }

void TRecord::SetRecordID(std::int32_t Value) {
  Image().SetRecordID(Value);
  Dirty = true;
}

void TRecord::SetRecordHash(const std::array<std::uint8_t, RecordHashSize>& Hash) {
  Image().SetRecordHash(Hash);
  Dirty = true;
}

// ---------------------------------------------------------------------------
// TDataFile

TDataFile::TDataFile(TDataEngine& Engine_, TTableFileOwner* Table_, TTableEncryption* Encryption_)
    : TBufferedFile(Engine_, Table_),
      RecordIDField(MakeRecordIDField()),
      RecordHashField(MakeRecordHashField()),
      Encryption(Encryption_) {}

// The base's read of the file, for the block cache.
class TDataFile::TFileBlockSource : public TBlockSource {
 public:
  explicit TFileBlockSource(TDataFile& File) : File(File) {}
  // The qualified call reaches the base's read directly; the override would lead back into the
  // cache. Short reads are allowed here because TDataFile::ReadUnitBytes decides afterwards
  // whether one is an error.
  std::int64_t ReadBlockBytes(std::int64_t Offset, std::uint8_t* Buffer, std::int64_t Count) override {
    return File.TBufferedFile::ReadUnitBytes(Offset, Buffer, Count, true);
  }
  std::int64_t KnownFileBytes() override { return File.GetEndOffset(); }

 private:
  TDataFile& File;
};

TDataFile::~TDataFile() { DropFileBlocks(); }

// A fresh key for each open or creation keeps pages cached during an earlier open from answering
// for a file that may have changed since.
void TDataFile::NewBlockKey() {
  DropFileBlocks();
  BlockKey = Engine.DataBlocks().NewFileKey();
}

void TDataFile::DropFileBlocks() {
  // Key 0 means that this file has no pages. The key itself stays valid after the drop, so
  // Truncate can go on caching under it.
  if (BlockKey != 0) Engine.DataBlocks().Drop(BlockKey);
}

std::int64_t TDataFile::ReadUnitBytes(std::int64_t Offset, std::uint8_t* Buffer, std::int64_t Count,
                                      bool AllowShort) {
  if (!UsesBlockCache()) return TBufferedFile::ReadUnitBytes(Offset, Buffer, Count, AllowShort);
  // The file's section before the cache's lock, as a write takes them.
  TFileSectionGuard guard(*this);
  // Bytes held in memory are read from there; writes still reach the cache
  // below, so pages it took while the file was on disk stay true.
  if (HeldInMemory()) return TBufferedFile::ReadUnitBytes(Offset, Buffer, Count, AllowShort);
  TFileBlockSource source(*this);
  const std::int64_t got =
      Engine.DataBlocks().Read(BlockKey, source, Offset, Buffer, Count, Engine.Settings().DataBlockCacheSize);
  // The cache may return fewer bytes than asked for at the end of the file: with 1,000 bytes left,
  // a read of 4,096 gets 1,000, which is an error only for a caller that needs them all.
  if (got < Count && !AllowShort) RaiseFileError(err::ReadError);
  return got;
}

// Writes the file first and the cached pages second, under one hold of the file's section, so the
// cache does not show bytes that failed to reach the file.
void TDataFile::Write(const void* Buffer, std::int64_t Count) {
  if (!UsesBlockCache()) {
    TBufferedFile::Write(Buffer, Count);
    return;
  }
  TFileSectionGuard guard(*this);
  // Seeking by 0 only asks for the position. It must be taken before the write, which moves it.
  const std::int64_t offset = Seek(kSeekCurrent, 0);
  try {
    TBufferedFile::Write(Buffer, Count);
  } catch (...) {
    // Part of it may have reached the file.
    Engine.DataBlocks().Forget(BlockKey, offset, Count);
    throw;
  }
  NoteWritten(offset, static_cast<const std::uint8_t*>(Buffer), Count);
}

void TDataFile::NoteWritten(std::int64_t Offset, const std::uint8_t* Bytes, std::int64_t Count) {
  if (UsesBlockCache()) Engine.DataBlocks().Written(BlockKey, Offset, Bytes, Count);
}

void TDataFile::Truncate() {
  DropFileBlocks();
  TBufferedFile::Truncate();
}

void TDataFile::Open() {
  TBufferedFile::Open();
  // The key is renewed before the header is read, so that read cannot meet pages of an earlier
  // open.
  NewBlockKey();
  Deferred.Clear();
  Header = TDataHeader{};
  Descriptors.clear();
  // Cleared before ReadHeader, which would otherwise put values adopted for an earlier open into
  // this header.
  DamagedFieldCount.reset();
  AdoptedFieldCount.reset();
  DamagedVersion.reset();
  const TErrorArgs where = ErrorArgs();
  // A verify or repair refuses a file too short for its header and
  // descriptors as none of this engine's; any other open fails to read it.
  if (RepairOpen && GetSize() < static_cast<std::int64_t>(DataHeaderSize)) RaiseError(err::InvalidFile, where);
  ReadHeader();
  if (RepairOpen) {
    CheckRepairableHeader();
    // The solver reads descriptors and records, deciphered.
    OpenEncryption();
    AdoptFieldCountOfFile();
  } else {
    CheckVersionAndSignature(Engine, Header.Version, Header.Signature.data(), where);
  }
  // Tested after a repair has adopted its count and before the descriptors are read, since the
  // count sets how many bytes ReadFieldDefs allocates and reads.
  if (Header.FieldCount > MaxTableFieldCount) RaiseError(err::HeaderCorrupt, where);
  if (RepairOpen && GetSize() < static_cast<std::int64_t>(DataHeaderSize + FieldDescriptorSize * Header.FieldCount)) {
    RaiseError(err::InvalidFile, where);
  }
  if (RepairOpen) {
    CheckRepairableDataHeaderBounds(Header, where);
  } else {
    // The bounds are checked before the cipher is opened, so a header out of bounds is reported as
    // such and not as a password error.
    CheckDataHeaderBounds(Header, where);
    OpenEncryption();
  }
  // Needs the cipher already open, because the descriptors of an encrypted table are enciphered.
  ReadFieldDefs();
  AfterOpen();
}

void TDataFile::CheckRepairableHeader() {
  const auto refuse = [this](TEngineErrorCode code, const char* field) {
    TErrorArgs where = ErrorArgs();
    where.Table = FileName;
    where.Field = field;
    RaiseError(code, where);
  };
  // The signature is tested first, as only a matching one allows a low version to be taken for
  // damage. A higher version is refused, while a lower one is replaced in memory and remembered in
  // DamagedVersion so that ReadHeader can replace it again.
  if (!IsEngineSignature(Engine, Header.Signature.data())) refuse(err::InvalidFile, "signature");
  if (Header.Version > TableFormatVersion) refuse(err::InvalidFile, "version");
  if (Header.Version < TableFormatVersion) {
    // No older header holds this engine's signature at its place.
    DamagedVersion = Header.Version;
    Header.Version = TableFormatVersion;
  }
  // A damaged locale cannot be told from one this machine lacks: the keys
  // of such a table cannot be compared, so nothing is mended.
  if (Header.LocaleID != 0 && !IsLocaleInstalled(Header.LocaleID)) refuse(err::LocaleNotAvailable, "locale identifier");
}

// Leaves Cipher unset for a plain table. For an encrypted one Cipher points at the object
// Encryption hands out, which this class does not own. During a repair the error also names the
// file and the flag, since the flag itself may be the damage.
void TDataFile::OpenEncryption() {
  if (!Header.Encrypted) return;
  TErrorArgs where = ErrorArgs();
  if (RepairOpen) {
    where.Table = FileName;
    where.Field = "encrypted flag";
  }
  if (Encryption == nullptr) RaiseError(err::PasswordRequired, where);
  try {
    Cipher = &Encryption->OpenEncryption(Header.PasswordCheck);
  } catch (const ETarnEngineError& error) {
    // A flag set on a table that has no password cannot be told from an
    // encrypted table whose password is not given.
    if (!RepairOpen || error.ErrorCode != err::PasswordRequired) throw;
    RaiseError(err::PasswordRequired, where);
  }
}

// Gives SolveDataFileLayout its view of the file: the size, the descriptors and the first 16 bytes
// of a slot, the last two already deciphered. A slot offset must be the start of a record, because
// that is where enciphering begins.
class TDataFile::TLayoutImage : public TDataFileImage {
 public:
  explicit TLayoutImage(TDataFile& File) : File(File) {}
  std::int64_t GetSize() override { return File.TEngineFile::GetSize(); }
  std::vector<std::uint8_t> ReadDescriptorBytes(std::size_t count) override {
    return File.ReadDescriptorImages(count);
  }
  std::array<std::uint8_t, 16> ReadSlotStart(std::int64_t offset) override {
    std::array<std::uint8_t, 16> bytes{};
    {
      // Held across seek and read, since both use the file's one position; deciphering the local
      // copy does not need it.
      TFileSectionGuard guard(File);
      File.Seek(kSeekStart, offset);
      File.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    if (TTableCipher* cipher = File.GetCipher()) cipher->DecryptBuffer(bytes.data(), bytes.size());
    return bytes;
  }

 private:
  TDataFile& File;
};

// Replaces a field count that does not fit the file, in memory only. If the header says 12 and the
// solver finds 10, DamagedFieldCount becomes 12, and AdoptedFieldCount and the header's count
// become 10. Both are kept because ReadHeader will meet the 12 again. Header.Changed is not set
// here.
void TDataFile::AdoptFieldCountOfFile() {
  TLayoutImage image(*this);
  const TDataFileLayout layout = SolveDataFileLayout(Header, image);
  if (layout.FieldCount == Header.FieldCount) return;
  DamagedFieldCount = Header.FieldCount;
  AdoptedFieldCount = layout.FieldCount;
  Header.FieldCount = *AdoptedFieldCount;
}

void TDataFile::Close() {
  Deferred.Clear();
  FreeFieldDefs();
  TBufferedFile::Close();
  // Dropped after the base has closed, so no page noted during the close is left behind. Key 0
  // then makes the destructor's drop do nothing.
  DropFileBlocks();
  BlockKey = 0;
}

void TDataFile::CreateNew() {
  TBufferedFile::CreateNew();
  NewBlockKey();
  Header = TDataHeader{};
  Descriptors.clear();
  Header.Version = TableFormatVersion;
  const TDigest digest = CurrentSignatureDigest(Engine);
  std::copy(digest.begin(), digest.end(), Header.Signature.begin());
  // Record numbers start at 1, so a next number of 1 means an empty table. The fields and the
  // record size come later, from SetFieldDefs.
  Header.NextRecordNumber = 1;
  Header.Changed = true;
}

std::unique_ptr<TBuffer> TDataFile::NewBuffer() {
  // A table opened for its header repair may hold any record size until
  // the repair ran: a record smaller than its system area, or not whole
  // 8-byte blocks, is never made.
  if (Header.RecordSize < 32 || Header.RecordSize % 8 != 0) RaiseError(err::HeaderCorrupt, ErrorArgs());
  return std::make_unique<TRecord>(*this);
}

void TDataFile::RaiseBuffersCorrupt() { RaiseError(err::DataBuffersCorrupt, ErrorArgs()); }

// To be called before a record is appended. With a record region of 200,000,000, a file of
// 199,999,999 records may take one more and a file of 200,000,000 raises TableFull. Both possible
// region sizes also keep the next number far inside a 32-bit integer.
void TDataFile::CheckGrowth() {
  const TLockLayout& layout = Engine.LockLayout();
  const std::int64_t physical = static_cast<std::int64_t>(Header.NextRecordNumber) - 1;
  if (physical >= layout.RecordRegionSize || GetEndOffset() > layout.MaxTableFileSize) {
    RaiseError(err::TableFull, ErrorArgs());
  }
}

// Counts the new slot in memory only. Until WriteHeader runs, the header on disk does not include
// it, and VerifyHeader would treat the slot as lying past the end.
void TDataFile::AfterGrowth() {
  ++Header.NextRecordNumber;
  Header.Changed = true;
}

std::int32_t TDataFile::GetMaxBuffers() {
  const TEngineSettings& settings = Engine.Settings();
  // Without a record size there is nothing to set against the size limit, so the count limit
  // stands alone.
  if (Header.RecordSize == 0) return settings.MaxTableDataBufferCount;
  return MaxBuffersFor(settings.MaxTableDataBufferSize, settings.MaxTableDataBufferCount, Header.RecordSize);
}

// Half the cache, so that one read-ahead does not push out everything else, and at least 1: a
// limit of 1 would otherwise give 0.
std::int32_t TDataFile::GetReadAheadSize() { return std::max(1, CacheLimit() / 2); }

// This is also the offset of the first record, so it moves with the field count.
std::int64_t TDataFile::GetHeaderSize() {
  return static_cast<std::int64_t>(DataHeaderSize) + static_cast<std::int64_t>(FieldDescriptorSize) * Header.FieldCount;
}

std::uint32_t TDataFile::GetBufferCount() {
  // A next number of 11 means 10 records. A damaged 0 or negative number gives 0 instead of
  // wrapping to a huge unsigned count.
  return Header.NextRecordNumber > 0 ? static_cast<std::uint32_t>(Header.NextRecordNumber - 1) : 0;
}

std::int32_t TDataFile::GetReadAheadCount(TCacheCursor* Cursor, std::int32_t Direction) {
  return Cursor != nullptr ? Cursor->GetReadAheadCount(ReadAheadSize, Direction) : 1;
}

void TDataFile::ReadHeader() {
  std::uint8_t image[DataHeaderSize];
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Read(image, DataHeaderSize);
  }
  ReadDataHeader(image, Header);
  // A count the repair open took from the file stands until the repair
  // writes it: the header read again still holds the damaged one. So does
  // this engine's version in place of a damaged version byte.
  if (AdoptedFieldCount && DamagedFieldCount && Header.FieldCount == *DamagedFieldCount) {
    Header.FieldCount = *AdoptedFieldCount;
  }
  if (DamagedVersion && Header.Version == *DamagedVersion) Header.Version = TableFormatVersion;
}

// Returns whether it wrote. The change counter moves with each write, because RereadHeader in
// another process looks at the counter alone to learn that the header is new. Force writes, and so
// moves the counter, even when nothing else changed.
bool TDataFile::WriteHeader(bool Force) {
  if (!Force && !Header.Changed) return false;
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  Header.LastUpdated = GetCurrentDateTime() - LastUpdatedBias;
  Header.Changed = false;
  std::uint8_t image[DataHeaderSize];
  // The image is written without enciphering, since Open must read the encrypted flag and the
  // password check before it has a cipher.
  WriteDataHeader(Header, image);
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Write(image, DataHeaderSize);
  }
  if (Table != nullptr) Table->MarkFilesWritten();
  return true;
}

// Moves the counter in memory now, and WriteHeader moves it again; that does no harm, as
// RereadHeader tests only for a difference. The header should be written before RereadHeader is
// next called, or the counters differ and the copy on disk replaces the pending changes.
void TDataFile::MarkHeaderChanged() {
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  Header.Changed = true;
  if (Table != nullptr) Table->MarkFilesWritten();
}

// Brings only the moved counter to disk, so that others see a change without a full header write.
// Header.Changed is left alone, so a pending header write still takes place.
void TDataFile::WriteChangeCounter() {
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  std::uint8_t image[4];
  WriteI32LE(image, Header.ChangeCount);
  // A write of any table file may come first, with this file placed for it.
  TFileSectionGuard guard(*this);
  const std::int64_t position = Seek(kSeekCurrent, 0);
  Seek(kSeekStart, 0);
  Write(image, sizeof image);
  Seek(kSeekStart, position);
}

// Empties the table but keeps its structure: fields, record size, locale and the other properties
// stay. With no free record and a next number of 1, GetFreeRecordNumber answers 1 again.
// BlobVersion is not reset here and goes on from its last value.
void TDataFile::ResetToHeader() {
  TBufferedFile::ResetToHeader();
  Deferred.Clear();
  Header.ChangeCount = 0;
  Header.FreeRecordHead = 0;
  Header.NextRecordNumber = 1;
  Header.LastRecordID = 0;
  Header.LastAutoIncValue = 0;
  Header.RecordCount = 0;
  Header.Changed = true;
}

bool TDataFile::RereadHeader() {
  // Every write of the header moves its change counter: while the counter
  // on disk is the one in memory, so is the rest of the header, and only
  // the counter is read.
  std::uint8_t image[4];
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(HeaderChangeCountOffset));
    Read(image, sizeof image);
  }
  // Saved now because ReadHeader overwrites Header, and the result compares the old counter with
  // the new one.
  const std::int32_t counter = Header.ChangeCount;
  if (ReadI32LE(image) == counter) return false;
  // Replaces the whole header in memory, so changes not yet written are lost here. The descriptors
  // are not read again.
  ReadHeader();
  CheckDataHeaderBounds(Header, ErrorArgs());
  return Header.ChangeCount != counter;
}

// ---- Header values -------------------------------------------------------------

std::int32_t TDataFile::GetFreeRecordNumber() const {
  // Offers a deleted slot before the file grows: a free head of 7 gives 7, while a head of 0 with
  // a next number of 11 gives 11, the slot of an append. Nothing is reserved; the caller has to
  // move the free head or, after an append, call AfterGrowth.
  return Header.FreeRecordHead != 0 ? static_cast<std::int32_t>(Header.FreeRecordHead) : Header.NextRecordNumber;
}

void TDataFile::CheckRecordNumber(std::int32_t Number) {
  // Deleted slots pass this test too; it only asks whether the slot exists.
  if (Number < 1 || Number >= Header.NextRecordNumber) RaiseBuffersCorrupt();
}

void TDataFile::SetFreeRecordNumber(std::int32_t Number) {
  // An equal value leaves Header.Changed as it was, which can spare a header write and the rereads
  // it causes in other processes.
  if (Header.FreeRecordHead == static_cast<std::uint32_t>(Number)) return;
  Header.FreeRecordHead = static_cast<std::uint32_t>(Number);
  Header.Changed = true;
}

void TDataFile::SetRecordCount(std::int32_t Count) {
  if (Header.RecordCount == Count) return;
  Header.RecordCount = Count;
  Header.Changed = true;
}

// A verified header holds no more records than the file has slots; an
// unverified one (for repair, which recounts) may hold any value, so the
// steps stop at the ends of the integer range.
void TDataFile::IncRecordCount() {
  if (Header.RecordCount < std::numeric_limits<std::int32_t>::max()) ++Header.RecordCount;
  Header.Changed = true;
}

void TDataFile::DecRecordCount() {
  if (Header.RecordCount > std::numeric_limits<std::int32_t>::min()) --Header.RecordCount;
  Header.Changed = true;
}

void TDataFile::SetLastRecordID(std::int32_t Value) {
  if (Header.LastRecordID == Value) return;
  Header.LastRecordID = Value;
  Header.Changed = true;
}

std::int32_t TDataFile::NextRecordID() {
  Header.LastRecordID = NextSequenceNumber(Header.LastRecordID);
  Header.Changed = true;
  return Header.LastRecordID;
}

void TDataFile::SetLastAutoIncValue(std::int32_t Value) {
  if (Header.LastAutoIncValue == Value) return;
  Header.LastAutoIncValue = Value;
  Header.Changed = true;
}

std::int32_t TDataFile::NextBlobVersion() {
  Header.BlobVersion = NextSequenceNumber(Header.BlobVersion);
  Header.Changed = true;
  return Header.BlobVersion;
}

// Replaces all these properties together and marks the header without comparing. Setting Encrypted
// here does not open or change Cipher.
void TDataFile::SetTableProperties(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                                   std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                                   std::int32_t IndexPageSize, const std::string& Description,
                                   const std::array<std::uint8_t, PasswordCheckSize>& PasswordCheck, bool Encrypted,
                                   std::uint16_t UserMinorVersion) {
  Header.LocaleID = LocaleID;
  Header.UserMajorVersion = UserMajorVersion;
  Header.LastAutoIncValue = LastAutoIncValue;
  Header.BlobBlockSize = BlobBlockSize;
  Header.IndexPageSize = IndexPageSize;
  Header.Description = Description.substr(0, MaxTableDescriptionLength);
  Header.PasswordCheck = PasswordCheck;
  Header.Encrypted = Encrypted;
  Header.UserMinorVersion = UserMinorVersion;
  Header.Changed = true;
}

// ---- Field descriptors ---------------------------------------------------------

void TDataFile::SetFieldDefs(const std::vector<TFieldDescriptor>& Fields) {
  const TErrorArgs where = ErrorArgs();
  if (Fields.size() > MaxTableFieldCount) RaiseError(err::FieldLimits, where);
  // Checks both limits before anything changes.
  const std::uint32_t recordSize = ComputeRecordSize(Fields, where);
  Descriptors = Fields;
  Header.FieldCount = static_cast<std::uint16_t>(Fields.size());
  Header.BlobFieldCount = static_cast<std::int16_t>(
      std::count_if(Fields.begin(), Fields.end(), [](const TFieldDescriptor& f) { return f.DataType == dt::Blob; }));
  Header.RecordSize = static_cast<std::uint16_t>(recordSize);
  // The header and the descriptors are written by separate calls, so each needs its own mark.
  // Records already in the file are not converted to the new layout.
  Header.Changed = true;
  DescriptorsChanged = true;
}

// Takes the count as a parameter because the layout solver may ask for another number than the
// header gives. All images are deciphered as one run, matching WriteFieldDefs, which enciphers
// them as one.
std::vector<std::uint8_t> TDataFile::ReadDescriptorImages(std::size_t count) {
  const std::size_t length = FieldDescriptorSize * count;
  std::vector<std::uint8_t> buffer(length);
  if (length == 0) return buffer;
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(DataHeaderSize));
    Read(buffer.data(), static_cast<std::int64_t>(length));
  }
  if (TTableCipher* cipher = GetCipher(); cipher != nullptr) cipher->DecryptBuffer(buffer.data(), length);
  return buffer;
}

void TDataFile::ReadFieldDefs() {
  const std::vector<std::uint8_t> buffer = ReadDescriptorImages(Header.FieldCount);
  Descriptors.assign(Header.FieldCount, TFieldDescriptor{});
  for (std::size_t i = 0; i < Header.FieldCount; ++i) {
    ReadFieldDescriptor(buffer.data() + FieldDescriptorSize * i, Descriptors[i]);
  }
  DescriptorsChanged = false;
}

bool TDataFile::WriteFieldDefs() {
  if (!DescriptorsChanged) return false;
  const std::size_t length = FieldDescriptorSize * Descriptors.size();
  std::vector<std::uint8_t> buffer(length);
  for (std::size_t i = 0; i < Descriptors.size(); ++i) {
    WriteFieldDescriptor(Descriptors[i], buffer.data() + FieldDescriptorSize * i);
  }
  // Only the buffer is enciphered; Descriptors stay plain for further use.
  if (TTableCipher* cipher = GetCipher(); cipher != nullptr && length > 0) cipher->EncryptBuffer(buffer.data(), length);
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(DataHeaderSize));
    Write(buffer.data(), static_cast<std::int64_t>(length));
    if (Table != nullptr && Table->ForceBufferFlush()) Flush();
  }
  DescriptorsChanged = false;
  return true;
}

TFieldDescriptor* TDataFile::GetFieldDef(std::int32_t I) {
  if (I == RecordIDFieldNumber) return &RecordIDField;
  if (I == RecordHashFieldNumber) return &RecordHashField;
  if (I < 1 || I > static_cast<std::int32_t>(Descriptors.size())) return nullptr;
  return &Descriptors[static_cast<std::size_t>(I - 1)];
}

// Finds a field by its stored number and leaves its current place in Position. With two fields
// numbered 1 and 3, number 3 lies past the list's end as a place, so the search below finds it
// second and sets Position to 2.
TFieldDescriptor* TDataFile::GetFieldDefByNumber(std::int16_t Number) {
  if (Number == RecordIDFieldNumber) return &RecordIDField;
  if (Number == RecordHashFieldNumber) return &RecordHashField;
  // Fields are numbered by their place unless a restructure renumbered
  // them: that place is looked at first (a header under repair may number
  // two fields alike, and the first of them answers).
  if (!RepairOpen && Number >= 1 && static_cast<std::size_t>(Number) <= Descriptors.size()) {
    TFieldDescriptor& placed = Descriptors[static_cast<std::size_t>(Number) - 1];
    if (placed.FieldNumber == Number) {
      placed.Position = Number;
      return &placed;
    }
  }
  for (std::size_t i = 0; i < Descriptors.size(); ++i) {
    if (Descriptors[i].FieldNumber == Number) {
      Descriptors[i].Position = static_cast<std::int32_t>(i + 1);
      return &Descriptors[i];
    }
  }
  return nullptr;
}

TFieldDescriptor* TDataFile::GetFieldDefByName(const std::string& Name) {
  const std::int32_t index = GetFieldIndex(Name);
  if (index == 0) return nullptr;
  TFieldDescriptor* field = GetFieldDef(index);
  if (index > 0) field->Position = index;
  return field;
}

// Returns the place counted from 1, or 0 when no field has the name. The built-in names are
// compared first, so they win over a table field of the same name.
std::int32_t TDataFile::GetFieldIndex(const std::string& Name) const {
  if (CompareShortText(Name, RecordIDField.FieldName) == 0) return RecordIDFieldNumber;
  if (CompareShortText(Name, RecordHashField.FieldName) == 0) return RecordHashFieldNumber;
  for (std::size_t i = 0; i < Descriptors.size(); ++i) {
    if (CompareShortText(Descriptors[i].FieldName, Name) == 0) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

// Copies only what can change without moving bytes in the records: data type, size, scale and
// offset stay. Texts are cut to the lengths a descriptor can hold. Built-in fields and places
// outside the list are ignored.
void TDataFile::UpdateFieldDef(std::int32_t I, const TFieldDescriptor& Source) {
  TFieldDescriptor* field = I >= 1 ? GetFieldDef(I) : nullptr;
  if (field == nullptr) return;
  field->FieldNumber = Source.FieldNumber;
  field->FieldName = Source.FieldName.substr(0, MaxFieldNameLength);
  field->SubType = Source.SubType;
  field->Description = Source.Description.substr(0, MaxFieldDescriptionLength);
  field->Required = Source.Required;
  field->MinValue = Source.MinValue.substr(0, MaxFieldValueTextLength);
  field->MaxValue = Source.MaxValue.substr(0, MaxFieldValueTextLength);
  field->DefaultValue = Source.DefaultValue.substr(0, MaxFieldValueTextLength);
  DescriptorsChanged = true;
}

// ---- Header check -----------------------------------------------------------------

void TDataFile::VerifyHeader() {
  const TErrorArgs where = ErrorArgs();
  if (Header.LocaleID != 0 && !IsLocaleInstalled(Header.LocaleID)) RaiseError(err::LocaleNotAvailable, where);
  // The offset the next field must have. Each field takes its physical size plus one byte, so a
  // field of 4 bytes puts the next one 5 further on. 64 bits keep damaged sizes from wrapping the
  // sum.
  std::uint64_t running = RecordFieldsOffset;
  for (std::size_t i = 0; i < Descriptors.size(); ++i) {
    TFieldDescriptor& field = Descriptors[i];
    // Size and scale are worked out anew from the field's type, because the offset check below
    // must not rest on stale values.
    SetFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    bool sound = !field.FieldName.empty() && IsNameStartChar(field.FieldName[0]) &&
                 field.FieldName.size() <= MaxFieldNameLength && field.DataType != dt::Unknown;
    for (std::size_t j = 0; sound && j < Descriptors.size(); ++j) {
      if (j == i) continue;
      // The other name is trimmed, so "Code" beside "Code " counts as a duplicate once the outer
      // loop reaches "Code".
      if (CompareShortText(TrimText(Descriptors[j].FieldName), field.FieldName) == 0) sound = false;
      if (Descriptors[j].FieldNumber == field.FieldNumber) sound = false;
    }
    if (field.DataType == dt::String || field.DataType == dt::Bytes || field.DataType == dt::VarBytes) {
      if (field.Size > (field.SubType == st::WideString ? 256 : 512)) sound = false;
    } else if (field.Size != 0) {
      sound = false;
    }
    if (!IsValidDefaultValue(field.DefaultValue, field.DataType) || !IsValidDefaultValue(field.MinValue, field.DataType) ||
        !IsValidDefaultValue(field.MaxValue, field.DataType)) {
      sound = false;
    }
    if (field.DataType != dt::BCD && field.Scale != 0) sound = false;
    if (field.Offset != running) sound = false;
    if (field.FieldNumber != static_cast<std::int32_t>(i + 1)) sound = false;
    if (!sound) RaiseError(err::HeaderCorrupt, where);
    running += static_cast<std::uint64_t>(field.PhysicalSize) + 1;
  }
  // The record size is the sum rounded up to whole 8-byte blocks: 61 gives 64, and 64 stays 64.
  if (Header.RecordSize != ((running + 7) & ~std::uint64_t{7})) RaiseError(err::HeaderCorrupt, where);
  const std::int64_t headerArea = GetHeaderSize();
  const std::int64_t size = TEngineFile::GetSize();
  // Only whole slots count: with a header area of 1,000 bytes, a size of 1,690 and records of 64
  // bytes, 690 / 64 gives 10 slots and the last 50 bytes are left out.
  const std::int64_t slots = size > headerArea ? (size - headerArea) / Header.RecordSize : 0;
  // The header's count is the truth: whole or partial slots past it (an
  // append cut short before its header) are no records, and the next
  // append writes over them. Fewer slots than it counts are damage.
  const std::int64_t counted = static_cast<std::int64_t>(Header.NextRecordNumber) - 1;
  if (counted < 0 || counted > slots) RaiseError(err::HeaderCorrupt, where);
  // The head is unsigned, so a damaged value becomes a large positive number here and is refused.
  // 0, meaning no free record, passes.
  if (static_cast<std::int64_t>(Header.FreeRecordHead) > counted) RaiseError(err::HeaderCorrupt, where);
  if (Header.RecordCount < 0 || Header.RecordCount > counted) RaiseError(err::HeaderCorrupt, where);
}

// ---- Locks ------------------------------------------------------------------------

std::optional<TDataFileLocks> TDataFile::Locks() {
  // The lock view is built anew for each call and refers to the open file, so it must not be kept
  // beyond a close. On a closed file there is none, and the lock methods below answer false
  // instead of raising.
  if (!IsOpen || File == nullptr) return std::nullopt;
  return TDataFileLocks(*File, Engine.LockLayout());
}

bool TDataFile::LockRecord(std::int32_t RecordNumber) {
  auto locks = Locks();
  // False can mean a closed file as well as a lock that was not granted; no retry is added at this
  // level.
  return locks && locks->LockRecord(RecordNumber);
}

bool TDataFile::UnlockRecord(std::int32_t RecordNumber) {
  auto locks = Locks();
  return locks && locks->UnlockRecord(RecordNumber);
}

bool TDataFile::UnlockRecordRun(std::int32_t First, std::int32_t Last) {
  auto locks = Locks();
  return locks && locks->UnlockRecordRun(First, Last);
}

bool TDataFile::LockRecordRegion() {
  auto locks = Locks();
  return locks && locks->LockRecordRegion();
}

bool TDataFile::UnlockRecordRegion() {
  auto locks = Locks();
  return locks && locks->UnlockRecordRegion();
}

bool TDataFile::LockSemaphore(std::int32_t Semaphore) {
  auto locks = Locks();
  return locks && locks->LockSemaphore(Semaphore);
}

bool TDataFile::UnlockSemaphore(std::int32_t Semaphore) {
  auto locks = Locks();
  return locks && locks->UnlockSemaphore(Semaphore);
}

}  // namespace tarn
