// The 512-byte header of a table's data file, read and written field by
// field. The header is never enciphered.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

constexpr std::size_t DataHeaderSize = TableFileHeaderSize;
constexpr std::uint16_t MaxTableFieldCount = 1024;
constexpr std::int16_t MaxTableBlobFieldCount = 128;
// The largest record: 65,534 rounded down to whole 8-byte blocks.
constexpr std::uint32_t MaxRecordSize = 65534;
constexpr std::size_t MaxTableDescriptionLength = 100;
// The header keeps the last-update time as days since 0001-01-01 minus one,
// that is the day count from 1899-12-30 less this bias.
constexpr double LastUpdatedBias = 693594.0;
constexpr std::size_t PasswordCheckSize = 16;
// Where the header keeps its last-update time.
constexpr std::size_t DataHeaderLastUpdatedOffset = 63;

struct TDataHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t Version = 0;
  std::array<std::uint8_t, 16> Signature{};
  std::uint32_t FreeRecordHead = 0;
  std::int32_t NextRecordNumber = 0;
  std::int32_t LastRecordID = 0;
  std::int32_t LastAutoIncValue = 0;
  std::int32_t RecordCount = 0;
  std::uint16_t RecordSize = 0;
  std::uint16_t FieldCount = 0;
  std::int16_t BlobFieldCount = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t BlobVersion = 0;
  std::int32_t IndexPageSize = 0;
  double LastUpdated = 0;  // as stored: days since 1899-12-30 minus LastUpdatedBias
  std::string Description;
  bool Encrypted = false;
  std::array<std::uint8_t, PasswordCheckSize> PasswordCheck{};
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  // In memory only: changed since the last read or write.
  bool Changed = false;
};

// Decodes the 512 bytes at Image. Changed is cleared; unused bytes are
// ignored.
void ReadDataHeader(const std::uint8_t* Image, TDataHeader& Header);
// Encodes Header into 512 bytes at Image; unused bytes are zero.
void WriteDataHeader(const TDataHeader& Header, std::uint8_t* Image);

// Checks the header values the file classes compute with before any of them
// is used (sizes that divide or size a buffer, counts that index a list),
// raising 8961 with Where. Faults that the header repair can mend (a record
// size that does not match the fields, wrong counts) are left to it.
void CheckDataHeaderBounds(const TDataHeader& Header, const TErrorArgs& Where);
// The same test, answering instead of raising.
bool IsDataHeaderInBounds(const TDataHeader& Header);
// The part of it an open for the header repair keeps: the values the repair
// cannot rebuild (the field count, which sizes the descriptor read, and the
// unit sizes of the index and BLOB files). The record size, the next record
// number and the BLOB field count it rebuilds from the fields and the
// file's length, so it examines them raw.
void CheckRepairableDataHeaderBounds(const TDataHeader& Header, const TErrorArgs& Where);

// Limits of the BLOB block size and the index page size of a table.
constexpr std::int32_t MinBlobBlockSize = 64;
constexpr std::int32_t MaxBlobBlockSize = 65536;
constexpr std::int32_t MinIndexPageSize = 1024;
constexpr std::int32_t MaxIndexPageSize = 16384;
// The page size of a table created without one.
constexpr std::int32_t DefaultIndexPageSize = 4096;
bool IsValidBlobBlockSize(std::int32_t size);
bool IsValidIndexPageSize(std::int32_t size);

}  // namespace tarn
