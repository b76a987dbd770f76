#include "engine/storage/StaleTempTables.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/base/OSFiles.h"
#include "engine/storage/TempTableClaim.h"

namespace tarn {

namespace {

// The engine's temporary names: up to five digits of a thread identifier
// followed by a counter of up to five digits.
bool IsTempTableName(const std::string& Name) {
  if (Name.empty() || Name.size() > 10) return false;
  for (const char c : Name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Folder's temporary tables that have a file of Extension: the bare name
// of each with the file's name as it stands on disk.
using TTempFiles = std::map<std::string, std::string>;

TTempFiles ListTempFiles(const std::string& Folder, const std::string& Extension) {
  std::vector<std::string> files;
  ListDirectoryFiles(files, Folder + "*" + Extension, true);
  TTempFiles found;
  for (const std::string& file : files) {
    if (file.size() <= Extension.size()) continue;
    const std::string bare = file.substr(0, file.size() - Extension.size());
    if (IsTempTableName(bare)) found.emplace(bare, file);
  }
  return found;
}

// Removes the files of the table whose name Claim holds: the index and
// BLOB files first, then, when they are gone, the data file. While the
// data file is there and claimed no process can claim the name and make
// new ones.
void RemoveClaimedTable(const TTempTableClaim& Claim, const std::string& Folder, const std::string& Bare,
                        const std::vector<TTempFiles>& Others) {
  bool othersGone = true;
  for (const TTempFiles& files : Others) {
    const auto found = files.find(Bare);
    if (found == files.end()) continue;
    const std::string other = Folder + found->second;
    if (FileExistsOnDisk(other) && !RemoveFile(other)) othersGone = false;
  }
  if (othersGone) Claim.Remove();
}

// Removes the files of Folder a killed run was making for a temporary
// table's data file of DataExt when it died, before they took their names:
// those whose claim it takes over. A live maker holds its file's claim, or
// loses the file to us and makes another.
void RemoveMakingFiles(const std::string& Folder, const std::string& DataExt) {
  std::vector<std::string> files;
  ListDirectoryFiles(files, Folder + ".*", true);
  for (const std::string& file : files) {
    const std::string made = TTempTableClaim::MadeName(file);
    if (made.size() <= DataExt.size() || !MatchesFileMask(made, "*" + DataExt) ||
        !IsTempTableName(made.substr(0, made.size() - DataExt.size()))) {
      continue;
    }
    if (const std::unique_ptr<TTempTableClaim> claim = TTempTableClaim::TakeOver(Folder + file)) claim->Remove();
  }
}

}  // namespace

void RemoveStaleTempTables(const std::string& Folder, const TEngineSettings& Settings) {
  std::string folder = NormalizePath(Folder);
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  const std::string& dataExt = Settings.TableDataTempExtension;
  const TTempFiles dataFiles = ListTempFiles(folder, dataExt);
  std::vector<TTempFiles> others;
  for (const std::string* ext : {&Settings.TableIndexTempExtension, &Settings.TableBlobTempExtension}) {
    if (*ext != dataExt) others.push_back(ListTempFiles(folder, *ext));
  }
  for (const auto& [bare, file] : dataFiles) {
    const std::unique_ptr<TTempTableClaim> claim = TTempTableClaim::TakeOver(folder + file);
    if (claim) RemoveClaimedTable(*claim, folder, bare, others);
  }
  RemoveMakingFiles(folder, dataExt);
  // Files of a table whose data file went first (a removal cut short): the
  // name is claimed afresh, as a new table's would be, so that no process
  // takes it while they go.
  std::set<std::string> orphans;
  for (const TTempFiles& files : others) {
    for (const auto& entry : files) {
      if (dataFiles.count(entry.first) == 0) orphans.insert(entry.first);
    }
  }
  for (const std::string& bare : orphans) {
    std::unique_ptr<TTempTableClaim> claim;
    if (TTempTableClaim::Claim(folder + bare + dataExt, claim) == TTempTableClaim::TOutcome::Claimed) {
      RemoveClaimedTable(*claim, folder, bare, others);
    }
  }
}

}  // namespace tarn
