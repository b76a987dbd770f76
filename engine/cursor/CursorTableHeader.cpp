// TDataCursor: the data header of its table, also while the table is not
// open, for questions about a table that needs no open (its properties, or
// whether it is a table of this engine at all before it is deleted or
// renamed).
#include <array>

#include "engine/base/PathNames.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/LegacyTableFormat.h"
#include "engine/cursor/TableUpgrade.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/EngineFile.h"
#include "engine/storage/TableFileFormat.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

// Closes an engine file at the end of a scope.
class TFileClose {
 public:
  explicit TFileClose(TEngineFile& file) : FFile(file) {}
  ~TFileClose() {
    try {
      FFile.Close();
    } catch (...) {
      // Only read from: nothing is lost when the close fails.
    }
  }
  TFileClose(const TFileClose&) = delete;
  TFileClose& operator=(const TFileClose&) = delete;

 private:
  TEngineFile& FFile;
};

}  // namespace

TDataHeader TDataCursor::ReadTableHeader(std::string* password) {
  if (password != nullptr) password->clear();
  if (!IsOpen()) return ReadClosedTableHeader(password);
  // As any read: another process's change is seen first.
  TReadBracket bracket(*this);
  TDataHeader header = Table().GetDataHeader();
  if (password != nullptr && header.Encrypted) *password = Table().GetPassword();
  return header;
}

TDataHeader TDataCursor::ReadClosedTableHeader(std::string* password) {
  // As any open: a swap of the table's files that a killed process left is
  // finished or undone first.
  FinishInterruptedSwapOf(FDirectory, FTableName);
  const TEngineSettings& settings = FDirectory.Engine.Settings();
  TEngineFile file(FDirectory.Engine);
  const std::string name =
      ReplaceOrAppendFileExt(FTableName, settings.TableDataExtension, settings.TableDataExtension);
  file.FileName = FDirectory.ResolveFileName(FDirectory.Path + name, false);
  file.InMemory = FDirectory.IsInMemory();
  file.ReadOnly = true;
  file.Open();
  TFileClose close(file);
  std::array<std::uint8_t, TableFileHeaderSize> image{};
  file.Seek(0, 0);
  if (file.Read(image.data(), static_cast<std::int64_t>(image.size()), true) !=
      static_cast<std::int64_t>(image.size())) {
    Raise(err::InvalidFile);
  }
  if (image[HeaderVersionOffset] <= LastLegacyTableVersion) return ReadClosedLegacyHeader(file, password);
  CheckVersionAndSignature(FDirectory.Engine, image[HeaderVersionOffset], image.data() + HeaderSignatureOffset,
                           ErrorArgs());
  TDataHeader header;
  ReadDataHeader(image.data(), header);
  CheckDataHeaderBounds(header, ErrorArgs());
  if (header.Encrypted) {
    TDataSession& session = FDirectory.Session;
    TDataPassword* found = session.FindPasswordByDigest(header.PasswordCheck);
    while (found == nullptr) {
      if (!session.DoPassword()) Raise(err::PasswordRequired);
      found = session.FindPasswordByDigest(header.PasswordCheck);
    }
    if (password != nullptr) *password = found->GetText();
  }
  return header;
}

// An older file: its 127-byte header, read as the current header it stands
// for. The password an encrypted older table requires is the one stored in
// it; the session must hold it.
TDataHeader TDataCursor::ReadClosedLegacyHeader(TEngineFile& file, std::string* password) {
  std::array<std::uint8_t, LegacyDataHeaderSize> image{};
  file.Seek(0, 0);
  if (file.Read(image.data(), static_cast<std::int64_t>(image.size()), true) !=
      static_cast<std::int64_t>(image.size())) {
    Raise(err::InvalidFile);
  }
  const TLegacyDataHeader legacy = ReadLegacyDataHeader(image, ErrorArgs());
  TDataHeader header = MakeHeaderFromLegacy(legacy, FDirectory.Engine);
  if (header.Encrypted) {
    TDataSession& session = FDirectory.Session;
    std::string text = legacy.Password;
    if (!text.empty()) {
      while (!session.PasswordExists(text)) {
        if (!session.DoPassword()) Raise(err::PasswordRequired);
      }
    } else {
      TDataPassword* found = session.FindPasswordByDigest(header.PasswordCheck);
      while (found == nullptr) {
        if (!session.DoPassword()) Raise(err::PasswordRequired);
        found = session.FindPasswordByDigest(header.PasswordCheck);
      }
      text = found->GetText();
    }
    if (password != nullptr) *password = text;
  }
  return header;
}

}  // namespace tarn
