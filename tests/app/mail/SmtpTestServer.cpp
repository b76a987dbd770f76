/*
 * Runs a Python SMTP server as a child process for the mail tests and reads back what it took.
 * Parent and child share one temporary folder: the constructor may put a certificate there, starts
 * the script and waits for a file named port. Received reads the numbered envelope and data files
 * from the same folder. ClosedPort supplies the opposite case, a port where connecting fails.
 */
#include "SmtpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace belvane::testing {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void MakeCertificate(const TempDir& folder) {
  const auto result = RunCommand({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  folder.File("key.pem"), "-out", folder.File("cert.pem"), "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                 /*quiet=*/true);
  if (result.ExitCode != 0) throw std::runtime_error("openssl could not make the test certificate");
}

}  // namespace

std::string MailTestScript(const std::string& name) { return std::string(BELVANE_MAIL_TEST_SCRIPTS) + "/" + name; }

TSmtpTestServer::TSmtpTestServer(const TSmtpServerOptions& options) {
  std::vector<std::string> argv = {"/usr/bin/python3", MailTestScript("smtp_server.py"), FFolder.Path().string()};
  if (!options.User.empty()) {
    argv.push_back("--auth");
    argv.push_back(options.User + ":" + options.Password);
  }
  if (options.Tls) {
    MakeCertificate(FFolder);
    argv.insert(argv.end(), {"--tls", FFolder.File("cert.pem"), FFolder.File("key.pem")});
  }
  FProcess = std::make_unique<TBackgroundProcess>(argv);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The file is looked for before the process is checked, every 20 ms. A script that exits early
  // ends the wait at once; one that hangs ends it after 30 seconds.
  while (!std::filesystem::exists(FFolder.File("port"))) {
    if (!FProcess->Running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the test SMTP server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FPort = std::stoi(ReadWholeFile(FFolder.File("port")));
}

std::vector<TReceivedMessage> TSmtpTestServer::Received() const {
  std::vector<TReceivedMessage> messages;
  // Numbers start at 1 and the first gap ends the list: with envelope-1 and envelope-2 present,
  // the loop stops at n = 3.
  for (int n = 1;; ++n) {
    const std::string envelopeFile = FFolder.File("envelope-" + std::to_string(n) + ".txt");
    if (!std::filesystem::exists(envelopeFile)) break;
    TReceivedMessage message;
    std::istringstream lines(ReadWholeFile(envelopeFile));
    std::getline(lines, message.MailFrom);
    for (std::string line; std::getline(lines, line);) message.Recipients.push_back(line);
    message.Data = ReadWholeFile(FFolder.File("data-" + std::to_string(n) + ".eml"));
    messages.push_back(std::move(message));
  }
  return messages;
}

int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  const int port = ntohs(address.sin_port);
  close(fd);  // bound but never listening, and now released
  return port;
}

}  // namespace belvane::testing
