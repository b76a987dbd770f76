// The test SMTP server (aiosmtpd under the system's Python) as a real
// process on 127.0.0.1 at a free port, and what it recorded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "support/TempDir.h"

namespace belvane::testing {

struct TReceivedMessage {
  std::string MailFrom;
  std::vector<std::string> Recipients;
  std::string Data;
};

struct TSmtpServerOptions {
  std::string User;  // with a user, AUTH LOGIN is offered and required
  std::string Password;
  bool Tls = false;  // implicit TLS with a certificate made for 127.0.0.1
};

class TSmtpTestServer {
 public:
  // Starts the server and waits until it listens; raises when it cannot.
  explicit TSmtpTestServer(const TSmtpServerOptions& options = {});

  int Port() const { return FPort; }
  // The certificate the TLS variant presents, for the client to trust.
  std::string CertificateFile() const { return FFolder.File("cert.pem"); }
  // The messages accepted so far, in order.
  std::vector<TReceivedMessage> Received() const;

 private:
  TempDir FFolder;
  std::unique_ptr<TBackgroundProcess> FProcess;
  int FPort = 0;
};

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
int ClosedPort();

std::string MailTestScript(const std::string& name);

}  // namespace belvane::testing
