/*
 * Reads and writes one INI section through FIni; the folder getters ask for an empty default and
 * replace an empty result themselves, so a missing key and a blank one end alike.
 */
#include "app/shell/GeneralSettings.h"

#include <algorithm>

namespace belvane {
namespace {

constexpr const char* kSection = "General";

}  // namespace

TGeneralSettings::TGeneralSettings(const std::string& iniFileName, std::string appDir)
    : FIni(iniFileName), FAppDir(std::move(appDir)) {}

std::string TGeneralSettings::DataFolder() const {
  std::string folder = FIni.ReadString(kSection, "Data", {});
  // An empty value names no folder; taking it literally would put the
  // database in the root folder.
  if (folder.empty()) return FAppDir + "data/";
  // Converted before the two tests below, which look only for '/': with home folder "/app/",
  // "\srv\db" gives "/srv/db/" and "db" gives "/app/db/".
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.front() != '/') folder = FAppDir + folder;
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool TGeneralSettings::Prompt() const { return FIni.ReadBool(kSection, "Prompt", false); }

void TGeneralSettings::SetPrompt(bool value) { FIni.WriteBool(kSection, "Prompt", value); }

std::string TGeneralSettings::BackupFolder() const {
  const std::string folder = FIni.ReadString(kSection, "Backup", {});
  return folder.empty() ? FAppDir : folder;
}

void TGeneralSettings::SetBackupFolder(const std::string& folder) { FIni.WriteString(kSection, "Backup", folder); }

}  // namespace belvane
