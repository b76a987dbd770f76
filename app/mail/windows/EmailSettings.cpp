/*
 * Moves the e-mail settings between a TIniFile and TEmailSettings, and keeps the attach dialog's
 * folder in the same section. Read and Write must use the same key names, or a saved value comes
 * back as its default.
 */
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
  // Read as an integer and turned back into text, so a port that Write stored as 0 comes back as
  // "0", not as empty.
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
  // from_chars leaves port at 0 when the text does not start with a digit or minus sign, or
  // overflows: "587" gives 587, " 587" gives 0. Callers therefore trim the text first.
  std::from_chars(ServerPort.data(), ServerPort.data() + ServerPort.size(), port);
  // One rewrite: a failure leaves the section as it was, never half the
  // settings of the new server.
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  ini.WriteStrings(kSection, {{"ServerName", ServerName},
                              {"ServerPort", std::to_string(port)},
                              {"SSL", flag(SSL)},
                              {"ServerUser", ServerUser},
                              {"ServerPassword", ServerPassword},
                              {"SMTPAuthenticationType", flag(Authentication)},
                              {"Email", Email}});
}

std::string AttachmentFolder(const TIniFile& ini, const std::string& appDir) {
  return ini.ReadString(kSection, "Attachment", appDir);
}

void SetAttachmentFolder(TIniFile& ini, const std::string& folder) { ini.WriteString(kSection, "Attachment", folder); }

}  // namespace belvane
