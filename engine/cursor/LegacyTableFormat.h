// The layouts of the older table formats (versions 0 to 5) that an upgrade
// reads: the 127-byte data header, the field descriptors, the index header
// entries, and the byte scrambler those versions used instead of a cipher.
//
// Nothing read here is trusted: every length, count, offset and size is
// checked against the bytes it must fit in, and a value that does not fit
// raises 12036 ("not valid") with the caller's context, so a damaged older
// file never makes a reader run past a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

// The newest of the older versions; 6 is the current format.
constexpr std::uint8_t LastLegacyTableVersion = 5;

constexpr std::size_t LegacyDataHeaderSize = 127;
constexpr std::size_t LegacyBlobHeaderSize = 512;
constexpr std::size_t LegacyIndexPageSize = 4096;
constexpr std::size_t LegacyBlockHeaderSize = 18;
// Record bytes 0-8 (state, record number or free link, RecordID) are laid
// out as in the current record.
constexpr std::size_t LegacyRecordSystemSize = 9;

// Offsets in the older data header.
namespace legacy {
constexpr std::size_t ChangeCount = 0;
constexpr std::size_t BlobBlockSize = 4;
constexpr std::size_t Version = 8;
constexpr std::size_t FreeRecordHead = 9;
constexpr std::size_t NextRecordNumber = 13;
constexpr std::size_t LastAutoIncValue = 17;
constexpr std::size_t RecordSize = 21;
constexpr std::size_t FieldCount = 23;
constexpr std::size_t BlobFieldCount = 25;
constexpr std::size_t LastUpdated = 27;
constexpr std::size_t Description = 35;
constexpr std::size_t DescriptionCapacity = 50;
constexpr std::size_t Encrypted = 86;
constexpr std::size_t Password = 87;
constexpr std::size_t PasswordCapacity = 15;
constexpr std::size_t LanguageID = 103;
constexpr std::size_t SortID = 105;
constexpr std::size_t UserMajorVersion = 107;
constexpr std::size_t UserMinorVersion = 109;
constexpr std::size_t BlobVersion = 112;
}  // namespace legacy

// Start values of the byte scrambler. The header pair covers the stored
// password and description, the data pair everything else an encrypted
// older table scrambles.
struct TLegacyScrambleKey {
  std::uint8_t Low;
  std::uint8_t High;
};
constexpr TLegacyScrambleKey LegacyHeaderKey{0x6B, 0xD2};
constexpr TLegacyScrambleKey LegacyDataKey{0x39, 0xA4};

// Scrambles (or, the same call again, unscrambles) bytes as one run from the
// key's start values, whatever their length: the scrambler repeats itself
// every 256 bytes, so a run longer than its 16-bit count is the same as
// consecutive runs of whole 256-byte periods.
void LegacyScramble(std::span<std::uint8_t> bytes, TLegacyScrambleKey key);

struct TLegacyDataHeader {
  std::int32_t ChangeCount = 0;
  std::int32_t BlobBlockSize = 0;
  std::uint8_t Version = 0;
  std::uint32_t FreeRecordHead = 0;
  std::int32_t NextRecordNumber = 0;
  std::int32_t LastAutoIncValue = 0;
  std::uint16_t RecordSize = 0;
  std::uint16_t FieldCount = 0;
  std::int16_t BlobFieldCount = 0;
  double LastUpdated = 0;  // as stored, in the current header's form
  std::string Description;  // unscrambled
  bool Encrypted = false;
  std::string Password;  // unscrambled; empty when not encrypted
  std::uint16_t LanguageID = 0;
  std::uint16_t SortID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t BlobVersion = 0;
};

// Decodes the first 127 bytes of an older data file. Raises 12036 for a
// version above 5, a description or password longer than its field, and
// counts and sizes no table can have: a field count outside 1 .. 1024, a
// record size too small for the record's system bytes, a negative next
// record number, a BLOB field count outside 0 .. 128, and a BLOB block
// size that cannot hold a block header (when the table has BLOB fields).
TLegacyDataHeader ReadLegacyDataHeader(std::span<const std::uint8_t> image, const TErrorArgs& where);

// Bytes of one older field descriptor (265 for versions 0-2, 768 after).
std::size_t LegacyFieldDescriptorSize(std::uint8_t version);

struct TLegacyField {
  std::int16_t FieldNumber = 0;
  std::string FieldName;
  std::string Description;
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;
  std::uint8_t Size = 0;
  std::uint8_t Scale = 0;
  std::uint8_t BCDScale = 0;
  std::uint16_t Offset = 0;
  bool Required = false;
  std::uint8_t CharCase = 0;  // versions 4-5 only
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
};

// Decodes descriptor position (1-based) of an older file. Raises 12036 for
// a name or text longer than its field, a field number other than its
// position, a type no table field has, and a value that does not lie
// inside the older record of recordSize bytes.
TLegacyField ReadLegacyFieldDescriptor(std::span<const std::uint8_t> image, std::uint8_t version, std::int32_t position,
                                       std::uint16_t recordSize, const TErrorArgs& where);

// Bytes a field's value takes in an older record after its null-flag byte:
// BCD values of versions 0-4 are 8-byte legacy numbers and BLOB fields of
// versions 0-3 hold only the 4-byte reference; everything else is stored
// as now.
std::uint16_t LegacyValueSize(const TLegacyField& field, std::uint8_t version);

// The older index header.
std::size_t LegacyIndexHeaderSize(std::uint8_t version);

struct TLegacyIndexEntry {
  std::string Name;
  std::uint16_t KeyLength = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  std::uint8_t Compression = 0;
  std::uint8_t KeyFieldCount = 0;
  std::array<std::int16_t, 16> KeyFields{};
};

struct TLegacyIndexHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t SecondaryIndexCount = 0;
  // The primary index, then the secondary indexes.
  std::vector<TLegacyIndexEntry> Indexes;
  // Versions 3-5: the upgraded primary index is the RecordID index.
  bool RecordIDPrimary = false;
  // Version 5: the text index (its fields) and its first parameters page.
  TLegacyIndexEntry TextIndex;
  std::int32_t TextParamsPage = 0;
};

// Decodes an older index header (unscrambled). Raises 12036 for more than
// 30 secondary indexes, a name longer than its field, more than 16 key
// fields, or a key field number outside -2 .. fieldCount.
TLegacyIndexHeader ReadLegacyIndexHeader(std::span<const std::uint8_t> image, std::uint8_t version,
                                         std::int32_t fieldCount, const TErrorArgs& where);

}  // namespace tarn
