// What an alteration gives an existing table (TDataCursor::AlterTable): its
// new properties, fields, indexes and text-index parameters.
//
// Field identity: a new field descriptor carries the field number of the old
// field whose values it continues; a number no old field has is a new field.
// Values follow the number, not the name, so a renamed field keeps them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/LocaleText.h"
#include "engine/cursor/TableCreate.h"

namespace tarn {

struct TAlterTableArguments {
  TLocaleId LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  // Cut to 100 characters.
  std::string Description;
  // Each rounded up to a multiple of 8 before it is checked.
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  bool Encrypted = false;
  std::string Password;
  // The table's last auto-increment value becomes at least this; -1 keeps
  // the table's own.
  std::int32_t LastAutoIncValue = -1;
  // Fields (numbered as above), the primary index, the secondary indexes
  // and the full-text index.
  TTableStructure Structure;
  // Absent stop words and empty character sets keep the table's own.
  TTextIndexSettings TextSettings;
  // A full rebuild deletes the old files instead of keeping them under the
  // backup extensions.
  bool NoBackup = false;
};

// The cheapest way to give a table its new structure.
enum class TAlterWay : std::uint8_t {
  // Names, descriptions and header values only: no record or key moves.
  Definitions,
  // Some indexes (the full-text index among them) are built again.
  Indexes,
  // Every record is copied into a new table whose files replace the old.
  FullRebuild,
};

}  // namespace tarn
