/*
 * Converts the data file's header between its byte image and TDataHeader, and tests whether its
 * values can be used. Reading and writing share one set of offsets, so a field moved for one moves
 * for the other. Reading checks nothing: the caller runs one of the two checks afterwards, the
 * full one or the lenient one that leaves damage to repair. Both raise HeaderCorrupt on failure.
 */
#include "engine/storage/DataHeader.h"

#include <cstring>

#include "engine/base/LittleEndian.h"

namespace tarn {

namespace {
// Byte offsets in the stored image. Each field ends where the next begins: the record size at 45
// takes two bytes, so the field count is at 47. Many offsets are odd, so values go through the
// little-endian helpers rather than a struct laid over the bytes.
constexpr std::size_t kFreeRecordHead = 25;
constexpr std::size_t kNextRecordNumber = 29;
constexpr std::size_t kLastRecordID = 33;
constexpr std::size_t kLastAutoInc = 37;
constexpr std::size_t kRecordCount = 41;
constexpr std::size_t kRecordSize = 45;
constexpr std::size_t kFieldCount = 47;
constexpr std::size_t kBlobFieldCount = 49;
constexpr std::size_t kBlobBlockSize = 51;
constexpr std::size_t kBlobVersion = 55;
constexpr std::size_t kIndexPageSize = 59;
constexpr std::size_t kLastUpdated = DataHeaderLastUpdatedOffset;
constexpr std::size_t kDescription = 71;
constexpr std::size_t kEncrypted = 172;
// The next field starts at 189, which leaves 16 bytes here; a longer PasswordCheckSize would run
// into the locale.
constexpr std::size_t kPasswordCheck = 173;
constexpr std::size_t kLocaleID = 189;
constexpr std::size_t kUserMajor = 193;
constexpr std::size_t kUserMinor = 195;
constexpr std::size_t kChanged = 197;
}  // namespace

void ReadDataHeader(const std::uint8_t* Image, TDataHeader& Header) {
  Header.ChangeCount = ReadI32LE(Image + HeaderChangeCountOffset);
  Header.Version = Image[HeaderVersionOffset];
  std::memcpy(Header.Signature.data(), Image + HeaderSignatureOffset, Header.Signature.size());
  // Kept unsigned as stored; RepairHeader casts it to signed, so a value with the top bit set
  // turns negative and is reported as invalid.
  Header.FreeRecordHead = ReadU32LE(Image + kFreeRecordHead);
  Header.NextRecordNumber = ReadI32LE(Image + kNextRecordNumber);
  Header.LastRecordID = ReadI32LE(Image + kLastRecordID);
  Header.LastAutoIncValue = ReadI32LE(Image + kLastAutoInc);
  Header.RecordCount = ReadI32LE(Image + kRecordCount);
  Header.RecordSize = ReadU16LE(Image + kRecordSize);
  Header.FieldCount = ReadU16LE(Image + kFieldCount);
  Header.BlobFieldCount = ReadI16LE(Image + kBlobFieldCount);
  Header.BlobBlockSize = ReadI32LE(Image + kBlobBlockSize);
  Header.BlobVersion = ReadI32LE(Image + kBlobVersion);
  Header.IndexPageSize = ReadI32LE(Image + kIndexPageSize);
  Header.LastUpdated = ReadF64LE(Image + kLastUpdated);
  Header.Description = ReadShortString(Image + kDescription, MaxTableDescriptionLength);
  Header.Encrypted = Image[kEncrypted] != 0;
  std::memcpy(Header.PasswordCheck.data(), Image + kPasswordCheck, PasswordCheckSize);
  Header.LocaleID = ReadU32LE(Image + kLocaleID);
  Header.UserMajorVersion = ReadU16LE(Image + kUserMajor);
  Header.UserMinorVersion = ReadU16LE(Image + kUserMinor);
  // The stored flag is ignored, so a header just read counts as unchanged whatever byte 197 holds.
  Header.Changed = false;
}

void WriteDataHeader(const TDataHeader& Header, std::uint8_t* Image) {
  // Clearing must come first: bytes that no field covers are then zero instead of leftovers from
  // the caller's buffer.
  std::memset(Image, 0, DataHeaderSize);
  WriteI32LE(Image + HeaderChangeCountOffset, Header.ChangeCount);
  Image[HeaderVersionOffset] = Header.Version;
  std::memcpy(Image + HeaderSignatureOffset, Header.Signature.data(), Header.Signature.size());
  WriteU32LE(Image + kFreeRecordHead, Header.FreeRecordHead);
  WriteI32LE(Image + kNextRecordNumber, Header.NextRecordNumber);
  WriteI32LE(Image + kLastRecordID, Header.LastRecordID);
  WriteI32LE(Image + kLastAutoInc, Header.LastAutoIncValue);
  WriteI32LE(Image + kRecordCount, Header.RecordCount);
  WriteU16LE(Image + kRecordSize, Header.RecordSize);
  WriteU16LE(Image + kFieldCount, Header.FieldCount);
  WriteI16LE(Image + kBlobFieldCount, Header.BlobFieldCount);
  WriteI32LE(Image + kBlobBlockSize, Header.BlobBlockSize);
  WriteI32LE(Image + kBlobVersion, Header.BlobVersion);
  WriteI32LE(Image + kIndexPageSize, Header.IndexPageSize);
  WriteF64LE(Image + kLastUpdated, Header.LastUpdated);
  WriteShortString(Image + kDescription, MaxTableDescriptionLength, Header.Description);
  Image[kEncrypted] = Header.Encrypted ? 1 : 0;
  std::memcpy(Image + kPasswordCheck, Header.PasswordCheck.data(), PasswordCheckSize);
  WriteU32LE(Image + kLocaleID, Header.LocaleID);
  WriteU16LE(Image + kUserMajor, Header.UserMajorVersion);
  WriteU16LE(Image + kUserMinor, Header.UserMinorVersion);
  Image[kChanged] = Header.Changed ? 1 : 0;
}

bool IsValidBlobBlockSize(std::int32_t size) {
  return size >= MinBlobBlockSize && size <= MaxBlobBlockSize && size % 8 == 0;
}

bool IsValidIndexPageSize(std::int32_t size) {
  return size >= MinIndexPageSize && size <= MaxIndexPageSize && size % 8 == 0;
}

// The smallest record size is 32 because 25 system bytes round up to whole 8-byte blocks. The BLOB
// block size counts only when the table has BLOB fields. The next record number is one past the
// last slot, so a file without records holds 1.
bool IsDataHeaderInBounds(const TDataHeader& Header) {
  return Header.FieldCount <= MaxTableFieldCount &&
         // Every record holds at least its 25-byte system area.
         Header.RecordSize >= 32 && Header.RecordSize % 8 == 0 && Header.BlobFieldCount >= 0 &&
         Header.BlobFieldCount <= MaxTableBlobFieldCount &&
         (Header.BlobFieldCount == 0 || IsValidBlobBlockSize(Header.BlobBlockSize)) &&
         IsValidIndexPageSize(Header.IndexPageSize) && Header.NextRecordNumber >= 1;
}

void CheckDataHeaderBounds(const TDataHeader& Header, const TErrorArgs& Where) {
  if (!IsDataHeaderInBounds(Header)) RaiseError(err::HeaderCorrupt, Where);
}

// Only the field count can fail here. A record size of 0 passes, though CheckDataHeaderBounds
// would raise, because RepairHeader works out the record size, next record number and BLOB field
// count again from the descriptors and file length.
void CheckRepairableDataHeaderBounds(const TDataHeader& Header, const TErrorArgs& Where) {
  // A BLOB block size or index page size out of bounds is left to the open
  // of its file, which takes the size its units have when only one fits.
  const bool sound = Header.FieldCount <= MaxTableFieldCount;
  if (!sound) RaiseError(err::HeaderCorrupt, Where);
}

}  // namespace tarn
