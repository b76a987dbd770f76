/*
 * Connects a table to its data, index and blob files in the engine's own formats. The file set
 * owns the three files, prepares each before it opens, and acts as their cipher by passing buffers
 * on to the table's password object. The table's methods fetch that set through one cached cast
 * and forward to the file that holds the value or buffer. Page size, block size and cipher of the
 * index and blob files come from the data file, so the data file has to be ready first. The writer
 * at the end fills a new table's files from a definition, at once or deferred.
 */
#include "engine/storage/DataTableFiles.h"

#include <stdexcept>

#include "engine/storage/BlobReferenceSample.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

// The index and blob files get no cipher, page size or block size here; BeforeOpen supplies those
// once the data file can answer for them.
TStandardTableFiles::TStandardTableFiles(TDataTable& Table_)
    : Table(Table_), Data(Table_.Engine(), &Table_, this), Index(Table_.Engine(), &Table_), Blob(Table_.Engine(), &Table_) {}

// The blob case leaves the switch and shares the final return, so every path yields a file.
// Callers get a reference to a member, which lives as long as this set.
TBufferedFile& TStandardTableFiles::File(TTableFileKind Kind) {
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

// Must run before the file of the given kind is opened. For the index and blob kinds the data file
// must already hold its header values, because their sizes and cipher are copied from it at this
// moment; a later change in the data file does not reach them until this runs again.
void TStandardTableFiles::BeforeOpen(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      Data.SetRepairOpen(Table.IsRepairOpen());
      break;
    case TTableFileKind::Index:
      Index.SetPageSize(Data.GetIndexPageSize());
      Index.SetCipher(Data.GetCipher());
      Index.SetRepairOpen(Table.IsRepairOpen());
      break;
    case TTableFileKind::Blob:
      Blob.SetBlockSize(Data.GetBlobBlockSize());
      Blob.SetCipher(Data.GetCipher());
      Blob.SetRepairOpen(Table.IsRepairOpen());
      // The values the records name tell a repair the block size.
      Blob.SetReferenceSampler([this] { return SampleBlobReferences(Data); });
      break;
  }
}

// The open test comes first, so a closed data file answers false without its field definitions
// being consulted.
bool TStandardTableFiles::HasBlobFields() { return Data.IsOpen && Data.GetBlobFieldCount() > 0; }

// Only the data and index files carry descriptors. The blob kind drops out of the switch to the
// false at the end. The index call passes false here, while the code that creates an index file
// passes true.
bool TStandardTableFiles::WriteDescriptors(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      return Data.WriteFieldDefs();
    case TTableFileKind::Index:
      return Index.WriteIndexDefs(false);
    case TTableFileKind::Blob:
      break;
  }
  return false;
}

// The blob kind matches neither test, so the call does nothing for it.
void TStandardTableFiles::ReadDescriptors(TTableFileKind Kind) {
  if (Kind == TTableFileKind::Data) Data.ReadFieldDefs();
  if (Kind == TTableFileKind::Index) Index.ReadIndexDefs();
}

// The index header is checked against the data file, so the data file's own header has to be
// loaded before the index is verified.
void TStandardTableFiles::VerifyHeader(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      Data.VerifyHeader();
      break;
    case TTableFileKind::Index:
      Index.VerifyHeader(Data);
      break;
    case TTableFileKind::Blob:
      Blob.VerifyHeader();
      break;
  }
}

// Index repair also draws on the data file, so a caller repairing several files needs the data
// file in a usable state before it turns to the index.
THeaderRepairResult TStandardTableFiles::RepairHeader(TTableFileKind Kind, TRepairLog& Log, THeaderRepairMode Mode) {
  switch (Kind) {
    case TTableFileKind::Data:
      return Data.RepairHeader(Log, Mode);
    case TTableFileKind::Index:
      return Index.RepairHeader(Log, Mode, Data);
    case TTableFileKind::Blob:
      break;
  }
  return Blob.RepairHeader(Log, Mode);
}

// Old definitions are cleared first, so none survives into the new file. What remains is the
// minimum set, a record ID primary index and a text index descriptor, and the header goes out
// before the definitions.
void TStandardTableFiles::WriteEmptyIndexFile() {
  Index.ClearIndexDefs();
  Index.SetIndexDef(PrimaryIndexNumber, MakeRecordIDPrimaryIndex());
  Index.SetIndexDef(TextIndexNumber, MakeTextIndexDescriptor());
  Index.WriteHeader(true);
  Index.WriteIndexDefs(true);
}

// The check value goes to the table, which keeps the password object; the set then returns itself
// as the cipher. The two buffer methods below look that object up at each call, so they follow
// whatever password the table currently holds.
TTableCipher& TStandardTableFiles::OpenEncryption(const std::array<std::uint8_t, 16>& CheckValue) {
  Table.OpenEncryption(CheckValue);
  return *this;
}

void TStandardTableFiles::EncryptBuffer(void* Buffer, std::size_t Length) {
  Table.GetPasswordObject().EncryptBuffer(Buffer, Length);
}

void TStandardTableFiles::DecryptBuffer(void* Buffer, std::size_t Length) {
  Table.GetPasswordObject().DecryptBuffer(Buffer, Length);
}

std::unique_ptr<TTableFileSet> MakeStandardTableFiles(TDataTable& Table) {
  return std::make_unique<TStandardTableFiles>(Table);
}

// ---- The shared table's header values and buffers ------------------------------------

TStandardTableFiles& TDataTable::Standard() {
  // For callers that cannot work without the engine's own formats. Another kind of file set raises
  // std::logic_error here instead of passing on a null pointer; code that can do without uses
  // StandardOrNull.
  TStandardTableFiles* files = StandardOrNull();
  if (files == nullptr) throw std::logic_error("the table's files are not in the engine's own formats");
  return *files;
}

TStandardTableFiles* TDataTable::StandardOrNull() {
  // Every record, page and header value comes through here: the cast is
  // made once, as it costs more than the access it guards. The file set
  // stays the same from the table's construction to its destruction.
  if (StandardFiles == nullptr) StandardFiles = dynamic_cast<TStandardTableFiles*>(Files.get());
  // Null when the table has another kind of file set. A failed cast leaves the cached pointer
  // null, so in that case the cast is tried again at each call.
  return StandardFiles;
}

// This and the data file accessors below hold no state of their own: each reads or changes the
// data file object directly. None of them opens the file or checks that it is open.
std::int32_t TDataTable::GetRecordCount() {
  auto& f = Standard().Data;
  return f.GetRecordCount();
}

void TDataTable::SetRecordCount(std::int32_t Count) {
  auto& f = Standard().Data;
  f.SetRecordCount(Count);
}

void TDataTable::IncRecordCount() {
  auto& f = Standard().Data;
  f.IncRecordCount();
}

void TDataTable::DecRecordCount() {
  auto& f = Standard().Data;
  f.DecRecordCount();
}

std::uint16_t TDataTable::GetFieldCount() {
  auto& f = Standard().Data;
  return f.GetFieldCount();
}

std::int16_t TDataTable::GetBlobFieldCount() {
  auto& f = Standard().Data;
  return f.GetBlobFieldCount();
}

std::uint16_t TDataTable::GetRecordSize() {
  auto& f = Standard().Data;
  return f.GetRecordSize();
}

std::int32_t TDataTable::GetBlobBlockSize() {
  auto& f = Standard().Data;
  return f.GetBlobBlockSize();
}

std::int32_t TDataTable::GetIndexPageSize() {
  auto& f = Standard().Data;
  return f.GetIndexPageSize();
}

std::uint32_t TDataTable::GetLocaleID() {
  auto& f = Standard().Data;
  return f.GetLocaleID();
}

std::uint16_t TDataTable::GetUserMajorVersion() {
  auto& f = Standard().Data;
  return f.GetUserMajorVersion();
}

std::uint16_t TDataTable::GetUserMinorVersion() {
  auto& f = Standard().Data;
  return f.GetUserMinorVersion();
}

std::string TDataTable::GetDescription() {
  auto& f = Standard().Data;
  return f.GetDescription();
}

double TDataTable::GetLastUpdated() {
  auto& f = Standard().Data;
  return f.GetLastUpdated();
}

bool TDataTable::IsEncrypted() {
  auto& f = Standard().Data;
  return f.IsEncrypted();
}

std::int32_t TDataTable::GetLastRecordID() {
  auto& f = Standard().Data;
  return f.GetLastRecordID();
}

void TDataTable::SetLastRecordID(std::int32_t Value) {
  auto& f = Standard().Data;
  f.SetLastRecordID(Value);
}

std::int32_t TDataTable::NextRecordID() {
  auto& f = Standard().Data;
  return f.NextRecordID();
}

std::int32_t TDataTable::GetLastAutoIncValue() {
  auto& f = Standard().Data;
  return f.GetLastAutoIncValue();
}

void TDataTable::SetLastAutoIncValue(std::int32_t Value) {
  auto& f = Standard().Data;
  f.SetLastAutoIncValue(Value);
}

std::int32_t TDataTable::NextBlobVersion() {
  auto& f = Standard().Data;
  return f.NextBlobVersion();
}

std::int32_t TDataTable::GetFreeRecordNumber() {
  auto& f = Standard().Data;
  return f.GetFreeRecordNumber();
}

void TDataTable::SetFreeRecordNumber(std::int32_t Number) {
  auto& f = Standard().Data;
  f.SetFreeRecordNumber(Number);
}

// Counts the data file's buffers, whereas GetRecordCount reads the record count the file keeps.
// The two are separate values and must not be used for one another.
std::uint32_t TDataTable::GetPhysicalRecordCount() {
  auto& f = Standard().Data;
  return f.GetBufferCount();
}

std::int32_t TDataTable::GetDataChangeCount() {
  auto& f = Standard().Data;
  return f.GetChangeCount();
}

const TDataHeader& TDataTable::GetDataHeader() {
  auto& f = Standard().Data;
  return f.GetHeader();
}

std::int64_t TDataTable::GetDataFileSize() {
  auto& f = Standard().Data;
  return f.GetSize();
}

TFieldDescriptor* TDataTable::GetFieldDef(std::int32_t I) {
  auto& f = Standard().Data;
  return f.GetFieldDef(I);
}

void TDataTable::UpdateFieldDef(std::int32_t I, const TFieldDescriptor& Source) {
  auto& f = Standard().Data;
  f.UpdateFieldDef(I, Source);
}

TFieldDescriptor* TDataTable::GetFieldDefByNumber(std::int16_t Number) {
  auto& f = Standard().Data;
  return f.GetFieldDefByNumber(Number);
}

TFieldDescriptor* TDataTable::GetFieldDefByName(const std::string& Name) {
  auto& f = Standard().Data;
  return f.GetFieldDefByName(Name);
}

std::int32_t TDataTable::GetFieldIndex(const std::string& Name) {
  auto& f = Standard().Data;
  return f.GetFieldIndex(Name);
}

// From here the accessors work on the index file. N picks an index by number; PrimaryIndexNumber
// and TextIndexNumber are the two numbers this code names.
std::uint8_t TDataTable::GetSecondaryIndexCount() {
  auto& f = Standard().Index;
  return f.GetSecondaryIndexCount();
}

void TDataTable::SetSecondaryIndexCount(std::uint8_t Count) {
  auto& f = Standard().Index;
  f.SetSecondaryIndexCount(Count);
}

bool TDataTable::HasRecordIDPrimaryIndex() {
  auto& f = Standard().Index;
  return f.HasRecordIDPrimaryIndex();
}

const TIndexDescriptor& TDataTable::GetIndexDef(std::uint8_t N) {
  auto& f = Standard().Index;
  return f.GetIndexDef(N);
}

void TDataTable::SetIndexDef(std::uint8_t N, const TIndexDescriptor& Definition) {
  auto& f = Standard().Index;
  f.SetIndexDef(N, Definition);
}

void TDataTable::UpdateIndexDef(std::uint8_t N, const TIndexDescriptor& Definition) {
  auto& f = Standard().Index;
  f.UpdateIndexDef(N, Definition);
}

bool TDataTable::IndexExists(const std::string& Name) {
  auto& f = Standard().Index;
  return f.IndexExists(Name);
}

// Adding an index hands the data file over together with the definition, while SetIndexDef takes
// the definition alone. The table's fields should therefore be set before an index is added.
void TDataTable::AddPrimaryIndex(const TIndexDescriptor& Definition) {
  auto& f = Standard().Index;
  f.AddPrimaryIndex(Definition, Standard().Data);
}

void TDataTable::AddSecondaryIndex(const TIndexDescriptor& Definition) {
  auto& f = Standard().Index;
  f.AddSecondaryIndex(Definition, Standard().Data);
}

void TDataTable::DeleteIndex(std::uint8_t N, bool Remove) {
  auto& f = Standard().Index;
  f.DeleteIndex(N, Remove);
}

std::int32_t TDataTable::GetIndexChangeCount() {
  auto& f = Standard().Index;
  return f.GetChangeCount();
}

std::uint32_t TDataTable::GetIndexPageCount() {
  auto& f = Standard().Index;
  return f.GetBufferCount();
}

const TIndexHeader& TDataTable::GetIndexHeader() {
  auto& f = Standard().Index;
  return f.GetHeader();
}

std::int32_t TDataTable::GetIndexRoot(std::uint8_t N) {
  auto& f = Standard().Index;
  return f.GetIndexRoot(N);
}

void TDataTable::SetIndexRoot(std::uint8_t N, std::int32_t Page) {
  auto& f = Standard().Index;
  f.SetIndexRoot(N, Page);
}

std::int32_t TDataTable::GetIndexParamsPage(std::uint8_t N) {
  auto& f = Standard().Index;
  return f.GetIndexParamsPage(N);
}

void TDataTable::SetIndexParamsPage(std::uint8_t N, std::int32_t Page) {
  auto& f = Standard().Index;
  f.SetIndexParamsPage(N, Page);
}

std::int32_t TDataTable::GetFreePageNumber() {
  auto& f = Standard().Index;
  return f.GetFreePageNumber();
}

void TDataTable::SetFreePageNumber(std::int32_t Page) {
  auto& f = Standard().Index;
  f.SetFreePageNumber(Page);
}

std::int64_t TDataTable::GetIndexFileSize() {
  auto& f = Standard().Index;
  return f.GetSize();
}

// A table without blob fields reports 0 and the blob file is not asked. Standard() still runs
// first, so a table in another format throws rather than reporting 0.
std::int32_t TDataTable::GetBlobChangeCount() {
  auto& f = Standard().Blob;
  return HasBlobFields() ? f.GetChangeCount() : 0;
}

std::int64_t TDataTable::GetBlobFileSize() {
  auto& f = Standard().Blob;
  return HasBlobFields() ? f.GetSize() : 0;
}

std::uint32_t TDataTable::GetBlobBlockCount() {
  auto& f = Standard().Blob;
  return f.GetBufferCount();
}

const TBlobHeader& TDataTable::GetBlobHeader() {
  auto& f = Standard().Blob;
  return f.GetHeader();
}

std::int32_t TDataTable::GetFreeBlockNumber() {
  auto& f = Standard().Blob;
  return f.GetFreeBlockNumber();
}

void TDataTable::SetFreeBlockNumber(std::int32_t Number) {
  auto& f = Standard().Blob;
  f.SetFreeBlockNumber(Number);
}

// Encryption is settled before the properties are stored, because the check value that
// SetupEncryption derives from the password is one of them. The session is given the password as
// well as the table.
void TDataTable::SetTableProperties(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                                    std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                                    std::int32_t IndexPageSize, const std::string& Description, bool Encrypted,
                                    const std::string& PasswordText, std::uint16_t UserMinorVersion) {
  TStandardTableFiles& files = Standard();
  // Stays zero-filled for an unencrypted table; the Encrypted flag passed beside it tells the two
  // cases apart.
  std::array<std::uint8_t, PasswordCheckSize> check{};
  if (Encrypted) {
    Session().AddPassword(PasswordText);
    check = SetupEncryption(PasswordText);
    files.Data.SetCipher(&files);
  }
  // The description is cut to its limit: one that is 3 bytes too long loses its last 3 bytes, and
  // a shorter or empty one is kept whole.
  files.Data.SetTableProperties(LocaleID, UserMajorVersion, LastAutoIncValue, BlobBlockSize, IndexPageSize,
                                Description.substr(0, MaxTableDescriptionLength), check, Encrypted,
                                UserMinorVersion);
}

// Record is assigned whether or not the read succeeded, so callers must look at both the result
// and the pointer. The downcast relies on the data file handing out only TRecord buffers. A record
// obtained here goes back through ReleaseRecordBuffer.
bool TDataTable::GetRecordBuffer(TCacheCursor* Cursor, std::uint32_t RecordNumber, bool ReadAhead,
                                 std::int32_t Direction, TRecord*& Record, bool WithDigest) {
  TBuffer* buffer = nullptr;
  TDataFile& data = Standard().Data;
  const bool got = data.GetBuffer(Cursor, 0, RecordNumber, ReadAhead, Direction, buffer);
  Record = static_cast<TRecord*>(buffer);
  // A record stored without its digest gets it at its first read; the
  // cached record then differs from the file's.
  if (WithDigest && got && Record != nullptr && data.DeferredDigests().Any() &&
      data.DeferredDigests().Complete(RecordNumber, {Record->Bytes(), static_cast<std::size_t>(Record->Size)})) {
    Record->Dirty = true;
  }
  return got;
}

// Reads each record whose digest is still pending and releases it again; the digest itself is
// filled in by GetRecordBuffer as a side effect of the read. A table in another format, or one
// whose data file is closed, is left alone without an error.
void TDataTable::CompleteDeferredDigests() {
  TStandardTableFiles* files = StandardOrNull();
  if (files == nullptr || !IsFileOpen(TTableFileKind::Data)) return;
  TDataFile& data = files->Data;
  // Nothing is done when no digest is pending or when the data file is held in memory.
  if (!data.DeferredDigests().Any() || data.HeldInMemory()) return;
  for (const std::uint32_t number : data.DeferredDigests().PendingNumbers()) {
    TRecord* record = nullptr;
    // A pending number has to lead to a record, so a failed read and a null record are both
    // reported as corrupt buffers.
    if (!GetRecordBuffer(nullptr, number, false, 0, record) || record == nullptr) data.RaiseBuffersCorrupt();
    ReleaseRecordBuffer(record);
  }
}

bool TDataTable::GetBlobBlock(TCacheCursor* Cursor, std::uint32_t BlockNumber, bool ReadAhead, std::int32_t Direction,
                              TBlock*& Block) {
  TBuffer* buffer = nullptr;
  const bool got = Standard().Blob.GetBuffer(Cursor, 0, BlockNumber, ReadAhead, Direction, buffer);
  Block = static_cast<TBlock*>(buffer);
  return got;
}

// Pages are fetched one at a time, with no read-ahead and no direction. The index number goes
// along with the page number, where records and blob blocks pass 0.
bool TDataTable::GetIndexPage(TCacheCursor* Cursor, std::uint8_t IndexNumber, std::uint32_t PageNumber,
                              TPage*& Page) {
  TBuffer* buffer = nullptr;
  const bool got = Standard().Index.GetBuffer(Cursor, IndexNumber, PageNumber, false, 0, buffer);
  Page = static_cast<TPage*>(buffer);
  return got;
}

// A buffer must go back to the file that handed it out, so each Get method above has its own
// release here.
void TDataTable::ReleaseRecordBuffer(TRecord* Record) { Standard().Data.ReleaseBuffer(Record); }
void TDataTable::ReleaseBlobBlock(TBlock* Block) { Standard().Blob.ReleaseBuffer(Block); }
void TDataTable::ReleaseIndexPage(TPage* Page) { Standard().Index.ReleaseBuffer(Page); }

// Builds a record that the caller owns, separate from the buffers GetRecordBuffer hands out. It is
// cleared before it is returned, and it is destroyed through FreeRecordBuffer or its unique_ptr,
// not through ReleaseRecordBuffer.
std::unique_ptr<TRecord> TDataTable::CreateRecordBuffer() {
  auto record = std::make_unique<TRecord>(Standard().Data);
  record->Clear(0);
  return record;
}

std::unique_ptr<TPage> TDataTable::CreateIndexPage(std::uint8_t IndexNumber) {
  auto page = std::make_unique<TPage>(Standard().Index);
  page->Clear(IndexNumber);
  return page;
}

// The caller's pointer is null afterwards, so freeing twice does no harm.
void TDataTable::FreeRecordBuffer(std::unique_ptr<TRecord>& Record) { Record.reset(); }
void TDataTable::FreeIndexPage(std::unique_ptr<TPage>& Page) { Page.reset(); }

bool TDataTable::AllocRecordSlot(TCacheCursor* Cursor, TRecord*& Record) {
  return Standard().Data.AllocRecordSlot(Cursor, Record);
}

void TDataTable::FreeRecordSlot(TRecord& Record) { Standard().Data.FreeRecordSlot(Record); }

bool TDataTable::AllocIndexPage(TCacheCursor* Cursor, std::uint8_t IndexNumber, TPage*& Page) {
  return Standard().Index.AllocPage(Cursor, IndexNumber, Page);
}

void TDataTable::AddPageToFreeList(TPage& Page) { Standard().Index.FreePage(Page); }

// The store joins the blob file and the cursor for this one call. The tarn qualifier is needed:
// inside the class the plain name finds this method and hides the namespace function that does the
// work. FreeBlobChain below needs it for the same reason.
std::int32_t TDataTable::WriteBlobValue(TCacheCursor* Cursor, std::int32_t FirstBlock, std::int32_t Version,
                                        const std::vector<std::uint8_t>& Stored) {
  TBlobFileStore store(Standard().Blob, Cursor);
  return tarn::WriteBlobValue(store, FirstBlock, Version, Stored);
}

void TDataTable::FreeBlobChain(TCacheCursor* Cursor, std::int32_t FirstBlock) {
  TBlobFileStore store(Standard().Blob, Cursor);
  tarn::FreeBlobChain(store, FirstBlock);
}

// The returned function holds its own copies of the definition, password included, and of the
// flag, so it may run after the arguments are gone. It handles one file per call. The data file
// has to come before the index file, because the indexes are added against the data file's fields.
TTableFileWriter MakeTableWriter(const TTableDefinition& Definition, bool Deferred) {
  return [Definition, Deferred](TDataTable& Table, TTableFileKind Kind) {
    // The cast is unchecked, unlike Standard(), so this writer may only be given a table whose
    // file set is a TStandardTableFiles.
    auto& files = static_cast<TStandardTableFiles&>(Table.FileSet());
    switch (Kind) {
      case TTableFileKind::Data: {
        std::array<std::uint8_t, PasswordCheckSize> check{};
        // The cipher is in place before the header and field definitions are written below.
        if (Definition.Encrypted) {
          Table.Session().AddPassword(Definition.Password);
          check = Table.SetupEncryption(Definition.Password);
          files.Data.SetCipher(&files);
        }
        files.Data.SetTableProperties(Definition.LocaleID, Definition.UserMajorVersion, Definition.LastAutoIncValue,
                                      Definition.BlobBlockSize, Definition.IndexPageSize,
                                      Definition.Description.substr(0, MaxTableDescriptionLength), check,
                                      Definition.Encrypted, Definition.UserMinorVersion);
        // Set in both modes: even when writing is deferred, the index step finds the fields in
        // memory.
        files.Data.SetFieldDefs(Definition.Fields);
        if (Deferred) {
          // The descriptors stay marked changed for the flush.
          files.Data.MarkHeaderChanged();
          break;
        }
        files.Data.WriteHeader(true);
        files.Data.WriteFieldDefs();
        break;
      }
      case TTableFileKind::Index:
        // The first definition in the list is the primary index. With none given, records are
        // ordered by a record ID index instead, so a primary index exists either way.
        if (Definition.Indexes.empty()) {
          files.Index.SetIndexDef(PrimaryIndexNumber, MakeRecordIDPrimaryIndex());
        } else {
          files.Index.AddPrimaryIndex(Definition.Indexes.front(), files.Data);
        }
        // Starts at 1 because entry 0 has been used as the primary. With three definitions,
        // entries 1 and 2 become secondary indexes; with one or none the loop does not run.
        for (std::size_t i = 1; i < Definition.Indexes.size(); ++i) {
          files.Index.AddSecondaryIndex(Definition.Indexes[i], files.Data);
        }
        // The text index number gets a descriptor even when the definition has no text index.
        files.Index.SetIndexDef(TextIndexNumber,
                                Definition.HasTextIndex ? Definition.TextIndex : MakeTextIndexDescriptor());
        if (Deferred) {
          // The header's write carries the changed definitions.
          files.Index.MarkHeaderChanged();
          break;
        }
        files.Index.WriteHeader(true);
        files.Index.WriteIndexDefs(true);
        break;
      // The blob file has a header but no descriptors, so one write or one mark is enough.
      case TTableFileKind::Blob:
        if (Deferred) {
          files.Blob.MarkHeaderChanged();
          break;
        }
        files.Blob.WriteHeader(true);
        break;
    }
  };
}

}  // namespace tarn
