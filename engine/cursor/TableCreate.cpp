#include "engine/cursor/TableCreate.h"

#include <exception>
#include <utility>

#include "engine/base/LocaleStringList.h"
#include "engine/cursor/TextIndex.h"
#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

TTableDefinition MakeDefinition(const TTableProperties& properties, const TTableStructure& structure) {
  TTableDefinition definition;
  definition.Fields = structure.Fields;
  definition.Indexes = structure.Indexes;
  definition.HasTextIndex = true;
  definition.TextIndex = structure.TextIndex;
  definition.Description = properties.Description.substr(0, MaxTableDescriptionLength);
  definition.LocaleID = properties.LocaleID;
  definition.UserMajorVersion = properties.UserMajorVersion;
  definition.UserMinorVersion = properties.UserMinorVersion;
  definition.LastAutoIncValue = properties.LastAutoIncValue == -1 ? 0 : properties.LastAutoIncValue;
  definition.IndexPageSize = properties.IndexPageSize;
  definition.BlobBlockSize = properties.BlobBlockSize;
  definition.Encrypted = properties.Encrypted;
  definition.Password = properties.Password;
  return definition;
}

bool HasGivenTextSettings(const TTextIndexSettings& settings) {
  return settings.StopWords.has_value() || !settings.SpaceChars.IsEmpty() || !settings.IncludeChars.IsEmpty();
}

// The engine's defaults, each replaced by what the caller gave.
void WriteTextIndexParams(TDataTable& table, TLocaleId locale, const TTextIndexSettings& settings) {
  std::vector<std::string> words;
  TCharSet spaceChars;
  TCharSet includeChars;
  TEngineHooks::GetDefaultTextIndexParams(words, spaceChars, includeChars);
  if (settings.StopWords) words = *settings.StopWords;
  if (!settings.SpaceChars.IsEmpty()) spaceChars = settings.SpaceChars;
  if (!settings.IncludeChars.IsEmpty()) includeChars = settings.IncludeChars;
  TLocaleStringList stopWords;
  for (const std::string& word : words) stopWords.Add(word);
  TTextIndexParams params;
  params.Set(locale, &stopWords, spaceChars, includeChars);
  TTextParamsFileStore store(table.Standard().Index, nullptr);
  params.Write(store);
}

// The files of a table just created, as they stand on disk.
struct TCreatedFile {
  std::string Name;
  bool InMemory = false;
};

std::vector<TCreatedFile> CreatedFiles(TDataTable& table) {
  std::vector<TCreatedFile> files;
  for (TTableFileKind kind : AllTableFileKinds) {
    TBufferedFile& file = table.File(kind);
    if (file.IsOpen) files.push_back({file.FileName, file.InMemory});
  }
  return files;
}

void CloseCreatedTable(TDataDirectory& directory, TDataTable& table, const TCreateTableOptions& options) {
  directory.CloseTable(table, false, false, false, options.Temporary);
}

// Nothing of a table that failed part way may stay: its cached changes are
// dropped, it is closed, and its files go. Errors here would hide the one
// that brought us here, so they are swallowed.
void RemoveCreatedTable(TDataDirectory& directory, TDataTable& table, const TCreateTableOptions& options) noexcept {
  const std::vector<TCreatedFile> files = CreatedFiles(table);
  try {
    table.DiscardBuffers(false, false, false);
  } catch (...) {
  }
  // A close whose flush fails leaves the table listed, its use given back;
  // the second close only takes it off the list.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      CloseCreatedTable(directory, table, options);
      break;
    } catch (...) {
    }
  }
  for (const TCreatedFile& file : files) directory.Engine.DeleteFile(file.Name, file.InMemory);
}

void CheckNewTable(const TDataDirectory& directory, const std::string& name, TTableProperties& properties,
                   TTableStructure& structure, const TCreateTableOptions& options) {
  const std::string displayName = options.DisplayName.empty() ? name : options.DisplayName;
  const TErrorArgs where{.Database = directory.DatabaseName, .Table = displayName};
  properties.BlobBlockSize = RoundUpToMultipleOf8(properties.BlobBlockSize);
  properties.IndexPageSize = RoundUpToMultipleOf8(properties.IndexPageSize);
  const TTableLimits limits{properties.LocaleID, properties.Encrypted, properties.Password, properties.IndexPageSize,
                            properties.BlobBlockSize};
  ValidateTableDefinition(limits, {.AssignOffsets = true, .AllowComputed = false}, structure, where);
}

}  // namespace

std::int32_t RoundUpToMultipleOf8(std::int32_t size) {
  if (size > INT32_MAX - 7) return size;
  return size <= 0 ? size : (size + 7) / 8 * 8;
}

void RenewTableFiles(TDataTable& table, TTableProperties properties, TTableStructure& structure,
                     const TCreateTableOptions& options) {
  CheckNewTable(table.Directory, table.Name, properties, structure, options);
  if (structure.TextIndex.KeyFieldCount > 0) {
    RaiseError(err::AccessDenied, {.Database = table.Directory.DatabaseName, .Table = table.Name});
  }
  table.DisplayName = options.DisplayName;
  table.RenewFiles(MakeTableWriter(MakeDefinition(properties, structure), true));
  // The change counters as the creation's writes and its forced flush would
  // have left them, less the one write of the data header that its pending
  // descriptors will force: written out with its rows, the table's headers
  // are a new table's.
  table.MarkHeadersChanged(false, true, true);
}

namespace {

// Creates the files of table name and writes them, as CreateTableFiles
// says, once the checks are done.
void WriteNewTable(TDataDirectory& directory, const std::string& name, const TTableProperties& properties,
                   const TTableStructure& structure, const TTextIndexSettings& textSettings,
                   const TCreateTableOptions& options) {
  TDataTable& table = directory.CreateTable(name, MakeTableWriter(MakeDefinition(properties, structure)),
                                            options.DiscardOnClose, options.Temporary, options.DisplayName);
  try {
    if (structure.TextIndex.KeyFieldCount > 0 || HasGivenTextSettings(textSettings)) {
      WriteTextIndexParams(table, properties.LocaleID, textSettings);
    }
    table.FlushBuffers(false, true, true, true, false);
  } catch (...) {
    RemoveCreatedTable(directory, table, options);
    throw;
  }
  const std::vector<TCreatedFile> files = CreatedFiles(table);
  try {
    CloseCreatedTable(directory, table, options);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // The close failed after giving the table back: only its files remain.
    try {
      CloseCreatedTable(directory, table, options);
    } catch (...) {
    }
    for (const TCreatedFile& file : files) directory.Engine.DeleteFile(file.Name, file.InMemory);
    std::rethrow_exception(failure);
  }
}

}  // namespace

void CreateTableFiles(TDataDirectory& directory, const std::string& name, TTableProperties properties,
                      TTableStructure& structure, const TTextIndexSettings& textSettings,
                      const TCreateTableOptions& options) {
  const std::string displayName = options.DisplayName.empty() ? name : options.DisplayName;
  const TErrorArgs where{.Database = directory.DatabaseName, .Table = displayName};
  CheckNewTable(directory, name, properties, structure, options);
  if (!options.Durable || options.Temporary || directory.IsInMemory()) {
    if (!options.Replace && directory.TableExists(name, false, options.Temporary)) RaiseError(err::TableExists, where);
    WriteNewTable(directory, name, properties, structure, textSettings, options);
    return;
  }
  // The files are made whole under a name of their own and then take the
  // table's names as a swap does: a process killed, or a power cut, at
  // any moment leaves no table, or the table whole and on disk. What a
  // create or a swap cut short left of the name is ended first.
  TTableSwap swap(directory, name);
  if (!options.Replace && directory.TableExists(name, false, false)) RaiseError(err::TableExists, where);
  TCreateTableOptions copyOptions = options;
  copyOptions.DisplayName = displayName;
  WriteNewTable(directory, swap.CopyName(), properties, structure, textSettings, copyOptions);
  swap.SwapIn({.KeepOld = false});
}

}  // namespace tarn
