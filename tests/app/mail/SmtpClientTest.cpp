// Sends to the test SMTP server (aiosmtpd) as a real process on 127.0.0.1.
#include "app/mail/SmtpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mail/CurlLibrary.h"
#include "app/mail/MailError.h"
#include "app/mail/MimeWriter.h"
#include "PythonReader.h"
#include "SmtpTestServer.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Date and MessageId stay empty and are stamped on writing, so two writes would differ. Each test
// therefore writes once and compares what arrived with those same bytes.
TMailMessage MessageToSend() {
  TMailMessage message;
  message.From = "Ann Seller <ann@shop.test>";
  message.To = {"\"Doe, Jane\" <j@x.test>", "b@x.test"};
  message.Cc = {"c@x.test"};
  message.Bcc = {"hidden@x.test"};
  message.Subject = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e";
  // SMTP ends the data at a line with a single dot, so a client doubles each dot that starts a
  // line and the server removes the extra one. These lines show that the text arrives with neither
  // too many dots nor too few, and is not cut off.
  message.Text = "Hello\n.\n..\n.leading dot\n" + std::string(2000, 'q') + "\nBye";
  message.Attachments = {{"data.bin", "application/octet-stream", std::string(70000, '\x01') + "\r\n.\r\n"}};
  return message;
}

// The envelope, not the headers, decides who gets the message, so the Bcc addresses have to be in
// it. The order To, Cc, Bcc is the one in which the server is expected to see the recipients.
TSmtpEnvelope EnvelopeOf(const TMailMessage& message) {
  TSmtpEnvelope envelope{message.From, {}};
  for (const auto* list : {&message.To, &message.Cc, &message.Bcc}) {
    envelope.Recipients.insert(envelope.Recipients.end(), list->begin(), list->end());
  }
  return envelope;
}

// Login and TLS are left at their defaults here; the tests about them switch them on.
TSmtpSettings SettingsFor(const testing::TSmtpTestServer& server) {
  TSmtpSettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = server.Port();
  return settings;
}

// The reason of the error a send raises, or "" when it went through.
std::string SendFailure(const TSmtpSettings& settings, const TSmtpEnvelope& envelope, const std::string& data) {
  try {
    // The empty function in the last place means that no progress is reported. Exceptions of other
    // types are not caught and fail the test.
    TSmtpClient(settings).Send(envelope, data, {});
  } catch (const EMailError& error) {
    return error.what();
  }
  return "";
}

TEST(SmtpClientTest, ServerGetsEnvelopeForEveryAddressAndDataWithoutBcc) {
  testing::TSmtpTestServer server;
  const TMailMessage message = MessageToSend();
  const TWrittenMessage written = TMimeWriter().Write(message);
  std::vector<std::string> progress;
  // The progress texts are only collected here and checked after the send, when the final count is
  // known.
  TSmtpClient(SettingsFor(server)).Send(EnvelopeOf(message), written.Transmitted, [&](const std::string& text) {
    progress.push_back(text);
  });

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  // The message names the sender with a display name, but the envelope carries the bare mailbox.
  // The same goes for the recipients below.
  EXPECT_EQ(received[0].MailFrom, "ann@shop.test");
  EXPECT_EQ(received[0].Recipients, (std::vector<std::string>{"j@x.test", "b@x.test", "c@x.test", "hidden@x.test"}));
  // Equal bytes mean that nothing was added, lost or re-encoded on the way, the doubled dots
  // included.
  EXPECT_EQ(received[0].Data, written.Transmitted);
  EXPECT_EQ(received[0].Data.find("hidden@x.test"), std::string::npos);

  // Counted from what was handed over: rising, never past the size, ending at it.
  const std::string total = std::to_string(written.Transmitted.size());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "Sending " + total + " bytes of " + total + " bytes.");
  // Starting at 0 and asking for a strict rise means that the first report must already count some
  // bytes and that no count is reported twice.
  std::size_t last = 0;
  for (const auto& text : progress) {
    std::size_t sent = 0;
    std::size_t of = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "Sending %zu bytes of %zu bytes.", &sent, &of), 2) << text;
    EXPECT_EQ(of, written.Transmitted.size());
    EXPECT_LE(sent, of);
    EXPECT_GT(sent, last);
    last = sent;
  }
}

TEST(SmtpClientTest, PastedHeaderInTheSubjectReachesNobody) {
  testing::TSmtpTestServer server;
  TMailMessage message = MessageToSend();
  // With Cc and Bcc emptied, the two To addresses are the whole envelope, so a recipient taken
  // from the pasted subject would stand out.
  message.Cc.clear();
  message.Bcc.clear();
  message.Subject = "Hello\r\nBcc: x@y.test";
  const std::string data = TMimeWriter().Write(message).Transmitted;
  TSmtpClient(SettingsFor(server)).Send(EnvelopeOf(message), data, {});

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Recipients, (std::vector<std::string>{"j@x.test", "b@x.test"}));
  // Python reads what the server received rather than what was written, so this covers the full
  // way from the subject field to the recipient.
  const auto python = testing::ReadWithPython(received[0].Data);
  EXPECT_EQ(python.HeaderCounts.at("subject"), 1);
  EXPECT_EQ(python.HeaderCounts.count("bcc"), 0u);
  EXPECT_EQ(python.Subject, "Hello Bcc: x@y.test");
}

TEST(SmtpClientTest, RefusalsAndUnreachableServersRaiseWithTheReason) {
  testing::TSmtpTestServer server;
  const TMailMessage message = MessageToSend();
  const std::string data = TMimeWriter().Write(message).Transmitted;

  TSmtpEnvelope refused = EnvelopeOf(message);
  // One refused recipient is enough to fail the send, although the four others are accepted
  // addresses. The error has to pass on the server's own reply.
  refused.Recipients.push_back("Nobody <refused@x.test>");
  EXPECT_NE(SendFailure(SettingsFor(server), refused, data).find("550 5.1.1 Mailbox refused"), std::string::npos);

  TSmtpSettings closed = SettingsFor(server);
  closed.Port = testing::ClosedPort();
  const std::string closedReason = SendFailure(closed, EnvelopeOf(message), data);
  // The fixed opening is followed by the transport's reason, which has to name the host so that
  // the user can tell which server was meant.
  EXPECT_NE(closedReason.find("The message could not be sent: "), std::string::npos);
  EXPECT_NE(closedReason.find("127.0.0.1"), std::string::npos) << closedReason;

  // A recipient that would smuggle an SMTP command is refused before connecting.
  TSmtpEnvelope smuggled = EnvelopeOf(message);
  smuggled.Recipients.push_back("x@y.test>\r\nRCPT TO:<other@y.test");
  EXPECT_NE(SendFailure(SettingsFor(server), smuggled, data).find("is not a valid e-mail address"), std::string::npos);

  EXPECT_EQ(SendFailure(SettingsFor(server), {message.From, {}}, data), "The message has no recipient.");
  // The check stands after all the failed sends to this server, so it shows that none of them
  // delivered anything, not even to the accepted recipients.
  EXPECT_TRUE(server.Received().empty());
}

TEST(SmtpClientTest, AuthLoginOnlyWithTheRightPassword) {
  // The server is given the user, the password and whether it speaks TLS, in that order.
  testing::TSmtpTestServer server({"ann", "s3cret", false});
  const TMailMessage message = MessageToSend();
  const std::string data = TMimeWriter().Write(message).Transmitted;
  TSmtpSettings settings = SettingsFor(server);
  settings.Authenticate = true;
  settings.User = "ann";

  settings.Password = "wrong";
  const std::string reason = SendFailure(settings, EnvelopeOf(message), data);
  // 535 is the SMTP reply for rejected credentials, so the failure came from the login and not
  // from the connection.
  EXPECT_NE(reason.find("535"), std::string::npos) << reason;
  // These settings do not log in at all. Only the fact of a failure is checked, not its wording.
  TSmtpSettings anonymous = SettingsFor(server);
  EXPECT_NE(SendFailure(anonymous, EnvelopeOf(message), data), "");
  // Checked before the good send, so that the single message counted at the end can only come from
  // it.
  EXPECT_TRUE(server.Received().empty());

  settings.Password = "s3cret";
  EXPECT_EQ(SendFailure(settings, EnvelopeOf(message), data), "");
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.Received()[0].Data, data);
}

TEST(SmtpClientTest, ImplicitTlsChecksTheCertificate) {
  // The server speaks TLS from the first byte, which is what the Ssl setting below asks of the
  // client.
  testing::TSmtpTestServer server({"", "", true});
  const TMailMessage message = MessageToSend();
  const std::string data = TMimeWriter().Write(message).Transmitted;
  TSmtpSettings settings = SettingsFor(server);
  settings.Ssl = true;

  // The system's authorities do not know the test certificate.
  EXPECT_NE(SendFailure(settings, EnvelopeOf(message), data), "");
  EXPECT_TRUE(server.Received().empty());

  // Nothing but the authority file changes between the two sends, so the first one failed because
  // the certificate was not trusted, and the second shows that the connection itself works.
  settings.CaFile = server.CertificateFile();
  EXPECT_EQ(SendFailure(settings, EnvelopeOf(message), data), "");
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.Received()[0].Data, data);
}

TEST(SmtpClientTest, AMissingTransportLibraryRaisesNamingIt) {
  try {
    // Loading happens in the constructor. FAIL is reached only if that does not throw, and it
    // leaves the test.
    TCurlLibrary library("libbelvane-no-such-curl.so.4");
    FAIL() << "a library that is not there loaded";
  } catch (const EMailError& error) {
    const std::string text = error.what();
    // Only the start is compared, because the text in the brackets comes from the system's loader
    // and can vary.
    EXPECT_EQ(text.rfind("The mail connection could not be set up: libbelvane-no-such-curl.so.4 could not be loaded (", 0),
              0u)
        << text;
  }
  // A library without libcurl's functions is refused too.
  try {
    // This library can be loaded, so the error has to come from the later step that looks up the
    // functions. The test needs libz.so.1 on the machine, or it would meet the loading error
    // instead.
    TCurlLibrary library("libz.so.1");
    FAIL() << "a library without libcurl's functions was taken";
  } catch (const EMailError& error) {
    EXPECT_NE(std::string(error.what()).find("libz.so.1 has no curl_global_init"), std::string::npos) << error.what();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
