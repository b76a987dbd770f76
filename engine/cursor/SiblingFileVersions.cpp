#include "engine/cursor/SiblingFileVersions.h"

#include <array>
#include <cstdint>
#include <optional>

#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataPassword.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/EngineFile.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// The first bytes of the table's file of Kind; fewer when the file is
// shorter, nothing when it is missing.
std::optional<std::size_t> ReadFileStart(TDataDirectory& directory, const std::string& tableName, TTableFileKind kind,
                                         std::span<std::uint8_t> bytes, std::string& bareName) {
  const TEngineSettings& settings = directory.Engine.Settings();
  const std::string name = ReplaceOrAppendFileExt(tableName, settings.TableDataExtension,
                                                  TableFileExtension(settings, kind, TTableFileExtensions::Table));
  TEngineFile file(directory.Engine);
  file.FileName = directory.ResolveFileName(directory.Path + name, false);
  // As the folder spells it.
  bareName = file.FileName.substr(file.FileName.find_last_of('/') + 1);
  file.InMemory = directory.IsInMemory();
  file.ReadOnly = true;
  if (!file.Exists()) return std::nullopt;
  // Closed with the object, also when the read fails.
  file.Open();
  TFileSectionGuard guard(file);
  file.Seek(kSeekStart, 0);
  return static_cast<std::size_t>(file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()), true));
}

}  // namespace

std::vector<std::string> SiblingFilesOfAnotherVersion(TDataDirectory& Directory, const std::string& TableName,
                                                      std::span<const std::uint8_t, TableFileHeaderSize> DataHeader) {
  std::vector<std::string> files;
  if (DataHeader[HeaderVersionOffset] != TableFormatVersion ||
      !IsEngineSignature(Directory.Engine, DataHeader.data() + HeaderSignatureOffset)) {
    return files;
  }
  TDataHeader header;
  ReadDataHeader(DataHeader.data(), header);
  // The other headers are enciphered as the records are.
  const TDataPassword* password = nullptr;
  if (header.Encrypted) {
    password = Directory.Session.FindPasswordByDigest(header.PasswordCheck);
    if (password == nullptr) return files;
  }
  std::vector<TTableFileKind> kinds = {TTableFileKind::Index};
  if (header.BlobFieldCount > 0) kinds.push_back(TTableFileKind::Blob);
  for (const TTableFileKind kind : kinds) {
    // The version byte lies in the second cipher block.
    std::array<std::uint8_t, 16> start{};
    std::string name;
    const std::optional<std::size_t> got = ReadFileStart(Directory, TableName, kind, start, name);
    // A missing index file is made anew by the next open.
    if (!got) continue;
    if (*got < start.size()) {
      files.push_back(name);
      continue;
    }
    if (password != nullptr) password->DecryptBuffer(start.data(), start.size());
    if (start[HeaderVersionOffset] != TableFormatVersion) files.push_back(name);
  }
  return files;
}

}  // namespace tarn
