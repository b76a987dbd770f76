/*
 * Reads the headers and descriptors of older table files from byte images into plain structures.
 * The version picks the layout: from 3 on the wide one, before that the narrow one, each with its
 * own offset table. Each reader first checks that the image is long enough, since the reads after
 * it do not check again, then takes out the values and raises InvalidFile for those out of range.
 * The version and the record size come from the data header and the field count limits the key
 * fields, so that header has to be read first.
 */
#include "engine/cursor/LegacyTableFormat.h"

#include <algorithm>

#include "engine/base/LittleEndian.h"
#include "engine/base/MemoryHelpers.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

namespace {

// The scrambler's period: both start values come back after 256 bytes.
constexpr std::size_t kScramblePeriod = 256;
// The longest whole number of periods whose length still fits the 16 bits the scrambler takes: 255
// * 256 = 65280, while 256 * 256 would be 65536.
constexpr std::size_t kLongestRun = 255 * kScramblePeriod;

// Field descriptor offsets: versions 3-5, then versions 0-2 where they
// differ.
constexpr std::size_t kFieldNumber = 0;
constexpr std::size_t kFieldName = 2;
constexpr std::size_t kFieldNameCapacity = 30;
// A text takes a length byte and its full capacity, whatever its length: 33 + 1 + 50 = 84, where
// the data type follows.
constexpr std::size_t kFieldDescription = 33;
constexpr std::size_t kTextCapacity = 50;
constexpr std::size_t kDataType = 84;
constexpr std::size_t kSubType = 85;
constexpr std::size_t kSize = 86;
constexpr std::size_t kScale = 87;
struct TFieldOffsets {
  std::size_t BCDScale, Offset, Required, CharCase, MinValue, MaxValue, DefaultValue;
};
constexpr TFieldOffsets kWideField{89, 90, 92, 93, 94, 145, 196};
// The 0 for CharCase is no real offset: narrow descriptors have no such byte, and the reader takes
// it only from version 4 on.
constexpr TFieldOffsets kNarrowField{87, 88, 90, 0, 92, 143, 194};

// Index header offsets.
constexpr std::size_t kIndexCount = 13;
constexpr std::size_t kIndexEntries = 14;
// The place right after 32 wide entries: 14 + 32 * 120 = 3854.
constexpr std::size_t kTextIndexEntry = 3854;
constexpr std::size_t kRecordIDPrimaryFlag = 3978;
constexpr std::size_t kTextParamsPage = 96;
constexpr std::size_t kLegacyKeyFields = 16;
struct TEntryOffsets {
  std::size_t Size, KeyLength, Descending, CaseInsensitive, Unique, Compression, KeyFieldCount, KeyFields;
};
constexpr TEntryOffsets kWideEntry{120, 31, 33, 34, 35, 36, 37, 54};
// The 0 for Compression is a filler too, read only in the wide layout. KeyLength is one byte here,
// so Descending follows at 32 and not at 33.
constexpr TEntryOffsets kNarrowEntry{76, 31, 32, 33, 34, 0, 35, 36};

[[noreturn]] void RaiseInvalid(const TErrorArgs& where) { RaiseError(err::InvalidFile, where); }

// A short string of an older file; a length byte beyond its field is
// damage, not something to cut.
std::string ReadCheckedString(const std::uint8_t* field, std::size_t capacity, const TErrorArgs& where) {
  if (field[0] > capacity) RaiseInvalid(where);
  return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

bool WideLayout(std::uint8_t version) { return version >= 3; }

}  // namespace

// Scrambles in place. Each run starts again from the key's two start values, which fits the bytes
// before it only because all runs but the last are whole periods. A buffer of 70000 bytes goes as
// 65280 and then 4720.
void LegacyScramble(std::span<std::uint8_t> bytes, TLegacyScrambleKey key) {
  for (std::size_t done = 0; done < bytes.size(); done += kLongestRun) {
    const std::size_t run = std::min(kLongestRun, bytes.size() - done);
    XorScrambleBuffer(bytes.data() + done, static_cast<std::uint16_t>(run), key.Low, key.High);
  }
}

TLegacyDataHeader ReadLegacyDataHeader(std::span<const std::uint8_t> image, const TErrorArgs& where) {
  if (image.size() < LegacyDataHeaderSize) RaiseInvalid(where);
  const std::uint8_t* p = image.data();
  TLegacyDataHeader header;
  header.ChangeCount = ReadI32LE(p + legacy::ChangeCount);
  header.BlobBlockSize = ReadI32LE(p + legacy::BlobBlockSize);
  header.Version = p[legacy::Version];
  header.FreeRecordHead = ReadU32LE(p + legacy::FreeRecordHead);
  header.NextRecordNumber = ReadI32LE(p + legacy::NextRecordNumber);
  header.LastAutoIncValue = ReadI32LE(p + legacy::LastAutoIncValue);
  header.RecordSize = ReadU16LE(p + legacy::RecordSize);
  header.FieldCount = ReadU16LE(p + legacy::FieldCount);
  header.BlobFieldCount = ReadI16LE(p + legacy::BlobFieldCount);
  header.LastUpdated = ReadF64LE(p + legacy::LastUpdated);
  header.Encrypted = p[legacy::Encrypted] != 0;
  std::array<std::uint8_t, legacy::DescriptionCapacity + 1> description{};
  // The extra byte is the length byte in front of the text. The copies also leave the caller's
  // image as it was when they are unscrambled.
  std::copy_n(p + legacy::Description, description.size(), description.begin());
  std::array<std::uint8_t, legacy::PasswordCapacity + 1> password{};
  std::copy_n(p + legacy::Password, password.size(), password.begin());
  // This must come before the texts are read, because the length byte is scrambled with the rest
  // and would fail the capacity check or cut the text wrongly.
  if (header.Encrypted) {
    LegacyScramble(description, LegacyHeaderKey);
    LegacyScramble(password, LegacyHeaderKey);
  }
  header.Description = ReadCheckedString(description.data(), legacy::DescriptionCapacity, where);
  // Without encryption the password bytes are not looked at and Password stays empty.
  if (header.Encrypted) header.Password = ReadCheckedString(password.data(), legacy::PasswordCapacity, where);
  header.LanguageID = ReadU16LE(p + legacy::LanguageID);
  header.SortID = ReadU16LE(p + legacy::SortID);
  header.UserMajorVersion = ReadU16LE(p + legacy::UserMajorVersion);
  header.UserMinorVersion = ReadU16LE(p + legacy::UserMinorVersion);
  header.BlobVersion = ReadI32LE(p + legacy::BlobVersion);

  if (header.Version > LastLegacyTableVersion) RaiseInvalid(where);
  if (header.FieldCount < 1 || header.FieldCount > MaxTableFieldCount) RaiseInvalid(where);
  // Each field takes at least its null-flag byte and one value byte.
  if (header.RecordSize < LegacyRecordSystemSize + 2) RaiseInvalid(where);
  if (header.NextRecordNumber < 1) RaiseInvalid(where);
  if (header.BlobFieldCount < 0 || header.BlobFieldCount > MaxTableBlobFieldCount ||
      header.BlobFieldCount > header.FieldCount) {
    RaiseInvalid(where);
  }
  // The block size matters only to a table with BLOB fields, so other tables may hold any value
  // there. It has to exceed the block's own header, or a block would have no room for data.
  if (header.BlobFieldCount > 0 &&
      (header.BlobBlockSize <= static_cast<std::int32_t>(LegacyBlockHeaderSize) || header.BlobBlockSize > MaxBlobBlockSize)) {
    RaiseInvalid(where);
  }
  return header;
}

std::size_t LegacyFieldDescriptorSize(std::uint8_t version) { return WideLayout(version) ? 768 : 265; }

TLegacyField ReadLegacyFieldDescriptor(std::span<const std::uint8_t> image, std::uint8_t version, std::int32_t position,
                                       std::uint16_t recordSize, const TErrorArgs& where) {
  if (image.size() < LegacyFieldDescriptorSize(version)) RaiseInvalid(where);
  const std::uint8_t* p = image.data();
  const TFieldOffsets& at = WideLayout(version) ? kWideField : kNarrowField;
  TLegacyField field;
  field.FieldNumber = ReadI16LE(p + kFieldNumber);
  field.FieldName = ReadCheckedString(p + kFieldName, kFieldNameCapacity, where);
  field.Description = ReadCheckedString(p + kFieldDescription, kTextCapacity, where);
  field.DataType = p[kDataType];
  field.SubType = p[kSubType];
  field.Size = p[kSize];
  field.Scale = p[kScale];
  field.BCDScale = p[at.BCDScale];
  field.Offset = ReadU16LE(p + at.Offset);
  field.Required = p[at.Required] != 0;
  // Version 3 has the wide layout but does not get this byte read; CharCase keeps its default
  // there and passes the check below.
  if (version >= 4) field.CharCase = p[at.CharCase];
  field.MinValue = ReadCheckedString(p + at.MinValue, kTextCapacity, where);
  field.MaxValue = ReadCheckedString(p + at.MaxValue, kTextCapacity, where);
  field.DefaultValue = ReadCheckedString(p + at.DefaultValue, kTextCapacity, where);

  // Descriptors must be numbered by their place, so a number that differs from position means
  // damage.
  if (field.FieldNumber != position || field.FieldName.empty()) RaiseInvalid(where);
  if (!IsTableFieldType(field.DataType)) RaiseInvalid(where);
  const bool sized = field.DataType == dt::String || field.DataType == dt::Bytes || field.DataType == dt::VarBytes;
  if (sized && field.Size == 0) RaiseInvalid(where);
  if (field.DataType == dt::BCD && (field.Scale > 32 || field.BCDScale > 32)) RaiseInvalid(where);
  if (field.CharCase > 2) RaiseInvalid(where);
  // The 1 is the null-flag byte before the value: a BCD field of version 4 takes 1 + 8 = 9 bytes
  // from its offset. The sum is made in 32 bits, since in 16 a high offset could wrap round and
  // pass the test against recordSize.
  const std::uint32_t end = std::uint32_t{field.Offset} + 1 + LegacyValueSize(field, version);
  if (field.Offset < LegacyRecordSystemSize || end > recordSize) RaiseInvalid(where);
  return field;
}

// Only BCD up to version 4 and BLOB up to version 3 have sizes of their own, 8 and 4 bytes.
// Everything else is sized by the rule for current fields, through a descriptor filled with just
// the type, subtype and size.
std::uint16_t LegacyValueSize(const TLegacyField& field, std::uint8_t version) {
  if (field.DataType == dt::BCD && version <= 4) return 8;
  if (field.DataType == dt::Blob && version <= 3) return 4;
  TFieldDescriptor current;
  current.DataType = field.DataType;
  current.SubType = field.SubType;
  current.Size = field.Size;
  SetFieldPhysicalSize(current);
  return current.PhysicalSize;
}

std::size_t LegacyIndexHeaderSize(std::uint8_t version) { return WideLayout(version) ? 4096 : 2560; }

namespace {

TLegacyIndexEntry ReadLegacyIndexEntry(const std::uint8_t* p, std::uint8_t version, std::int32_t fieldCount,
                                       const TErrorArgs& where) {
  const bool wide = WideLayout(version);
  const TEntryOffsets& at = wide ? kWideEntry : kNarrowEntry;
  TLegacyIndexEntry entry;
  entry.Name = ReadCheckedString(p, kFieldNameCapacity, where);
  // The narrow layout keeps the key length in a single byte, so it reaches 255 at most.
  entry.KeyLength = wide ? ReadU16LE(p + at.KeyLength) : p[at.KeyLength];
  entry.Descending = p[at.Descending] != 0;
  entry.CaseInsensitive = p[at.CaseInsensitive] != 0;
  entry.Unique = p[at.Unique] != 0;
  if (wide) entry.Compression = p[at.Compression];
  entry.KeyFieldCount = p[at.KeyFieldCount];
  if (entry.KeyFieldCount > kLegacyKeyFields || entry.Compression > kc::Full) RaiseInvalid(where);
  // All 16 slots are read and checked, also those past KeyFieldCount, so a bad number in an unused
  // slot refuses the file as well. In the wide layout slot 2 lies at 54 + 2 * 2 = 58.
  for (std::size_t k = 0; k < kLegacyKeyFields; ++k) {
    entry.KeyFields[k] = ReadI16LE(p + at.KeyFields + 2 * k);
    if (entry.KeyFields[k] < RecordHashFieldNumber || entry.KeyFields[k] > fieldCount) RaiseInvalid(where);
  }
  return entry;
}

}  // namespace

TLegacyIndexHeader ReadLegacyIndexHeader(std::span<const std::uint8_t> image, std::uint8_t version,
                                         std::int32_t fieldCount, const TErrorArgs& where) {
  if (image.size() < LegacyIndexHeaderSize(version)) RaiseInvalid(where);
  const std::uint8_t* p = image.data();
  const TEntryOffsets& at = WideLayout(version) ? kWideEntry : kNarrowEntry;
  TLegacyIndexHeader header;
  header.ChangeCount = ReadI32LE(p);
  header.SecondaryIndexCount = p[kIndexCount];
  if (header.SecondaryIndexCount > MaxSecondaryIndexCount) RaiseInvalid(where);
  // One entry more than the secondary count is read, as the count leaves out the first. With 3
  // secondary indexes in the wide layout there are four entries, the last at 14 + 3 * 120 = 374.
  for (std::size_t n = 0; n <= header.SecondaryIndexCount; ++n) {
    header.Indexes.push_back(ReadLegacyIndexEntry(p + kIndexEntries + n * at.Size, version, fieldCount, where));
  }
  if (WideLayout(version)) header.RecordIDPrimary = p[kRecordIDPrimaryFlag] != 0;
  // The text index has a fixed place outside the counted entries and is read for the last legacy
  // version only; for others TextIndex and TextParamsPage keep their defaults.
  if (version == LastLegacyTableVersion) {
    header.TextIndex = ReadLegacyIndexEntry(p + kTextIndexEntry, version, fieldCount, where);
    header.TextParamsPage = ReadI32LE(p + kTextIndexEntry + kTextParamsPage);
    if (header.TextParamsPage < 0) RaiseInvalid(where);
  }
  return header;
}

}  // namespace tarn
