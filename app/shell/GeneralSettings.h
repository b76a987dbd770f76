// The keys of the settings file's General section, typed, with their
// defaults. Every call reads or writes the file again (see TIniFile).
#pragma once

#include <string>

#include "app/widgets/IniFile.h"

namespace belvane {

class TGeneralSettings {
 public:
  // AppDir is the home folder (ending in "/"), the base of the defaults and
  // of relative folders.
  TGeneralSettings(const std::string& iniFileName, std::string appDir);

  // Data: the database folder, ending in "/". "\" is read as "/"; a relative
  // folder is taken from the home folder; a missing or empty value gives
  // AppDir + "data/".
  std::string DataFolder() const;

  // Prompt: whether the program offers a backup on exit; false by default.
  bool Prompt() const;
  void SetPrompt(bool value);

  // Backup: the folder the backup dialog opens in; AppDir when missing or
  // empty.
  std::string BackupFolder() const;
  void SetBackupFolder(const std::string& folder);

 private:
  TIniFile FIni;
  std::string FAppDir;
};

}  // namespace belvane
