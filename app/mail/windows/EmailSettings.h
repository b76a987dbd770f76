// The e-mail window's server settings, section Email of the settings file.
#pragma once

#include <string>

namespace belvane {

class TIniFile;

struct TEmailSettings {
  std::string ServerName;
  std::string ServerPort = "25";  // as typed: an empty port marks the settings incomplete
  bool SSL = false;
  std::string ServerUser;
  std::string ServerPassword;  // stored in plain
  bool Authentication = false;
  std::string Email;

  // Reads the section; missing keys give the defaults above.
  static TEmailSettings Read(const TIniFile& ini);
  // Writes every key but the attachment folder, which the attach dialog
  // keeps itself. An empty port is written as 0.
  void Write(TIniFile& ini) const;
};

// The folder the attach dialog opens in; AppDir until one was chosen.
std::string AttachmentFolder(const TIniFile& ini, const std::string& appDir);
void SetAttachmentFolder(TIniFile& ini, const std::string& folder);

}  // namespace belvane
