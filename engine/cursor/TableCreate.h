// The creation of a table's files from its definition: the checks of
// TableValidation, the refusal of a table that exists, the files through the
// database directory, and the text-index parameters. It needs no cursor: a
// cursor's CreateTable runs its own guards (exclusive, writable, pending
// transaction), calls CreateTableFiles and then opens the table as usual.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/CharSet.h"
#include "engine/base/LocaleText.h"
#include "engine/cursor/TableValidation.h"

namespace tarn {

class TDataDirectory;
class TDataTable;

// The table-wide values of a new table.
struct TTableProperties {
  TLocaleId LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  // Cut to 100 characters.
  std::string Description;
  // Each rounded up to a multiple of 8 before it is checked.
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  // -1 stands for 0.
  std::int32_t LastAutoIncValue = 0;
};

// The text-index parameters a new table starts with: the engine's default
// stop words and character sets, each replaced by what is given here (a set
// with no member counts as not given).
struct TTextIndexSettings {
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

struct TCreateTableOptions {
  // What errors call the table; the table's name when empty.
  std::string DisplayName;
  // An existing table of the name is replaced rather than refused (13060).
  bool Replace = false;
  // The files take the temporary extensions.
  bool Temporary = false;
  bool DiscardOnClose = false;
  // The files of a table on disk that is not temporary are made under a
  // name of their own and take the table's names only once they are whole
  // and on disk (with the session's forced flush). Off for the copy a swap
  // writes under a name its own marker covers.
  bool Durable = true;
};

// Validates and completes Structure (ValidateTableDefinition, computed fields
// refused), refuses an existing table unless Replace, and creates the
// table's files in Directory: data file, index file, and BLOB file when a
// field is a BLOB. A table with a text index on any field gets the text-index
// parameters written; one without reads the engine's defaults until
// parameters are set. The table is closed again when this returns.
//
// Every check raises before a file is touched. A failure once the files
// exist removes them, so no part of a table is left behind; with Durable
// neither does a process killed meanwhile, nor a power cut, and the table
// is on disk when this returns.
void CreateTableFiles(TDataDirectory& directory, const std::string& name, TTableProperties properties,
                      TTableStructure& structure, const TTextIndexSettings& textSettings,
                      const TCreateTableOptions& options);

// Makes Table, an emptied temporary table taken from the session's pool
// (TempTablePool.h) and listed in its folder again, the new table the same
// arguments would create, without a file created or a byte written: each
// header is set up in memory as the creation's writes would have left it,
// for the next flush to write. The checks are CreateTableFiles's. A table
// with a text index or text-index parameters is refused (such a table is
// made by CreateTableFiles). The table is open, with no user.
void RenewTableFiles(TDataTable& table, TTableProperties properties, TTableStructure& structure,
                     const TCreateTableOptions& options);

// Rounds a page or block size up to a multiple of 8.
std::int32_t RoundUpToMultipleOf8(std::int32_t size);

}  // namespace tarn
