/*
 * Keeps a session's passwords and its use-counted list of open database folders. Lookups search
 * the active passwords; released ones stay alive because tables may still borrow their cipher
 * states. OpenDataDirectory shares or creates a folder entry, HoldDataDirectory adds a use, and
 * CloseDataDirectory gives one back and frees the folder at zero. Teardown has a fixed order:
 * pooled temporary tables, then folders, then passwords.
 */
#include "engine/storage/DataSession.h"

#include <algorithm>

#include "engine/base/LocaleText.h"
#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

std::string FolderPath(const std::string& Text) {
  return EnsureTrailingBackslash(NormalizePathDelimiters(TrimText(Text)));
}

}  // namespace

TDataSession::TDataSession(TDataEngine& Engine_) : Engine(Engine_), PrivateDir(GetTempDirectory()) {}

TDataSession::~TDataSession() {
  // The tables of the folders use the cipher states of the session's
  // passwords until they are closed: the folders go first.
  try {
    // A destructor must not throw. A failure in a folder's CloseAll is rethrown only after the
    // loop has emptied the list, so swallowing it here leaves no folder open.
    CloseDataDirectories();
  } catch (const std::exception&) {
  }
  DeleteAllPasswords();
  ReleasedPasswords.clear();
}

std::string TDataSession::GetPrivateDir() const {
  if (!PrivateDir.empty()) return PrivateDir;
  return FolderPath(GetCurrentDirectoryText());
}

void TDataSession::SetPrivateDir(const std::string& Value) {
  const std::string path = TrimText(Value).empty() ? std::string() : FolderPath(Value).substr(0, 255);
  if (path == PrivateDir) return;
  // The kept result tables live in the folder left behind.
  TempTablePool.Clear();
  PrivateDir = path;
}

bool TDataSession::IsPrivateDirectory(const TDataDirectory& Directory) const {
  // The private path is cut to 255 characters as OpenDataDirectory cuts its own, so an overlong
  // path still compares equal.
  return !Directory.IsInMemory() &&
         CompareShortText(TrimText(Directory.Path), FolderPath(GetPrivateDir()).substr(0, 255)) == 0;
}

// Integer division: the default 20 steps give 5, 30 give 3, and more than 100 give 0.
std::int32_t TDataSession::GetProgressStep() const { return ProgressSteps == 0 ? 100 : 100 / ProgressSteps; }

// ---- Passwords ----------------------------------------------------------------

void TDataSession::AddPassword(const std::string& Text) {
  if (Text.empty() || PasswordExists(Text)) return;
  for (auto it = ReleasedPasswords.begin(); it != ReleasedPasswords.end(); ++it) {
    if ((*it)->SameText(Text)) {
      // Moving the pointer keeps the object's address and cipher state, so tables already using it
      // are unaffected. The iterator is not used after the erase.
      ActivePasswords.push_back(std::move(*it));
      ReleasedPasswords.erase(it);
      return;
    }
  }
  auto password = std::make_unique<TDataPassword>(Engine, this);
  password->SetText(Text);
  ActivePasswords.push_back(std::move(password));
}

void TDataSession::DeletePassword(const std::string& Text) {
  for (auto it = ActivePasswords.begin(); it != ActivePasswords.end(); ++it) {
    if ((*it)->SameText(Text)) {
      ReleasedPasswords.push_back(std::move(*it));
      ActivePasswords.erase(it);
      return;
    }
  }
}

void TDataSession::DeleteAllPasswords() {
  while (!ActivePasswords.empty()) {
    ReleasedPasswords.push_back(std::move(ActivePasswords.back()));
    ActivePasswords.pop_back();
  }
}

bool TDataSession::PasswordExists(const std::string& Text) const { return FindPassword(Text) != nullptr; }

TDataPassword* TDataSession::FindPassword(const std::string& Text) const {
  for (const auto& password : ActivePasswords) {
    if (password->SameText(Text)) return password.get();
  }
  return nullptr;
}

// Deciphers the check value once per active password until one fits, in list order. On null, the
// table's OpenEncryption calls DoPassword and searches again if that answers true.
TDataPassword* TDataSession::FindPasswordByDigest(const std::array<std::uint8_t, 16>& CheckValue) const {
  for (const auto& password : ActivePasswords) {
    if (password->Matches(CheckValue)) return password.get();
  }
  return nullptr;
}

bool TDataSession::DoPassword() { return OnPassword ? OnPassword(*this) : false; }

void TDataSession::SetLocalMode(bool On) {
  // A repeated call must do nothing: a second switch off would move the already emptied
  // SavedOnPassword over the live handler and lose it.
  if (LocalMode == On) return;
  if (On) {
    SavedOnPassword = OnPassword;
  } else {
    // Leaving local mode brings back the handler saved on entry, dropping one set in between.
    OnPassword = std::move(SavedOnPassword);
    SavedOnPassword = nullptr;
  }
  LocalMode = On;
}

void TDataSession::DoGetDatabaseDirectory(const std::string& Name, std::string& Folder,
                                          std::size_t MaxLength) const {
  Folder.clear();
  if (!OnGetDatabaseDirectory) return;
  OnGetDatabaseDirectory(Name, Folder);
  if (Folder.size() > MaxLength) Folder.resize(MaxLength);
}

// ---- Database folders -------------------------------------------------------------

TDataDirectory& TDataSession::OpenDataDirectory(const std::string& DatabaseName, const std::string& Directory,
                                                bool MatchName, bool KeepTablesOpen) {
  std::string path;
  if (!TrimText(Directory).empty()) {
    path = FolderPath(Directory);
  } else if (!IsMemoryDirectoryName(DatabaseName)) {
    path = FolderPath(GetCurrentDirectoryText());
  }
  // Cut before the comparison, since stored paths are cut the same way. The path is empty only for
  // a memory database name given without a directory.
  path = path.substr(0, 255);
  for (const auto& directory : Directories) {
    if (CompareShortText(TrimText(directory->Path), path) != 0) continue;
    if (MatchName && CompareShortText(TrimText(directory->DatabaseName), TrimText(DatabaseName)) != 0) continue;
    // A shared folder keeps the KeepTablesOpen it was created with; the argument counts only for a
    // new entry.
    ++directory->UseCount;
    return *directory;
  }
  auto directory = std::make_unique<TDataDirectory>(*this, path, DatabaseName);
  directory->UseCount = 1;
  directory->KeepTablesOpen = KeepTablesOpen;
  Directories.push_back(std::move(directory));
  return *Directories.back();
}

void TDataSession::CloseDataDirectories() {
  TempTablePool.Clear();
  std::exception_ptr failure;
  while (!Directories.empty()) {
    std::unique_ptr<TDataDirectory> directory = std::move(Directories.front());
    // Off the list before it closes, so a CloseDataDirectory call for it during CloseAll finds
    // nothing and cannot free it twice.
    Directories.erase(Directories.begin());
    try {
      directory->CloseAll();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    directory.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataSession::HoldDataDirectory(TDataDirectory& Directory) {
  for (const auto& directory : Directories) {
    if (directory.get() == &Directory) ++directory->UseCount;
  }
}

void TDataSession::CloseDataDirectory(TDataDirectory* Directory) {
  auto it = std::find_if(Directories.begin(), Directories.end(),
                         [Directory](const auto& entry) { return entry.get() == Directory; });
  // The search compares addresses only, so null or a folder already freed by CloseDataDirectories
  // is ignored.
  if (it == Directories.end() || (*it)->UseCount == 0) return;
  // With two uses, one of them the pool's, this close leaves 1: the idle tables close but the
  // folder stays listed.
  if (--(*it)->UseCount > 0) {
    // Only the kept result tables hold the folder now: what a closed folder
    // would have closed closes.
    if ((*it)->UseCount == 1 && TempTablePool.Holds(**it)) (*it)->CloseIdleTables();
    return;
  }
  std::unique_ptr<TDataDirectory> closing = std::move(*it);
  Directories.erase(it);
  closing.reset();
}

}  // namespace tarn
