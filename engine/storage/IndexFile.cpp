/*
 * Keeps a table's index file: a header with the free-page head and the tree roots, a block of
 * index definitions, and numbered pages held as TPage buffers. Open reads the header before the
 * definitions, since the header's count says how many to take, and pages are laid out from the key
 * length and compression found there. Changes to roots and definitions are made in memory and
 * noted in Header.Changed and DescriptorsChanged until WriteHeader or WriteIndexDefs puts them on
 * disk. Slot 0 is the primary index, 1 to 30 are secondary ones and 31 is the text index. Pages
 * are numbered from 1, and 0 means no page.
 */
#include "engine/storage/IndexFile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/CharClasses.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/NumberHelpers.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {
// The two arrays of 32 four-byte page numbers fill their room exactly: 34 + 4 * 32 = 162 and 162 +
// 4 * 32 = 290. More index slots would move the offsets behind them and change the file format.
constexpr std::size_t kFreePageHead = 25;
constexpr std::size_t kNextPageNumber = 29;
constexpr std::size_t kSecondaryCount = 33;
constexpr std::size_t kRoots = 34;
constexpr std::size_t kParamsPages = 162;
constexpr std::size_t kChanged = 290;
}  // namespace

void ReadIndexHeader(const std::uint8_t* Image, TIndexHeader& Header) {
  Header.ChangeCount = ReadI32LE(Image + HeaderChangeCountOffset);
  Header.Version = Image[HeaderVersionOffset];
  std::memcpy(Header.Signature.data(), Image + HeaderSignatureOffset, Header.Signature.size());
  Header.FreePageHead = ReadI32LE(Image + kFreePageHead);
  Header.NextPageNumber = ReadI32LE(Image + kNextPageNumber);
  Header.SecondaryIndexCount = Image[kSecondaryCount];
  for (std::size_t n = 0; n < IndexSlotCount; ++n) {
    Header.Roots[n] = ReadI32LE(Image + kRoots + 4 * n);
    Header.ParamsPages[n] = ReadI32LE(Image + kParamsPages + 4 * n);
  }
  // The stored flag byte is not consulted: a header just read matches the disk, so nothing is
  // waiting to be written.
  Header.Changed = false;
}

void WriteIndexHeader(const TIndexHeader& Header, std::uint8_t* Image) {
  std::memset(Image, 0, IndexHeaderSize);
  WriteI32LE(Image + HeaderChangeCountOffset, Header.ChangeCount);
  Image[HeaderVersionOffset] = Header.Version;
  std::memcpy(Image + HeaderSignatureOffset, Header.Signature.data(), Header.Signature.size());
  WriteI32LE(Image + kFreePageHead, Header.FreePageHead);
  WriteI32LE(Image + kNextPageNumber, Header.NextPageNumber);
  Image[kSecondaryCount] = Header.SecondaryIndexCount;
  for (std::size_t n = 0; n < IndexSlotCount; ++n) {
    WriteI32LE(Image + kRoots + 4 * n, Header.Roots[n]);
    WriteI32LE(Image + kParamsPages + 4 * n, Header.ParamsPages[n]);
  }
  Image[kChanged] = Header.Changed ? 1 : 0;
}

// ---------------------------------------------------------------------------
// TPage

// The page's entries are its contents: the bytes a buffer holds of its own
// would be a second copy of the page that nothing reads.
TPage::TPage(TIndexFile& Owner) : TBuffer(Owner, 0), File(Owner) { PageData.BindDirtyFlag(&Dirty); }

void TPage::Assign(const TBuffer& Other) {
  TBuffer::Assign(Other);
  // A buffer of another type has no page contents to take over, so then just the base part is
  // copied.
  if (const auto* page = dynamic_cast<const TPage*>(&Other)) PageData.Assign(page->PageData);
}

// Kind serves as an index number: 0 to 31 lay the page out with that index's key length,
// uniqueness, key counts and compression. Another value leaves the default key parameters.
void TPage::Clear(std::int32_t Kind) {
  TBuffer::Clear(Kind);
  TPageKeyParams params;
  if (Kind >= 0 && Kind < static_cast<std::int32_t>(IndexSlotCount)) {
    const TIndexDescriptor& index = File.GetIndexDef(static_cast<std::uint8_t>(Kind));
    params = {index.KeyLength, index.Unique, index.NoKeyCounts, index.Compression};
  }
  PageData.Reset(static_cast<std::uint32_t>(File.GetPageSize()), params);
  // PageData is bound to this flag, so it is cleared last, after the reset that may have set it.
  Dirty = false;
}

void TPage::LoadFromFileImage(const std::uint8_t* Image) {
  const std::size_t size = static_cast<std::size_t>(File.GetPageSize());
  bool sound;
  if (TTableCipher* cipher = File.GetCipher()) {
    // The image is const, so decryption works on a copy of the page and the contents are loaded
    // from the plain bytes.
    std::vector<std::uint8_t> plain(Image, Image + size);
    cipher->DecryptBuffer(plain.data(), size);
    sound = PageData.LoadFromFileImage(plain.data());
  } else {
    sound = PageData.LoadFromFileImage(Image);
  }
  if (!sound) File.RaiseBuffersCorrupt();
  Dirty = false;
}

// Lays out the plain page in Image first and encrypts it there afterwards. The whole page is one
// encrypted block, the same unit LoadFromFileImage decrypts.
void TPage::SaveToFileImage(std::uint8_t* Image) const {
  if (!PageData.SaveToFileImage(Image)) File.RaiseBuffersCorrupt();
  if (TTableCipher* cipher = File.GetCipher()) cipher->EncryptBuffer(Image, static_cast<std::size_t>(File.GetPageSize()));
}

// ---------------------------------------------------------------------------
// TIndexFile

TIndexFile::TIndexFile(TDataEngine& Engine_, TTableFileOwner* Table_) : TBufferedFile(Engine_, Table_) {}

// PageSize must be set before the call. Just a repair open may come with an unusable one, which is
// then worked out from the file's length and the header's next page number.
void TIndexFile::Open() {
  const TErrorArgs where = ErrorArgs();
  if (!RepairOpen && !IsValidIndexPageSize(PageSize)) RaiseError(err::HeaderCorrupt, where);
  TBufferedFile::Open();
  Header = TIndexHeader{};
  ClearIndexDefs();
  // A file too short for its header and definitions: a repair makes it
  // anew, verify reports it. Any other open fails to read it.
  if (RepairOpen && GetSize() < IndexFileHeaderSize) RaiseError(err::InvalidFile, where);
  ReadHeader();
  // The table's data file is this engine's: an index file that names
  // another version beside it is damaged, not old, and a repair makes it
  // anew with the definitions it still holds.
  if (RepairOpen && Header.Version != TableFormatVersion) RaiseError(err::InvalidFile, where);
  CheckVersionAndSignature(Engine, Header.Version, Header.Signature.data(), where);
  if (!IsValidIndexPageSize(PageSize)) {
    PageSize = FittingPageSize(GetSize() - IndexFileHeaderSize, Header.NextPageNumber);
    // No size tells the pages apart: a repair makes the file anew.
    if (PageSize == 0) RaiseError(err::InvalidFile, where);
  }
  // A verify or repair takes a header it cannot use as an invalid file:
  // verify reports it, repair makes the file anew with the definitions it
  // still holds.
  const TEngineErrorCode unusable = RepairOpen ? err::InvalidFile : err::HeaderCorrupt;
  // This has to come before ReadIndexDefs and later loops, which use the count as their bound.
  // NextPageNumber is 1 in a file without pages, so a smaller value cannot be right.
  if (Header.SecondaryIndexCount > MaxSecondaryIndexCount || Header.NextPageNumber < 1) {
    RaiseError(unusable, where);
  }
  ReadIndexDefs();
  // Every page is built from its index's key length and compression: a
  // mode the pages do not know would make them unreadable.
  for (std::size_t n = 0; n < IndexSlotCount; ++n) {
    if (Descriptors[n].Compression > kc::Full) RaiseError(unusable, where);
  }
  AfterOpen();
}

void TIndexFile::Close() {
  ClearIndexDefs();
  TBufferedFile::Close();
}

// Fills a fresh header in memory and marks it changed, so that the next WriteHeader stores it. The
// page size is checked before the base class creates the file, so a bad size leaves no new file
// behind.
void TIndexFile::CreateNew() {
  if (!IsValidIndexPageSize(PageSize)) RaiseError(err::IndexLimits, ErrorArgs());
  TBufferedFile::CreateNew();
  Header = TIndexHeader{};
  ClearIndexDefs();
  Header.Version = TableFormatVersion;
  const TDigest digest = CurrentSignatureDigest(Engine);
  std::copy(digest.begin(), digest.end(), Header.Signature.begin());
  Header.NextPageNumber = 1;
  Header.Changed = true;
}

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }

void TIndexFile::RaiseBuffersCorrupt() { RaiseError(err::IndexBuffersCorrupt, ErrorArgs()); }

void TIndexFile::CheckGrowth() {
  if (GetEndOffset() > Engine.LockLayout().MaxTableFileSize) RaiseError(err::TableFull, ErrorArgs());
}

void TIndexFile::AfterGrowth() {
  // The added page took the number NextPageNumber had, so the number moves on: after the first
  // page it goes from 1 to 2.
  ++Header.NextPageNumber;
  Header.Changed = true;
}

std::int32_t TIndexFile::GetMaxBuffers() {
  const TEngineSettings& settings = Engine.Settings();
  return MaxBuffersFor(settings.MaxTableIndexBufferSize, settings.MaxTableIndexBufferCount, GetDataSize());
}

std::uint32_t TIndexFile::GetBufferCount() {
  // Pages run from 1 to NextPageNumber - 1, so a value of 8 means 7 pages. The test keeps 0 or a
  // negative number from turning into a huge unsigned count.
  return Header.NextPageNumber > 0 ? static_cast<std::uint32_t>(Header.NextPageNumber - 1) : 0;
}

void TIndexFile::ReadHeader() {
  std::uint8_t image[IndexHeaderSize];
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Read(image, IndexHeaderSize);
  }
  if (Cipher != nullptr) Cipher->DecryptBuffer(image, IndexHeaderSize);
  ReadIndexHeader(image, Header);
}

// Returns false when nothing was written. Changed definitions alone do not cause a write here
// without Force, which is why WriteIndexDefs passes true.
bool TIndexFile::WriteHeader(bool Force) {
  if (!Force && !Header.Changed) return false;
  // The counter moves and the flag is cleared before the image is built, so the disk receives the
  // new counter, by which RereadHeader notices a write, and a flag byte of 0.
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  Header.Changed = false;
  // Changed definitions go down in the same write as the header that counts
  // them and names their roots: a process killed between the two would
  // leave a header that counts an index without a definition (an index
  // added) or a definition moved off the index it belongs to (one deleted),
  // and the table would not open.
  std::vector<std::uint8_t> image(DescriptorsChanged ? IndexFileHeaderSize : IndexHeaderSize, 0);
  WriteIndexHeader(Header, image.data());
  // Header and definitions are encrypted as two blocks, because ReadHeader and ReadIndexDefs
  // decrypt them separately. PutIndexDefs takes care of its own part.
  if (Cipher != nullptr) Cipher->EncryptBuffer(image.data(), IndexHeaderSize);
  if (DescriptorsChanged) PutIndexDefs(image.data() + IndexHeaderSize);
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Write(image.data(), static_cast<std::int64_t>(image.size()));
  }
  DescriptorsChanged = false;
  if (Table != nullptr) Table->MarkFilesWritten();
  return true;
}

// Moves the counter in memory at once but leaves the write for later. WriteHeader then moves it
// once more.
void TIndexFile::MarkHeaderChanged() {
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  Header.Changed = true;
  if (Table != nullptr) Table->MarkFilesWritten();
}

// Forgets the pages but keeps the definitions, the secondary index count and the signature. With
// the roots at 0 and the next page number at 1, the indexes are still defined but have no trees.
void TIndexFile::ResetToHeader() {
  TBufferedFile::ResetToHeader();
  Header.Version = TableFormatVersion;
  Header.ChangeCount = 0;
  Header.NextPageNumber = 1;
  Header.FreePageHead = 0;
  Header.Roots.fill(0);
  Header.ParamsPages.fill(0);
  Header.Changed = true;
}

// Reads the header again and tells whether the stored counter differs from the one held, the sign
// of a write in between. The old counter is saved first because ReadHeader replaces the whole
// header, including changes not yet written. The definitions are not read again here.
bool TIndexFile::RereadHeader() {
  const std::int32_t counter = Header.ChangeCount;
  ReadHeader();
  if (Header.SecondaryIndexCount > MaxSecondaryIndexCount || Header.NextPageNumber < 1) {
    RaiseError(err::HeaderCorrupt, ErrorArgs());
  }
  return Header.ChangeCount != counter;
}

// ---- Header values ----------------------------------------------------------------

void TIndexFile::SetIndexRoot(std::uint8_t N, std::int32_t Page) {
  // The remainder keeps the slot inside the array: 31 stays 31, 32 becomes 0. Setting the page
  // already held leaves Changed alone and so causes no header write.
  std::int32_t& root = Header.Roots[N % IndexSlotCount];
  if (root == Page) return;
  root = Page;
  Header.Changed = true;
}

void TIndexFile::SetIndexParamsPage(std::uint8_t N, std::int32_t Page) {
  std::int32_t& params = Header.ParamsPages[N % IndexSlotCount];
  if (params == Page) return;
  params = Page;
  Header.Changed = true;
}

// Gives the head of the free pages, or else the number the next added page will get, which is not
// in the file yet. Nothing is reserved: the answer stays the same until SetFreePageNumber or
// AfterGrowth changes the header.
std::int32_t TIndexFile::GetFreePageNumber() const {
  return Header.FreePageHead != 0 ? Header.FreePageHead : Header.NextPageNumber;
}

void TIndexFile::SetFreePageNumber(std::int32_t Page) {
  if (Header.FreePageHead == Page) return;
  Header.FreePageHead = Page;
  Header.Changed = true;
}

void TIndexFile::SetSecondaryIndexCount(std::uint8_t Count) {
  if (Header.SecondaryIndexCount == Count) return;
  // The count is capped because loops over the definitions rely on it: a request for 31 is stored
  // as 30, which keeps slot 31 for the text index.
  Header.SecondaryIndexCount = std::min(Count, MaxSecondaryIndexCount);
  Header.Changed = true;
}

// Accepts 0, since a root, parameter page or free-page head may be unset. CheckPageNumber is for
// places that need a real page and rejects 0.
bool TIndexFile::IsValidPageNumber(std::int32_t Page) const {
  return Page == 0 || (Page >= 1 && Page < Header.NextPageNumber);
}

void TIndexFile::CheckPageNumber(std::int32_t Page) {
  if (Page < 1 || Page >= Header.NextPageNumber) RaiseBuffersCorrupt();
}

void TIndexFile::CheckTreePage(const TPage& Page) {
  if (!Page.Contents().IsBranch() && !Page.Contents().IsLeaf()) RaiseBuffersCorrupt();
}

// ---- Index definitions ----------------------------------------------------------

void TIndexFile::ClearIndexDefs() { Descriptors.fill(TIndexDescriptor{}); }

// The search includes slot 0, whose name is empty, so an empty Name matches the primary index. The
// text index in slot 31 lies beyond the largest count and is not searched.
bool TIndexFile::IndexExists(const std::string& Name) const {
  for (std::size_t n = 0; n <= Header.SecondaryIndexCount && n < IndexSlotCount; ++n) {
    if (CompareShortText(Descriptors[n].Name, Name) == 0) return true;
  }
  return false;
}

namespace {

// Copies what a stored definition takes from a new one.
void CopyDefinition(TIndexDescriptor& Target, const TIndexDescriptor& Source) {
  // The rebuild and remove marks are not taken over. SetIndexDef clears the rebuild mark itself,
  // and AddSecondaryIndex empties the slot beforehand.
  Target.Name = Source.Name.substr(0, MaxIndexNameLength);
  Target.KeyLength = Source.KeyLength;
  Target.Descending = Source.Descending;
  Target.CaseInsensitive = Source.CaseInsensitive;
  Target.Unique = Source.Unique;
  Target.NoKeyCounts = Source.NoKeyCounts;
  Target.Compression = Source.Compression;
  Target.KeyFieldCount = Source.KeyFieldCount;
  Target.KeyFields = Source.KeyFields;
  Target.FieldDescending = Source.FieldDescending;
}

}  // namespace

// Replaces the definition in a slot and sets its root to 0, because a tree built for the old key
// layout cannot serve the new one. The secondary index count is not touched.
void TIndexFile::SetIndexDef(std::uint8_t N, const TIndexDescriptor& Definition) {
  TIndexDescriptor& index = Descriptors[N % IndexSlotCount];
  CopyDefinition(index, Definition);
  index.RebuildMark = 0;
  Header.Roots[N % IndexSlotCount] = 0;
  Header.Changed = true;
  DescriptorsChanged = true;
}

// Changes the name and the field lists but keeps key length, compression and root, so the existing
// tree stays in use. The new fields must therefore give the same keys as before. Just
// DescriptorsChanged is set, so WriteIndexDefs is the call that gets this to disk.
void TIndexFile::UpdateIndexDef(std::uint8_t N, const TIndexDescriptor& Definition) {
  TIndexDescriptor& index = Descriptors[N % IndexSlotCount];
  index.Name = Definition.Name.substr(0, MaxIndexNameLength);
  index.KeyFields = Definition.KeyFields;
  index.FieldDescending = Definition.FieldDescending;
  DescriptorsChanged = true;
}

void TIndexFile::CheckKeyFieldsForBlobs(const TIndexDescriptor& Definition, TDataFile& Data) {
  for (std::size_t k = 0; k < MaxIndexKeyFields && k < Definition.KeyFieldCount; ++k) {
    const TFieldDescriptor* field = Data.GetFieldDefByNumber(Definition.KeyFields[k]);
    // A number without a table field is passed over here. VerifyHeader's walk of the key fields is
    // what judges unknown numbers.
    if (field != nullptr && field->DataType == dt::Blob) {
      TErrorArgs where = ErrorArgs();
      where.Field = field->FieldName;
      where.Index = Definition.Name;
      RaiseError(err::InvalidIndexField, where);
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDescriptor& Definition, TDataFile& Data) {
  const TErrorArgs where = ErrorArgs();
  // The slot is free when its key length is 0 or when it holds the built-in RecordID index, which
  // a defined primary index may replace.
  if (Descriptors[0].KeyLength != 0 && !IsRecordIDPrimaryIndex(Descriptors[0])) {
    RaiseError(err::PrimaryIndexExists, where);
  }
  if (Definition.KeyFieldCount > MaxIndexKeyFields) RaiseError(err::IndexLimits, where);
  CheckKeyFieldsForBlobs(Definition, Data);
  TIndexDescriptor& index = Descriptors[0];
  CopyDefinition(index, Definition);
  // Name and uniqueness are forced whatever the definition says, since VerifyHeader accepts a
  // primary index only if it is unnamed and unique.
  index.Name.clear();
  index.Unique = true;
  Header.Roots[0] = 0;
  Header.ParamsPages[0] = 0;
  Header.Changed = true;
  DescriptorsChanged = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDescriptor& Definition, TDataFile& Data) {
  TErrorArgs where = ErrorArgs();
  if (Header.SecondaryIndexCount >= MaxSecondaryIndexCount || Definition.KeyFieldCount > MaxIndexKeyFields) {
    RaiseError(err::IndexLimits, where);
  }
  if (Definition.Name.empty()) RaiseError(err::IndexNameMissing, where);
  where.Index = Definition.Name;
  if (!IsNameStartChar(Definition.Name[0])) RaiseError(err::InvalidIndexName, where);
  const std::string trimmed = TrimText(Definition.Name);
  // Names are compared without surrounding blanks. The loop starts at 1 because the primary index
  // has no name to clash with.
  for (std::size_t n = 1; n <= Header.SecondaryIndexCount; ++n) {
    if (CompareShortText(TrimText(Descriptors[n].Name), trimmed) == 0) RaiseError(err::IndexExists, where);
  }
  CheckKeyFieldsForBlobs(Definition, Data);
  // The count is raised after the checks, so an error leaves header and definitions as they were.
  // With two secondary indexes present, the new one gets slot 3.
  const std::size_t n = ++Header.SecondaryIndexCount;
  Descriptors[n] = TIndexDescriptor{};
  CopyDefinition(Descriptors[n], Definition);
  Header.Roots[n] = 0;
  Header.ParamsPages[n] = 0;
  Header.Changed = true;
  DescriptorsChanged = true;
}

// With Remove, a secondary index disappears and later ones move down one number. Otherwise an
// index other than the primary keeps its definition and loses its root, while a defined primary
// index gives way to the built-in one on RecordID.
void TIndexFile::DeleteIndex(std::uint8_t N, bool Remove) {
  if (N >= IndexSlotCount) return;
  if (Remove && N >= 1 && N <= MaxSecondaryIndexCount) {
    // Definition, root and parameter page move together, or an index would point at another's
    // tree. Deleting 2 of 3 moves index 3 into slot 2. The last copy is from slot 30 to 29, so the
    // text index in 31 stays in place.
    for (std::size_t n = N; n < MaxSecondaryIndexCount; ++n) {
      Descriptors[n] = Descriptors[n + 1];
      Header.Roots[n] = Header.Roots[n + 1];
      Header.ParamsPages[n] = Header.ParamsPages[n + 1];
    }
    Descriptors[MaxSecondaryIndexCount] = TIndexDescriptor{};
    Header.Roots[MaxSecondaryIndexCount] = 0;
    Header.ParamsPages[MaxSecondaryIndexCount] = 0;
    if (Header.SecondaryIndexCount > 0) --Header.SecondaryIndexCount;
  } else if (N != 0) {
    Header.Roots[N] = 0;
  } else if (!IsRecordIDPrimaryIndex(Descriptors[0])) {
    Descriptors[0] = MakeRecordIDPrimaryIndex();
    Header.Roots[0] = 0;
  }
  Header.Changed = true;
  DescriptorsChanged = true;
}

void TIndexFile::ReadIndexDefs() {
  std::vector<std::uint8_t> buffer(IndexDescriptorsSize);
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(IndexHeaderSize));
    Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
  }
  if (Cipher != nullptr) Cipher->DecryptBuffer(buffer.data(), buffer.size());
  ClearIndexDefs();
  const std::size_t last = std::min<std::size_t>(Header.SecondaryIndexCount, MaxSecondaryIndexCount);
  // Slots past the count keep the empty definition, whatever the file holds there. The text index
  // is read separately, at 768 * 31 = 23808 bytes into the block.
  for (std::size_t n = 0; n <= last; ++n) ReadIndexDescriptor(buffer.data() + IndexDescriptorSize * n, Descriptors[n]);
  ReadIndexDescriptor(buffer.data() + IndexDescriptorSize * TextIndexNumber, Descriptors[TextIndexNumber]);
  DescriptorsChanged = false;
}

// Fills a buffer of IndexDescriptorsSize bytes that the caller has zeroed, since slots between the
// last secondary index and the text index are not written here. The block is encrypted as a whole,
// as ReadIndexDefs decrypts it.
void TIndexFile::PutIndexDefs(std::uint8_t* buffer) const {
  for (std::size_t n = 0; n <= Header.SecondaryIndexCount && n <= MaxSecondaryIndexCount; ++n) {
    WriteIndexDescriptor(Descriptors[n], buffer + IndexDescriptorSize * n);
  }
  WriteIndexDescriptor(Descriptors[TextIndexNumber], buffer + IndexDescriptorSize * TextIndexNumber);
  if (Cipher != nullptr) Cipher->EncryptBuffer(buffer, IndexDescriptorsSize);
}

bool TIndexFile::WriteIndexDefs(bool Force) {
  if (!Force && !DescriptorsChanged) return false;
  // A flush writes changed definitions with the header (WriteHeader).
  if (!Force) return WriteHeader(true);
  // The forced path writes the definitions alone: the header on disk and its change counter stay
  // as they are.
  std::vector<std::uint8_t> buffer(IndexDescriptorsSize, 0);
  PutIndexDefs(buffer.data());
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(IndexHeaderSize));
    Write(buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (Table != nullptr && Table->ForceBufferFlush()) Flush();
  }
  DescriptorsChanged = false;
  return true;
}

// ---- Header check ---------------------------------------------------------------

void TIndexFile::VerifyHeader(TDataFile& Data) {
  const TErrorArgs where = ErrorArgs();
  // The checks after a call to fail rely on RaiseError not returning, for example when a field
  // pointer turned out to be null.
  auto fail = [&] { RaiseError(err::HeaderCorrupt, where); };
  if (!IsValidPageNumber(Header.FreePageHead)) fail();
  const TFieldByNumber findField = [&Data](std::int16_t number) -> const TFieldDescriptor* {
    // A field's position and its number can differ, so the fields are searched one by one for the
    // number.
    for (std::int32_t i = 1; i <= Data.GetFieldCount(); ++i) {
      const TFieldDescriptor* field = Data.GetFieldDef(i);
      if (field->FieldNumber == number) return field;
    }
    return nullptr;
  };
  const std::uint32_t usable = static_cast<std::uint32_t>(GetDataSize());
  // The count is at most 30 here, because Open and RereadHeader refuse a larger one, so the loop
  // stays inside the slots.
  for (std::size_t n = 0; n <= Header.SecondaryIndexCount; ++n) {
    const TIndexDescriptor& index = Descriptors[n];
    if (n >= 1) {
      if (index.Name.empty() || !IsNameStartChar(index.Name[0]) || index.Name.size() > MaxIndexNameLength) fail();
      for (std::size_t m = 1; m <= Header.SecondaryIndexCount; ++m) {
        if (m != n && CompareShortText(TrimText(Descriptors[m].Name), index.Name) == 0) fail();
      }
    } else if (!index.Name.empty() || !index.Unique || index.KeyFields[0] == 0) {
      fail();
    }
    if (index.KeyFieldCount < 1 || index.KeyFieldCount > MaxIndexKeyFields) fail();
    const TIndexKeyCheck keys = CheckIndexKeyFields(index, findField);
    // A key may take at most a third of a page's data size, besides the fixed limit. With 3000
    // usable bytes, the longest key would be 1000.
    if (!keys.Valid || keys.KeyLength < 1 || keys.KeyLength > MaxIndexKeyLength || keys.KeyLength > usable / 3) {
      fail();
    }
    // The stored key length sizes every page of the index and the stored
    // count bounds every walk of its fields: both must be what the fields give.
    if (index.KeyLength != keys.KeyLength + (index.Unique ? 0u : 4u)) fail();
    if (index.KeyFieldCount != keys.FieldCount) fail();
    if (!IsValidPageNumber(Header.Roots[n]) || !IsValidPageNumber(Header.ParamsPages[n])) fail();
  }
  const TIndexDescriptor& text = Descriptors[TextIndexNumber];
  // The text index has fixed properties, the ones MakeTextIndexDescriptor sets. Its field list may
  // be empty, unlike that of the other indexes.
  if (text.KeyFieldCount > MaxIndexKeyFields || CompareShortText(text.Name, TextIndexName) != 0 ||
      text.KeyLength != TextIndexKeyLength || text.Compression != kc::Full || !text.NoKeyCounts) {
    fail();
  }
  bool ended = false;
  for (std::size_t k = 0; k < MaxIndexKeyFields; ++k) {
    const std::int16_t number = text.KeyFields[k];
    if (number == 0) {
      ended = true;
      continue;
    }
    // After the first 0 the rest must be 0 as well: 3, 5, 0, 0 passes up to here, 3, 0, 5 fails.
    if (ended) fail();
    const TFieldDescriptor* field = findField(number);
    // Text can be indexed from string fields and memo BLOBs, whereas the key fields of the other
    // indexes may not be BLOBs at all.
    if (field == nullptr ||
        !(field->DataType == dt::String || (field->DataType == dt::Blob && field->SubType == st::Memo))) {
      fail();
    }
  }
  if (!IsValidPageNumber(Header.Roots[TextIndexNumber]) || !IsValidPageNumber(Header.ParamsPages[TextIndexNumber])) {
    fail();
  }
}

}  // namespace tarn
