// Sends one written message to an SMTP server through libcurl, which does
// the dialogue, the dot-stuffing and TLS.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace belvane {

struct TSmtpSettings {
  std::string Host;
  int Port = 25;
  // Implicit TLS (smtps://), the certificate checked against CaFile when
  // given, else against the system's authorities.
  bool Ssl = false;
  std::string CaFile;
  // AUTH LOGIN with these when set; no authentication otherwise.
  bool Authenticate = false;
  std::string User;
  std::string Password;
};

struct TSmtpEnvelope {
  std::string From;                     // an address as typed; its mailbox goes to MAIL FROM
  std::vector<std::string> Recipients;  // every To, CC and BCC address
};

// Told "Sending N bytes of M bytes." as the data goes out; N counts what
// has been handed to libcurl, so it never exceeds M.
using TSmtpProgress = std::function<void(const std::string& text)>;

std::string SendingProgressText(std::size_t sent, std::size_t total);

class TSmtpClient {
 public:
  explicit TSmtpClient(TSmtpSettings settings);

  // Raises EMailError with the server's or libcurl's reason when the
  // connection, the login, any recipient or the data is refused. An
  // address that would break its SMTP command is refused before connecting.
  void Send(const TSmtpEnvelope& envelope, const std::string& data, const TSmtpProgress& progress) const;

 private:
  TSmtpSettings FSettings;
};

}  // namespace belvane
