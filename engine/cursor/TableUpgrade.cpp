/*
 * Converts a table of an older file format into the current one by reading its old files and
 * writing a complete copy, which takes the table's place as the last step. Run drives the steps in
 * a fixed order: FOld describes what is read and FNew what is written, and later steps rely on the
 * field layout, block counts and highest identities that earlier ones leave in members. BLOB
 * values are carried over while the records are converted, and the headers that hold totals are
 * written once those totals are known. A failure before the swap leaves the old table under its
 * name.
 */
#include "engine/cursor/TableUpgrade.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTime.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/Digest.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/NumberText.h"
#include "engine/base/PathNames.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/LegacyConstraintText.h"
#include "engine/cursor/SiblingFileVersions.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/BlobBlock.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataLocale.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/EngineFile.h"
#include "engine/storage/EngineHooks.h"
#include "engine/storage/FieldDescriptorImage.h"
#include "engine/storage/IndexDescriptor.h"
#include "engine/storage/IndexFile.h"
#include "engine/storage/IndexPage.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableFileFormat.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

// The header, the key length limit and the spacing of copied parameters pages count with this
// size. CopyTextParamsPages writes whole pages of LegacyIndexPageSize bytes at this spacing, so an
// old page size above it would make each page overlap the next.
constexpr std::int32_t kNewIndexPageSize = 4096;
// Parameters pages: the page type and the link to the next page.
constexpr std::size_t kPageType = 0;
constexpr std::size_t kPagePrior = 3;
constexpr std::size_t kPageNext = 7;
constexpr std::uint8_t kParamsPageType = 4;
// Block header: prior and next block, used bytes, version stamp, value size.
constexpr std::size_t kBlockPrior = 0;
constexpr std::size_t kBlockNext = 4;
constexpr std::size_t kBlockUsed = 8;
constexpr std::size_t kBlockVersion = 10;
constexpr std::size_t kBlockValueSize = 14;
// Older BLOB header: the free chain head and the next block.
constexpr std::size_t kOldBlobNext = 13;
// A BLOB field: null flag, first block, version stamp.
constexpr std::size_t kBlobReference = 1;
constexpr std::size_t kBlobStamp = 5;
constexpr std::uint8_t kDeletedState = 1;

const std::string kLatest = "latest table version ";

std::string CurrentVersionText() { return TEngineHooks::GetTableVersionText(TableFormatVersion); }

// Rounds first and clamps afterwards, so that rounding cannot carry the size past the maximum. An
// old size of 500 becomes (500 + 7) / 8 * 8 = 504, which stands if it lies between the two limits.
std::int32_t NewBlockSize(std::int32_t oldSize) {
  const std::int32_t size = RoundUpToMultipleOf8(oldSize);
  if (size < MinBlobBlockSize) return MinBlobBlockSize;
  return size > MaxBlobBlockSize ? MaxBlobBlockSize : size;
}

// Positioned transfers on an engine file, under its section.
std::int64_t ReadAt(TEngineFile& file, std::int64_t offset, void* buffer, std::int64_t count) {
  TFileSectionGuard guard(file);
  file.Seek(0, offset);
  // The count read is handed back unchecked; the callers compare it with the size they asked for
  // and take a difference as damage.
  return file.Read(buffer, count, true);
}

void WriteAt(TEngineFile& file, std::int64_t offset, const void* buffer, std::int64_t count) {
  TFileSectionGuard guard(file);
  file.Seek(0, offset);
  file.Write(buffer, count);
}

// Closes a file at the end of a scope; the first failure of the work is
// the one reported.
void CloseQuietly(TEngineFile& file) noexcept {
  try {
    file.Close();
  } catch (...) {
  }
}

}  // namespace

// The files of one upgrade: the old ones read, the new ones written as a
// table under the name the swap claims. Until the swap is made, the swap
// removes the copy when the files go, after they are closed.
struct TTableUpgrade::TFiles {
  explicit TFiles(TDataDirectory& directory)
      : Directory(directory),
        OldData(directory.Engine),
        OldIndex(directory.Engine),
        OldBlob(directory.Engine),
        NewData(directory.Engine),
        NewIndex(directory.Engine),
        NewBlob(directory.Engine) {}
  ~TFiles() {
    for (TEngineFile* file : {&OldData, &OldIndex, &OldBlob, &NewData, &NewIndex, &NewBlob}) CloseQuietly(*file);
  }
  TFiles(const TFiles&) = delete;
  TFiles& operator=(const TFiles&) = delete;

  // The name of one of the copy's files, by the table file extension.
  std::string CopyFileName(const std::string& extension) const {
    // CopyName stays empty until ConvertFieldDefinitions takes it from the swap, so the other
    // files of the copy can be named only after that step.
    const std::string& dataExtension = Directory.Engine.Settings().TableDataExtension;
    return Directory.ResolveFileName(Directory.Path + ReplaceOrAppendFileExt(CopyName, dataExtension, extension), true);
  }

  TDataDirectory& Directory;
  // Declared before the files, so it is destroyed after them, when the destructor's body has
  // closed them. It stays empty until ConvertFieldDefinitions has accepted the fields, so a table
  // that needs no upgrade, or is refused early, never begins a swap.
  std::optional<TTableSwap> Swap;
  TEngineFile OldData, OldIndex, OldBlob;
  TEngineFile NewData, NewIndex, NewBlob;
  std::string CopyName;
};

// Several values are only provisional here: ReadOldHeader replaces the version,
// ConvertFieldDefinitions the record and BLOB block sizes, and ConvertRecords the record count.
// The password check is not set here but by FindPassword.
TDataHeader MakeHeaderFromLegacy(const TLegacyDataHeader& legacy, const TDataEngine& engine) {
  TDataHeader header;
  header.ChangeCount = legacy.ChangeCount;
  header.Version = legacy.Version;
  header.Signature = CurrentSignatureDigest(engine);
  // Records keep their slot numbers in the new file, deleted ones included, so the head of the
  // free chain and the next record number hold unchanged.
  header.FreeRecordHead = legacy.FreeRecordHead;
  header.NextRecordNumber = legacy.NextRecordNumber;
  // The auto-increment value is the starting point for the last RecordID; ConvertRecords raises it
  // when a live record holds a higher one.
  header.LastRecordID = legacy.LastAutoIncValue;
  header.LastAutoIncValue = legacy.LastAutoIncValue;
  header.RecordCount = 0;
  header.RecordSize = legacy.RecordSize;
  header.FieldCount = legacy.FieldCount;
  header.BlobFieldCount = legacy.BlobFieldCount;
  header.BlobBlockSize = legacy.BlobBlockSize;
  header.BlobVersion = legacy.BlobVersion;
  header.IndexPageSize = kNewIndexPageSize;
  header.LastUpdated = legacy.LastUpdated;
  header.Description = legacy.Description;
  header.Encrypted = legacy.Encrypted;
  header.LocaleID = MakeLocaleId(legacy.LanguageID, legacy.SortID);
  header.UserMajorVersion = legacy.UserMajorVersion;
  header.UserMinorVersion = legacy.UserMinorVersion;
  return header;
}

TTableUpgrade::TTableUpgrade(TDataCursor& cursor, TDataDirectory& directory)
    : FCursor(cursor),
      FDirectory(directory),
      FEngine(directory.Engine),
      FWhere(cursor.ErrorArgs()),
      FName(cursor.GetDisplayName()),
      FFiles(std::make_unique<TFiles>(directory)) {}

// Defined here, where TFiles is a complete type, as deleting FFiles requires.
TTableUpgrade::~TTableUpgrade() = default;

void TTableUpgrade::RaiseInvalid() const { RaiseError(err::InvalidFile, FWhere); }

std::string TTableUpgrade::VersionLine() const {
  return FName + " upgraded to " + kLatest + CurrentVersionText();
}

std::string TTableUpgrade::TimeText() {
  const TFormatSettings& settings = GetFormatSettings();
  return FormatDateTimeText(settings.ShortDateFormat + " " + settings.LongTimeFormat, GetCurrentDateTime(), settings);
}

// Without a password the bytes stay as they are. For an encrypted table FPassword must therefore
// be set before the first write, or that part of the copy would be written plain.
void TTableUpgrade::Encipher(std::uint8_t* bytes, std::size_t count) const {
  if (FPassword != nullptr) FPassword->EncryptBuffer(bytes, count);
}

// Depends on FOld, not on FPassword, so it works only once the old header has been read. The split
// into calls matters: a range must start where the old format started scrambling, as the BLOB
// blocks with their two separate parts show.
void TTableUpgrade::Unscramble(std::uint8_t* bytes, std::size_t count) const {
  if (FOld.Encrypted) LegacyScramble({bytes, count}, LegacyDataKey);
}

// Answers false when the table is already at the current version or a higher one, and then nothing
// is converted; damage and other failures raise. completeCopy is called without a test, so it must
// hold a function.
bool TTableUpgrade::Run(const std::function<void(const std::string& copyName)>& completeCopy) {
  // A swap a killed upgrade left is finished or undone before the table's
  // version is looked at.
  FinishInterruptedSwapOf(FDirectory, FCursor.GetTableName());
  if (!ReadOldHeader()) return false;
  FCursor.ReportLog("Upgrade of table " + FName + " to version " + CurrentVersionText() + " started at " +
                    TimeText());
  if (FOld.Encrypted) FindPassword();
  ConvertFieldDefinitions();
  ConvertRecords();
  // Comes after the field definitions because the key fields of each index are checked against the
  // new descriptors in FFields.
  ConvertIndexFile();
  if (FNew.BlobFieldCount > 0) {
    FCursor.ReportLog("BLOB header of " + VersionLine());
    // The blocks were already written one value at a time by ConvertRecords, so this step only
    // reports. The BLOB header had to wait until now because it takes its next block number from
    // the final FNewBlockCount.
    TProgressReporter progress = FCursor.NewStepReporter("Upgrading BLOB blocks for " + FName, 1);
    progress.Finish();
    FCursor.ReportLog(std::to_string(FNewBlockCount) + " BLOB blocks of " + VersionLine());
    WriteNewBlobHeader();
  }
  WriteFinalDataHeader();
  CloseFiles();
  // The copy is whole, flushed and closed at this point but does not bear the table's name yet. An
  // exception from the callback therefore skips the swap and leaves the old table in place.
  completeCopy(FFiles->CopyName);
  SwapFiles();
  return true;
}

// Opens the old data file and decides by its version byte whether there is anything to convert.
// When it answers true, FOld, FNew, FOldHeaderArea and FPhysicalCount are set for the later steps,
// and the data file stays open for them.
bool TTableUpgrade::ReadOldHeader() {
  const TEngineSettings& settings = FEngine.Settings();
  TEngineFile& data = FFiles->OldData;
  data.FileName = FDirectory.ResolveFileName(
      FDirectory.Path + ReplaceOrAppendFileExt(FCursor.GetTableName(), settings.TableDataExtension,
                                               settings.TableDataExtension),
      false);
  data.InMemory = FDirectory.IsInMemory();
  data.Exclusive = true;
  data.Open();
  std::array<std::uint8_t, LegacyDataHeaderSize> image{};
  if (ReadAt(data, 0, image.data(), image.size()) != static_cast<std::int64_t>(image.size())) RaiseInvalid();
  const std::uint8_t version = image[legacy::Version];
  if (version == TableFormatVersion) {
    FCursor.ReportLog(FName + " is already at the highest table version of " + CurrentVersionText() +
                      ", upgrade aborted");
    // A file of the table at another version beside it was damaged, not
    // left old: the caller hears that nothing was converted.
    std::array<std::uint8_t, TableFileHeaderSize> header{};
    if (ReadAt(data, 0, header.data(), header.size()) != static_cast<std::int64_t>(header.size())) RaiseInvalid();
    for (const std::string& file : SiblingFilesOfAnotherVersion(FDirectory, FCursor.GetTableName(), header)) {
      FCursor.ReportLog("File " + file + " of " + FName + " is not at table version " + CurrentVersionText() +
                        " and was not upgraded, repair the table to mend it");
    }
    return false;
  }
  if (version > TableFormatVersion) {
    FCursor.ReportLog(FName + " is already at a higher table version then the current engine version" +
                      ", upgrade aborted");
    return false;
  }
  FOld = ReadLegacyDataHeader(image, FWhere);
  FNew = MakeHeaderFromLegacy(FOld, FEngine);
  FNew.Version = TableFormatVersion;
  // Records start directly after the header and the field descriptors, whose size depends on the
  // old version, so the area is computed from the old format's own sizes.
  FOldHeaderArea = static_cast<std::int64_t>(LegacyDataHeaderSize) +
                   static_cast<std::int64_t>(FOld.FieldCount) * LegacyFieldDescriptorSize(FOld.Version);
  // Slots are numbered from 1 and the header holds the next unused number: a next number of 11
  // means 10 slots, deleted ones included.
  FPhysicalCount = FOld.NextRecordNumber - 1;
  // The records the header counts must all be in the file.
  if (data.GetSize() < FOldHeaderArea + static_cast<std::int64_t>(FPhysicalCount) * FOld.RecordSize) RaiseInvalid();
  // A head of 0, the empty chain, passes. The links behind the head can be checked only after the
  // records are read, which CheckDeletedChain does.
  if (FOld.FreeRecordHead > static_cast<std::uint32_t>(FPhysicalCount)) RaiseInvalid();
  return true;
}

// Asks the session until it knows a password that matches the old header's; an answer that adds
// some other password only leads to the next question, and a refusal raises. This comes before any
// file of the copy is made, so giving up leaves nothing to remove.
void TTableUpgrade::FindPassword() {
  TDataSession& session = FDirectory.Session;
  while (!session.PasswordExists(FOld.Password)) {
    if (!session.DoPassword()) RaiseError(err::PasswordRequired, FWhere);
  }
  FPassword = session.FindPassword(FOld.Password);
  if (FPassword == nullptr) RaiseError(err::PasswordRequired, FWhere);
  // The check value goes into FNew now, so that both writes of the data header carry it.
  FNew.PasswordCheck = FPassword->MakeCheckValue();
}

namespace {

// A name the current format reserves for its system fields.
bool IsReservedFieldName(const std::string& name) {
  const auto same = [&name](const char* reserved) {
    const std::string word(reserved);
    // With equal lengths required and case ignored, recordid is reserved while RecordID2 is not.
    if (name.size() != word.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (AnsiUpperChar(name[i]) != AnsiUpperChar(word[i])) return false;
    }
    return true;
  };
  return same("RecordID") || same("RecordHash");
}

}  // namespace

// Builds FFields, which pairs each old field with its new descriptor and offset, and from it the
// new record size. The new data file is made only after the field count, the record size and the
// descriptors have been accepted. Record, BLOB and index conversion all depend on what is set
// here.
void TTableUpgrade::ConvertFieldDefinitions() {
  const std::size_t oldSize = LegacyFieldDescriptorSize(FOld.Version);
  std::vector<std::uint8_t> area(static_cast<std::size_t>(FOld.FieldCount) * oldSize);
  if (ReadAt(FFiles->OldData, LegacyDataHeaderSize, area.data(), static_cast<std::int64_t>(area.size())) !=
      static_cast<std::int64_t>(area.size())) {
    RaiseInvalid();
  }
  // Version 3 scrambled only as many bytes as the low 16 bits of the
  // area's length counted.
  if (FOld.Encrypted) Unscramble(area.data(), FOld.Version == 3 ? (area.size() & 0xFFFF) : area.size());

  // The constraint texts of versions 0-4 are in the table locale's forms.
  if (FOld.Version <= 4) TDataLocales::GetLocaleSettings(FNew.LocaleID, FLocaleSettings);
  TProgressReporter progress = FCursor.NewStepReporter("Upgrading field definitions for " + FName, FOld.FieldCount);
  std::uint32_t offset = RecordFieldsOffset;
  std::int16_t blobFields = 0;
  for (std::int32_t i = 1; i <= FOld.FieldCount; ++i) {
    TField field;
    field.Old = ReadLegacyFieldDescriptor({area.data() + (i - 1) * oldSize, oldSize}, FOld.Version, i,
                                          FOld.RecordSize, FWhere);
    const TLegacyField& old = field.Old;
    TFieldDescriptor& desc = field.New;
    desc.FieldNumber = old.FieldNumber;
    desc.FieldName = old.FieldName;
    desc.Description = old.Description;
    desc.DataType = old.DataType;
    desc.SubType = old.SubType;
    desc.Size = old.Size;
    desc.Scale = old.Scale;
    desc.Required = old.Required;
    // The offset is running in 32 bits and is narrowed here; the check of the record size after
    // the loop raises before the descriptors of an oversized record are written.
    desc.Offset = static_cast<std::uint16_t>(offset);
    desc.CharCase = static_cast<TFieldCharCase>(old.CharCase);
    desc.MinValue = old.MinValue;
    desc.MaxValue = old.MaxValue;
    desc.DefaultValue = old.DefaultValue;
    if (desc.DataType == dt::Blob) {
      ++blobFields;
      // Memo and graphic are the BLOB subtypes carried over; another one becomes a plain BLOB, and
      // its content is still copied byte for byte.
      if (desc.SubType != st::Memo && desc.SubType != st::Graphic) desc.SubType = st::None;
    }
    if (FOld.Version <= 4) {
      desc.MinValue = ConvertLegacyConstraintText(desc.MinValue, desc.DataType, FLocaleSettings);
      desc.MaxValue = ConvertLegacyConstraintText(desc.MaxValue, desc.DataType, FLocaleSettings);
      desc.DefaultValue = ConvertLegacyConstraintText(desc.DefaultValue, desc.DataType, FLocaleSettings);
    }
    if (IsReservedFieldName(old.FieldName)) {
      // The prefix is added before the cut, so a name already at full length loses its last
      // character instead of exceeding the limit.
      desc.FieldName = ("_" + old.FieldName).substr(0, MaxFieldNameLength);
      FCursor.ReportLog("Field name '" + old.FieldName + "' is a reserved field name and has been changed to '" +
                        desc.FieldName + "'");
    }
    // The physical size must be set before the offset moves on, because it decides where the next
    // field starts.
    SetFieldPhysicalSize(desc);
    SetFieldPhysicalScale(desc);
    // The extra byte is the null flag in front of each value: a field of physical size 4 takes 5
    // bytes, so the next one starts 5 bytes further on.
    offset += desc.PhysicalSize + 1u;
    FFields.push_back(std::move(field));
    progress.Advance(i);
  }
  progress.Finish();
  // The header's BLOB field count sizes the BLOB work: it must agree with
  // the fields.
  if (blobFields != FOld.BlobFieldCount) RaiseInvalid();
  // Records are padded to a multiple of 8: fields ending at offset 61 give (61 + 7) / 8 * 8 = 64.
  // The sum is still 32 bits wide, so it can be compared with the maximum before it is narrowed.
  const std::uint32_t recordSize = (offset + 7) / 8 * 8;
  if (recordSize > MaxRecordSize) RaiseError(err::MaxRecordSize, FWhere);
  FNew.RecordSize = static_cast<std::uint16_t>(recordSize);
  FNew.BlobBlockSize = NewBlockSize(FOld.BlobBlockSize);
  // Up to version 3 a BLOB field has no stamp of its own and ConvertBlobField derives one from its
  // position. The highest it can derive is fields times slots, so 2 BLOB fields and 10 slots set
  // the counter to 20, capped at the largest 32-bit value.
  if (FOld.Version <= 3) {
    const std::int64_t stamps = static_cast<std::int64_t>(FOld.BlobFieldCount) * FPhysicalCount;
    FNew.BlobVersion = static_cast<std::int32_t>(std::min<std::int64_t>(stamps, INT32_MAX));
  }

  // The new data file: its header is written again once the records are
  // counted.
  TEngineFile& data = FFiles->NewData;
  FFiles->Swap.emplace(FDirectory, FCursor.GetTableName());
  FFiles->CopyName = FFiles->Swap->CopyName();
  data.FileName = FFiles->CopyFileName(FEngine.Settings().TableDataExtension);
  data.InMemory = FDirectory.IsInMemory();
  data.CreateNew();
  std::vector<std::uint8_t> image(DataHeaderSize + FFields.size() * FieldDescriptorSize, 0);
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    WriteFieldDescriptor(FFields[i].New, image.data() + DataHeaderSize + i * FieldDescriptorSize);
  }
  // Only the descriptors are enciphered, and the header is put in front of them afterwards.
  // WriteFinalDataHeader can then replace the header bytes alone without touching the descriptors.
  Encipher(image.data() + DataHeaderSize, image.size() - DataHeaderSize);
  WriteDataHeader(FNew, image.data());
  WriteAt(data, 0, image.data(), static_cast<std::int64_t>(image.size()));
  FCursor.ReportLog("Field definitions of " + VersionLine());
}

// Finds how many blocks the old BLOB file holds, which bounds each later block reference, and
// creates the new BLOB file. It must run before the first record is converted.
void TTableUpgrade::ReadOldBlobHeader() {
  const TEngineSettings& settings = FEngine.Settings();
  TEngineFile& blob = FFiles->OldBlob;
  blob.FileName = FDirectory.ResolveFileName(
      FDirectory.Path + ReplaceOrAppendFileExt(FCursor.GetTableName(), settings.TableDataExtension,
                                               settings.TableBlobExtension),
      false);
  blob.InMemory = FDirectory.IsInMemory();
  blob.Exclusive = true;
  blob.Open();
  std::array<std::uint8_t, LegacyBlobHeaderSize> header{};
  if (ReadAt(blob, 0, header.data(), header.size()) != static_cast<std::int64_t>(header.size())) RaiseInvalid();
  Unscramble(header.data(), header.size());
  const std::int32_t next = ReadI32LE(header.data() + kOldBlobNext);
  // Versions 0-4 give the end of the blocks as a byte offset.
  std::int64_t count = 0;
  // With a block size of 512, an end that lies 1536 bytes past the header means 3 blocks in these
  // versions; later versions store the next block number instead, where 4 means the same 3 blocks.
  // An offset that does not fall on a block boundary is damage.
  if (FOld.Version <= 4) {
    const std::int64_t bytes = static_cast<std::int64_t>(next) - static_cast<std::int64_t>(LegacyBlobHeaderSize);
    if (bytes < 0 || bytes % FOld.BlobBlockSize != 0) RaiseInvalid();
    count = bytes / FOld.BlobBlockSize;
  } else {
    if (next < 1) RaiseInvalid();
    count = next - 1;
  }
  // The file must hold as many blocks as its header claims, so that a reference accepted by
  // OldBlockNumber lies within the file.
  if (blob.GetSize() < static_cast<std::int64_t>(LegacyBlobHeaderSize) + count * FOld.BlobBlockSize) RaiseInvalid();
  FOldBlockCount = static_cast<std::int32_t>(count);

  TEngineFile& target = FFiles->NewBlob;
  target.FileName = FFiles->CopyFileName(settings.TableBlobExtension);
  target.InMemory = FDirectory.IsInMemory();
  // The file starts without a header. WriteNewBlob places its blocks past BlobHeaderSize, and
  // WriteNewBlobHeader fills the space before them once the blocks are counted.
  target.CreateNew();
}

// Turns a stored reference into a block number counted from 1, with 0 for no block. Up to version
// 4 the reference is a byte offset: with 512-byte blocks, 1024 bytes past the header is block 1024
// / 512 + 1 = 3. A number beyond the counted blocks raises.
std::int32_t TTableUpgrade::OldBlockNumber(std::int32_t reference) const {
  std::int64_t number = reference;
  if (FOld.Version <= 4) {
    if (reference <= 0) return 0;
    const std::int64_t bytes = static_cast<std::int64_t>(reference) - static_cast<std::int64_t>(LegacyBlobHeaderSize);
    if (bytes < 0 || bytes % FOld.BlobBlockSize != 0) RaiseInvalid();
    number = bytes / FOld.BlobBlockSize + 1;
  }
  if (number < 0 || number > FOldBlockCount) RaiseInvalid();
  return static_cast<std::int32_t>(number);
}

// Follows the chain from the first block until the size that block states has been gathered. The
// size is -1 until the first block is read, which makes the loop run at least once; a stated size
// of 0 ends it there with an empty value.
std::vector<std::uint8_t> TTableUpgrade::ReadOldBlob(std::int32_t firstBlock) {
  std::vector<std::uint8_t> value;
  if (firstBlock == 0) return value;
  const std::size_t blockSize = static_cast<std::size_t>(FOld.BlobBlockSize);
  const std::size_t usable = blockSize - LegacyBlockHeaderSize;
  std::vector<std::uint8_t> block(blockSize);
  std::unordered_set<std::int32_t> seen;
  std::int64_t size = -1;
  std::int32_t number = firstBlock;
  while (size < 0 || static_cast<std::int64_t>(value.size()) < size) {
    // A chain that ends early, loops, or leaves the file is damage.
    if (number == 0 || !seen.insert(number).second) RaiseInvalid();
    const std::int64_t at = static_cast<std::int64_t>(LegacyBlobHeaderSize) + (number - 1) * static_cast<std::int64_t>(blockSize);
    if (ReadAt(FFiles->OldBlob, at, block.data(), static_cast<std::int64_t>(blockSize)) !=
        static_cast<std::int64_t>(blockSize)) {
      RaiseInvalid();
    }
    // The block header and the data were scrambled each from the start.
    Unscramble(block.data(), LegacyBlockHeaderSize);
    Unscramble(block.data() + LegacyBlockHeaderSize, usable);
    const std::size_t used = ReadU16LE(block.data() + kBlockUsed);
    if (used > usable) RaiseInvalid();
    if (size < 0) {
      size = ReadI32LE(block.data() + kBlockValueSize);
      // The stated size may not exceed what all blocks of the file could hold together. The check
      // stands before the reserve, so a damaged size cannot ask for a huge amount of memory.
      if (size < 0 || size > static_cast<std::int64_t>(FOldBlockCount) * static_cast<std::int64_t>(usable)) RaiseInvalid();
      value.reserve(static_cast<std::size_t>(size));
    }
    // The last block may claim more used bytes than the value still needs; only the remainder is
    // taken, so the result has exactly the stated size.
    const std::size_t take = std::min<std::size_t>(used, static_cast<std::size_t>(size) - value.size());
    value.insert(value.end(), block.begin() + LegacyBlockHeaderSize, block.begin() + LegacyBlockHeaderSize + take);
    number = OldBlockNumber(ReadI32LE(block.data() + kBlockNext));
    if (take == 0 && static_cast<std::int64_t>(value.size()) < size && number == 0) RaiseInvalid();
  }
  return value;
}

// Appends the value as a run of consecutive blocks and answers the first one's number, or 0 for an
// empty value. With 500 usable bytes and 7 blocks written so far, 1200 bytes go to blocks 8, 9 and
// 10 with 500, 500 and 200 used; the prior links are 0, 8, 9, the next links 9, 10, 0, and only
// block 8 holds the size 1200.
std::int32_t TTableUpgrade::WriteNewBlob(const std::vector<std::uint8_t>& value, std::int32_t stamp) {
  if (value.empty()) return 0;
  const std::size_t blockSize = static_cast<std::size_t>(FNew.BlobBlockSize);
  const std::size_t usable = blockSize - BlockHeaderSize;
  const std::int32_t first = FNewBlockCount + 1;
  std::vector<std::uint8_t> block(blockSize);
  for (std::size_t done = 0; done < value.size(); done += usable) {
    const std::size_t take = std::min(usable, value.size() - done);
    const std::int32_t number = ++FNewBlockCount;
    // The buffer still holds the previous block, enciphered by now, so it is cleared to keep those
    // bytes out of a partly filled last block.
    std::fill(block.begin(), block.end(), 0);
    WriteI32LE(block.data() + kBlockPrior, done == 0 ? 0 : number - 1);
    WriteI32LE(block.data() + kBlockNext, done + take < value.size() ? number + 1 : 0);
    WriteU16LE(block.data() + kBlockUsed, static_cast<std::uint16_t>(take));
    WriteI32LE(block.data() + kBlockVersion, stamp);
    WriteI32LE(block.data() + kBlockValueSize, done == 0 ? static_cast<std::int32_t>(value.size()) : 0);
    std::copy_n(value.begin() + static_cast<std::ptrdiff_t>(done), take, block.begin() + BlockHeaderSize);
    // The new format enciphers header and data as one run, unlike the old blocks, which are
    // unscrambled in two parts.
    Encipher(block.data(), blockSize);
    WriteAt(FFiles->NewBlob, static_cast<std::int64_t>(BlobHeaderSize) + (number - 1) * static_cast<std::int64_t>(blockSize),
            block.data(), static_cast<std::int64_t>(blockSize));
  }
  return first;
}

// Moves one BLOB value to the new file and fills in its reference. A null field returns at once
// and relies on ConvertRecord having zeroed the new record, which leaves the null flag, first
// block and stamp at 0.
void TTableUpgrade::ConvertBlobField(const TField& field, const std::uint8_t* old, std::int32_t number,
                                     std::int32_t blobIndex, std::uint8_t* value) {
  const std::uint8_t* from = old + field.Old.Offset;
  if (from[0] == 0) return;
  std::int32_t stamp = 0;
  if (FOld.Version >= 4) {
    stamp = ReadI32LE(from + kBlobStamp);
  } else {
    // The derived stamp differs for each slot and BLOB field: with 2 BLOB fields, the second one
    // of slot 3 gets (3 - 1) * 2 + 2 = 6. Past the 32-bit range it stays at the maximum.
    stamp = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(number - 1) * FOld.BlobFieldCount + blobIndex, INT32_MAX));
  }
  const std::vector<std::uint8_t> data = ReadOldBlob(OldBlockNumber(ReadI32LE(from + kBlobReference)));
  // An empty value owns no blocks and is stored as no value.
  if (data.empty()) return;
  value[0] = 1;
  WriteI32LE(value + kBlobReference, WriteNewBlob(data, stamp));
  WriteI32LE(value + kBlobStamp, stamp);
  FHighestStamp = std::max(FHighestStamp, stamp);
}

// Builds the new image of one slot in plain bytes; the caller enciphers it afterwards. The system
// bytes at the start keep their offsets, while each field moves from its old offset to its new
// one.
void TTableUpgrade::ConvertRecord(const std::vector<std::uint8_t>& old, std::int32_t number,
                                  std::vector<std::uint8_t>& record) {
  std::fill(record.begin(), record.end(), 0);
  std::copy_n(old.begin(), LegacyRecordSystemSize, record.begin());
  // A deleted slot keeps just its system bytes, among them the link of the free chain, which stays
  // valid because slot numbers do not change. Its fields are left zero and its RecordID does not
  // count towards the highest.
  if (old[RecordStateOffset] == kDeletedState) return;
  FHighestRecordID = std::max(FHighestRecordID, ReadI32LE(old.data() + RecordIDOffset));
  // The digest image: the record with its BLOB fields left zero.
  std::vector<std::uint8_t> digest(record.size(), 0);
  std::copy_n(old.begin(), LegacyRecordSystemSize, digest.begin());
  std::int32_t blobIndex = 0;
  for (const TField& field : FFields) {
    const std::uint8_t* from = old.data() + field.Old.Offset;
    std::uint8_t* to = record.data() + field.New.Offset;
    std::uint8_t* toDigest = digest.data() + field.New.Offset;
    const TFieldDescriptor& desc = field.New;
    if (desc.DataType == dt::Blob) {
      // The index is counted up for a null BLOB too, so a derived stamp depends only on the
      // field's position and not on which values are present.
      ConvertBlobField(field, old.data(), number, ++blobIndex, to);
      continue;
    }
    to[0] = from[0];
    if (desc.DataType == dt::Integer && desc.SubType == st::AutoInc) {
      // An auto-increment field is marked as having a value whatever the old flag said, and its
      // stored bytes are taken as they are.
      to[0] = 1;
      std::copy_n(from + 1, desc.PhysicalSize, to + 1);
    } else if (desc.DataType == dt::BCD && FOld.Version <= 4) {
      if (from[0] != 0) {
        TStoredBCD bcd;
        try {
          // Up to version 4 a BCD value is stored as an 8-byte number and has to be rebuilt in the
          // current form with the field's old scale. One that cannot be converted is treated as
          // damage; a null one keeps its zero bytes.
          CurrToStoredBCD(field.Old.BCDScale, bcd, LegacyNumberToCurr(ReadI64LE(from + 1)));
        } catch (const EConvertError&) {
          RaiseInvalid();
        }
        bcd.StoreTo(to + 1);
      }
    } else {
      std::copy_n(from + 1, desc.PhysicalSize, to + 1);
    }
    // Copied after the conversion and with the null flag, so the hash covers the new form of the
    // value and tells null from zero.
    std::copy_n(to, desc.PhysicalSize + 1u, toDigest);
  }
  TDigest hash{};
  ComputeBufferDigest(digest.data() + RecordFieldsOffset, static_cast<std::uint32_t>(digest.size() - RecordFieldsOffset),
                      hash);
  std::copy(hash.begin(), hash.end(), record.begin() + RecordHashOffset);
}

// Walks the free chain after ConvertRecords has noted the state and link of each slot. A chain 5,
// 2, 0 passes if slots 5 and 2 are deleted; with 2 linking back to 5 it raises on the second
// visit, which also keeps the loop from running forever. A deleted slot outside the chain is
// accepted.
void TTableUpgrade::CheckDeletedChain() const {
  // Every link in range, every slot on the chain deleted, none twice.
  std::vector<bool> seen(static_cast<std::size_t>(FPhysicalCount) + 1, false);
  for (std::uint32_t slot = FOld.FreeRecordHead; slot != 0;) {
    if (slot > static_cast<std::uint32_t>(FPhysicalCount) || seen[slot] || FDeleted[slot] == 0) RaiseInvalid();
    seen[slot] = true;
    slot = FDeletedLinks[slot];
  }
}

// Converts the slots in one pass and in order, deleted ones too, each into the slot of the same
// number. Along the way it gathers the live count, the highest RecordID and the highest BLOB
// stamp, which the final data header needs.
void TTableUpgrade::ConvertRecords() {
  // Comes first because the records' references are checked against the old block count and their
  // values are written to the new BLOB file.
  if (FOld.BlobFieldCount > 0) ReadOldBlobHeader();
  // One entry more than there are slots, so that slot numbers index the lists directly; entry 0 is
  // unused.
  FDeleted.assign(static_cast<std::size_t>(FPhysicalCount) + 1, 0);
  FDeletedLinks.assign(static_cast<std::size_t>(FPhysicalCount) + 1, 0);
  TProgressReporter progress = FCursor.NewStepReporter("Upgrading records for " + FName, FPhysicalCount);
  std::vector<std::uint8_t> old(FOld.RecordSize);
  std::vector<std::uint8_t> record(FNew.RecordSize);
  const std::int64_t newHeaderArea = static_cast<std::int64_t>(DataHeaderSize) +
                                     static_cast<std::int64_t>(FFields.size()) * FieldDescriptorSize;
  std::int32_t live = 0;
  for (std::int32_t number = 1; number <= FPhysicalCount; ++number) {
    const std::int64_t at = FOldHeaderArea + static_cast<std::int64_t>(number - 1) * FOld.RecordSize;
    if (ReadAt(FFiles->OldData, at, old.data(), static_cast<std::int64_t>(old.size())) !=
        static_cast<std::int64_t>(old.size())) {
      RaiseInvalid();
    }
    Unscramble(old.data(), old.size());
    if (old[RecordStateOffset] == kDeletedState) {
      FDeleted[static_cast<std::size_t>(number)] = 1;
      FDeletedLinks[static_cast<std::size_t>(number)] = ReadU32LE(old.data() + RecordLinkOffset);
    } else {
      ++live;
    }
    ConvertRecord(old, number, record);
    // Must follow the conversion, which computes the hash over plain bytes.
    Encipher(record.data(), record.size());
    WriteAt(FFiles->NewData, newHeaderArea + static_cast<std::int64_t>(number - 1) * FNew.RecordSize, record.data(),
            static_cast<std::int64_t>(record.size()));
    progress.Advance(number);
  }
  progress.Finish();
  CheckDeletedChain();
  FNew.RecordCount = live;
  // No RecordID a record holds may be handed out again.
  FNew.LastRecordID = std::max(FNew.LastRecordID, FHighestRecordID);
  // The table's stamp counter may not lie below a stamp that a copied BLOB field carries.
  FNew.BlobVersion = std::max(FNew.BlobVersion, FHighestStamp);
  FCursor.ReportLog(std::to_string(FPhysicalCount) + " records of " + VersionLine());
}

// Converts the index definitions but not their keys: the only pages taken over are those of the
// text-index parameters.
void TTableUpgrade::ConvertIndexFile() {
  const TEngineSettings& settings = FEngine.Settings();
  const bool inMemory = FDirectory.IsInMemory();
  TEngineFile& old = FFiles->OldIndex;
  old.FileName = FDirectory.ResolveFileName(
      FDirectory.Path + ReplaceOrAppendFileExt(FCursor.GetTableName(), settings.TableDataExtension,
                                               settings.TableIndexExtension),
      false);
  old.InMemory = inMemory;
  // A missing index file is accepted. No new one is made then, and CloseFiles skips the flush of a
  // file that is not open.
  if (!FEngine.FileExists(old.FileName, inMemory)) return;
  old.Exclusive = true;
  old.Open();
  std::vector<std::uint8_t> oldHeader(LegacyIndexHeaderSize(FOld.Version));
  if (ReadAt(old, 0, oldHeader.data(), static_cast<std::int64_t>(oldHeader.size())) !=
      static_cast<std::int64_t>(oldHeader.size())) {
    RaiseInvalid();
  }
  Unscramble(oldHeader.data(), oldHeader.size());
  const TLegacyIndexHeader legacy = ReadLegacyIndexHeader(oldHeader, FOld.Version, FOld.FieldCount, FWhere);

  TProgressReporter progress =
      FCursor.NewStepReporter("Upgrading index definitions for " + FName, legacy.SecondaryIndexCount + 1);
  const auto fieldByNumber = [this](std::int16_t number) -> const TFieldDescriptor* {
    if (number < 1 || number > static_cast<std::int16_t>(FFields.size())) return nullptr;
    return &FFields[static_cast<std::size_t>(number - 1)].New;
  };
  std::array<TIndexDescriptor, IndexSlotCount> indexes{};
  for (std::size_t n = 0; n < legacy.Indexes.size(); ++n) {
    const TLegacyIndexEntry& entry = legacy.Indexes[n];
    TIndexDescriptor& index = indexes[n];
    // A primary index without key fields, or marked as such in the old header, becomes the
    // standard RecordID index and skips the key checks below.
    if (n == PrimaryIndexNumber && (legacy.RecordIDPrimary || entry.KeyFieldCount == 0)) {
      index = MakeRecordIDPrimaryIndex();
      progress.Advance(static_cast<std::int64_t>(n) + 1);
      continue;
    }
    if (n != PrimaryIndexNumber) {
      if (entry.Name.empty()) RaiseInvalid();
      index.Name = entry.Name;
    }
    index.Descending = entry.Descending;
    index.CaseInsensitive = entry.CaseInsensitive;
    index.Unique = n == PrimaryIndexNumber || entry.Unique;
    index.Compression = FOld.Version <= 2 ? kc::None : entry.Compression;
    index.KeyFieldCount = entry.KeyFieldCount;
    for (std::size_t k = 0; k < entry.KeyFieldCount; ++k) {
      index.KeyFields[k] = entry.KeyFields[k];
      // The old format has one direction for the whole index and the new one has a direction per
      // key field, so the single flag is repeated for each.
      index.FieldDescending[k] = entry.Descending ? 1 : 0;
    }
    // The key length follows from the fields as the current format builds
    // keys; the older one is not taken on trust.
    const TIndexKeyCheck check = CheckIndexKeyFields(index, fieldByNumber);
    if (!check.Valid || check.FieldCount != entry.KeyFieldCount) RaiseInvalid();
    // Keys of an index that is not unique are 4 bytes longer: 30 bytes of fields give 34. The
    // result may take up at most a third of the page's room after its header, so a definition that
    // cannot work with the new page size is refused here.
    const std::uint32_t length = check.KeyLength + (index.Unique ? 0u : 4u);
    if (length > MaxIndexKeyLength || length > (kNewIndexPageSize - PageHeaderSize) / 3) RaiseInvalid();
    index.KeyLength = static_cast<std::uint16_t>(length);
    progress.Advance(static_cast<std::int64_t>(n) + 1);
  }
  TIndexDescriptor& text = indexes[TextIndexNumber];
  text = MakeTextIndexDescriptor();
  // Text-index fields are taken over from the last legacy version only; for older tables the
  // descriptor stays as MakeTextIndexDescriptor gives it.
  if (FOld.Version == LastLegacyTableVersion) {
    text.KeyFieldCount = legacy.TextIndex.KeyFieldCount;
    for (std::size_t k = 0; k < legacy.TextIndex.KeyFieldCount; ++k) {
      const TFieldDescriptor* field = fieldByNumber(legacy.TextIndex.KeyFields[k]);
      const bool holdsText = field != nullptr && (field->DataType == dt::String ||
                                                  (field->DataType == dt::Blob && field->SubType == st::Memo));
      if (!holdsText) RaiseInvalid();
      text.KeyFields[k] = legacy.TextIndex.KeyFields[k];
    }
  }
  progress.Finish();

  TEngineFile& target = FFiles->NewIndex;
  target.FileName = FFiles->CopyFileName(settings.TableIndexExtension);
  target.InMemory = inMemory;
  target.CreateNew();

  TIndexHeader header;
  header.ChangeCount = legacy.ChangeCount;
  header.Version = TableFormatVersion;
  header.Signature = CurrentSignatureDigest(FEngine);
  header.NextPageNumber = 1;
  header.SecondaryIndexCount = legacy.SecondaryIndexCount;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(IndexFileHeaderSize), 0);
  for (std::size_t n = 0; n < IndexSlotCount; ++n) {
    // Slots past the last secondary index stay zero, except the text index, which has a fixed slot
    // and is written whether or not it has fields.
    if (n <= legacy.SecondaryIndexCount || n == TextIndexNumber) {
      WriteIndexDescriptor(indexes[n], image.data() + IndexHeaderSize + n * IndexDescriptorSize);
    }
  }
  Encipher(image.data() + IndexHeaderSize, IndexDescriptorsSize);
  if (FOld.Version == LastLegacyTableVersion && legacy.TextParamsPage != 0) {
    // The pages are copied before the header is written because it records their outcome: they are
    // numbered from 1, so 3 copied pages make the first parameters page 1 and the next free page
    // 4.
    const std::int32_t copied = CopyTextParamsPages(legacy.TextParamsPage);
    header.ParamsPages[TextIndexNumber] = 1;
    header.NextPageNumber = copied + 1;
  }
  WriteIndexHeader(header, image.data());
  // The header is enciphered separately from the descriptors, and only after the page numbers have
  // been put in.
  Encipher(image.data(), IndexHeaderSize);
  WriteAt(target, 0, image.data(), static_cast<std::int64_t>(image.size()));
  FCursor.ReportLog("Index definitions of " + VersionLine());
}

// Copies the chain of parameters pages, renumbers it from 1 without gaps and answers the number of
// pages. An old chain 7, 3, 12 becomes pages 1, 2 and 3, linked 1 to 2 to 3 and ending with 0, and
// the answer is 3.
std::int32_t TTableUpgrade::CopyTextParamsPages(std::int32_t firstPage) {
  TEngineFile& old = FFiles->OldIndex;
  const std::int64_t oldPages = old.GetSize() / static_cast<std::int64_t>(LegacyIndexPageSize);
  std::vector<std::uint8_t> page(LegacyIndexPageSize);
  std::vector<std::uint8_t> next(LegacyIndexPageSize);
  std::unordered_set<std::int32_t> seen;
  // Each page is written once the next is known, so that its link can name
  // the next page's new number.
  const auto readPage = [&](std::int32_t number, std::vector<std::uint8_t>& into) {
    // Page n lies at n times the page size; a link outside the file, a
    // page met twice or one that is no parameters page is damage.
    if (number < 1 || number >= oldPages || !seen.insert(number).second) RaiseInvalid();
    if (ReadAt(old, static_cast<std::int64_t>(number) * static_cast<std::int64_t>(LegacyIndexPageSize), into.data(),
               static_cast<std::int64_t>(into.size())) != static_cast<std::int64_t>(into.size())) {
      RaiseInvalid();
    }
    Unscramble(into.data(), into.size());
    if (into[kPageType] != kParamsPageType) RaiseInvalid();
  };
  readPage(firstPage, page);
  std::int32_t written = 0;
  for (;;) {
    const std::int32_t link = ReadI32LE(page.data() + kPageNext);
    const bool more = link != 0;
    // The next page is read and checked before the current one is written, so the current page
    // never gets a link to a page that turns out damaged.
    if (more) readPage(link, next);
    ++written;
    WriteI32LE(page.data() + kPagePrior, 0);
    WriteI32LE(page.data() + kPageNext, more ? written + 1 : 0);
    Encipher(page.data(), page.size());
    // New pages follow the file header directly, so page 1 lies at IndexFileHeaderSize, whereas an
    // old page lies at its number times the page size.
    WriteAt(FFiles->NewIndex, IndexFileHeaderSize + static_cast<std::int64_t>(written - 1) * kNewIndexPageSize,
            page.data(), static_cast<std::int64_t>(page.size()));
    if (!more) return written;
    // The page just read ahead becomes the current one without being read again, which the check
    // for pages met twice would refuse.
    page.swap(next);
  }
}

// Replaces the header written with the field definitions, which still had a record count of 0 and
// the provisional last RecordID and BLOB stamp.
void TTableUpgrade::WriteFinalDataHeader() {
  std::array<std::uint8_t, DataHeaderSize> image{};
  WriteDataHeader(FNew, image.data());
  WriteAt(FFiles->NewData, 0, image.data(), static_cast<std::int64_t>(image.size()));
}

// The values were written back to back, so there is no free block and the next number is the count
// plus one: 11 after 10 blocks, 1 when no value was stored.
void TTableUpgrade::WriteNewBlobHeader() {
  TBlobHeader header;
  header.ChangeCount = 0;
  header.Version = TableFormatVersion;
  header.Signature = CurrentSignatureDigest(FEngine);
  header.FreeBlockHead = 0;
  header.NextBlockNumber = FNewBlockCount + 1;
  std::array<std::uint8_t, BlobHeaderSize> image{};
  WriteBlobHeader(header, image.data());
  Encipher(image.data(), image.size());
  WriteAt(FFiles->NewBlob, 0, image.data(), static_cast<std::int64_t>(image.size()));
}

void TTableUpgrade::CloseFiles() {
  TFiles& files = *FFiles;
  // The copy complete on disk, and every file closed, before anything
  // reads or moves it.
  for (TEngineFile* file : {&files.NewData, &files.NewIndex, &files.NewBlob}) {
    // The index and BLOB files of the copy may never have been created, so only open ones are
    // flushed. The old files were only read and need no flush.
    if (file->IsOpen) file->Flush();
  }
  for (TEngineFile* file :
       {&files.NewData, &files.NewIndex, &files.NewBlob, &files.OldData, &files.OldIndex, &files.OldBlob}) {
    file->Close();
  }
}

void TTableUpgrade::SwapFiles() {
  // The old files are kept under the upgrade extensions rather than deleted.
  FFiles->Swap->SwapIn({.KeepOld = true, .KeepAs = TTableFileExtensions::Upgrade});
}

}  // namespace tarn
