#include "app/mail/windows/EmailSettings.h"

#include <charconv>

#include "app/widgets/IniFile.h"

namespace belvane {
namespace {

constexpr char kSection[] = "Email";

}  // namespace

TEmailSettings TEmailSettings::Read(const TIniFile& ini) {
  TEmailSettings settings;
  settings.ServerName = ini.ReadString(kSection, "ServerName", "");
  settings.ServerPort = std::to_string(ini.ReadInteger(kSection, "ServerPort", 25));
  settings.SSL = ini.ReadBool(kSection, "SSL", false);
  settings.ServerUser = ini.ReadString(kSection, "ServerUser", "");
  settings.ServerPassword = ini.ReadString(kSection, "ServerPassword", "");
  settings.Authentication = ini.ReadBool(kSection, "SMTPAuthenticationType", false);
  settings.Email = ini.ReadString(kSection, "Email", "");
  return settings;
}

void TEmailSettings::Write(TIniFile& ini) const {
  std::int32_t port = 0;
  std::from_chars(ServerPort.data(), ServerPort.data() + ServerPort.size(), port);
  ini.WriteString(kSection, "ServerName", ServerName);
  ini.WriteInteger(kSection, "ServerPort", port);
  ini.WriteBool(kSection, "SSL", SSL);
  ini.WriteString(kSection, "ServerUser", ServerUser);
  ini.WriteString(kSection, "ServerPassword", ServerPassword);
  ini.WriteBool(kSection, "SMTPAuthenticationType", Authentication);
  ini.WriteString(kSection, "Email", Email);
}

std::string AttachmentFolder(const TIniFile& ini, const std::string& appDir) {
  return ini.ReadString(kSection, "Attachment", appDir);
}

void SetAttachmentFolder(TIniFile& ini, const std::string& folder) { ini.WriteString(kSection, "Attachment", folder); }

}  // namespace belvane
