/*
 * Checks the bytes the mail writer produces: header order and folding, line ends, text encoding,
 * blind copies, stamped dates and ids, and the content type chosen for a file name. The message
 * tests start from one small fixed message and change just the fields they are about. Raw output
 * is examined through helpers that cut the header section at the first blank line and unfold its
 * headers or drop one of them. Where the decoded value matters, the bytes go through our parser or
 * Python's. The date test changes the time zone of the whole process and clears it at its end.
 */
#include "app/mail/MimeWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mail/ContentTypes.h"
#include "app/mail/MimeParser.h"
#include "PythonReader.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Date and MessageId are filled in so that the writer does not stamp its own, which lets tests
// compare exact header lines.
TMailMessage BasicMessage() {
  TMailMessage message;
  message.From = "Ann Seller <ann@shop.test>";
  message.To = {"c@x.test"};
  message.Subject = "Your order";
  message.Date = "Sun, 13 Dec 2026 10:00:00 +0000";
  message.MessageId = "<1@shop.test>";
  message.Text = "Hello";
  return message;
}

// The + 2 keeps the CRLF of the last header, so each header line in the result is ended. Bytes
// must contain a blank line: without one, npos + 2 wraps round to 1 and just the first byte comes
// back.
std::string HeaderSection(const std::string& bytes) { return bytes.substr(0, bytes.find("\r\n\r\n") + 2); }

// The header section's logical lines, unfolded, in order.
std::vector<std::string> Headers(const std::string& bytes) {
  std::vector<std::string> headers;
  const std::string section = HeaderSection(bytes);
  std::size_t start = 0;
  for (auto end = section.find("\r\n"); end != std::string::npos; end = section.find("\r\n", start)) {
    const std::string line = section.substr(start, end - start);
    // A line that starts with a blank or tab continues the header before it. The check for an
    // empty list keeps back() from being called when the very first line is indented.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
      // Unfolding removes the CRLF alone and keeps the blank, so "To: a,\r\n b" becomes "To: a,
      // b".
      headers.back() += line;
    } else {
      headers.push_back(line);
    }
    start = end + 2;
  }
  return headers;
}

// Bytes with the header named Name and its continuation lines taken out.
std::string WithoutHeader(const std::string& bytes, const std::string& name) {
  std::string out;
  // This is the position of the blank line itself, so the loop sees whole header lines with their
  // CRLF, and the tail added at the end brings the blank line and body along unchanged.
  const std::size_t bodyStart = bytes.find("\r\n\r\n") + 2;
  bool dropping = false;
  std::size_t start = 0;
  while (start < bodyStart) {
    const std::size_t end = bytes.find("\r\n", start) + 2;
    const std::string line = bytes.substr(start, end - start);
    // Only a line that starts a header decides whether to drop; continuation lines follow the
    // decision made for their header, so a folded one goes as a whole. The name is matched with
    // its colon and in exact case.
    if (line[0] != ' ' && line[0] != '\t') dropping = line.rfind(name + ":", 0) == 0;
    if (!dropping) out += line;
    start = end;
  }
  return out + bytes.substr(bodyStart);
}

// The limit of 998 does not count the CRLF. A failed ASSERT here leaves this helper, not the test
// that called it.
void ExpectCrlfLinesWithin998(const std::string& bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the message does not end with CRLF";
    const std::string line = bytes.substr(start, end - start);
    EXPECT_LE(line.size(), 998u);
    // The line was cut at the first CRLF, so a CR or LF still inside it stands alone.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line.substr(0, 80);
    start = end + 2;
  }
}

TEST(MimeWriterTest, WritesTheHeadersOfASimpleMessage) {
  TMailMessage message = BasicMessage();
  message.Cc = {"d@x.test", "e@x.test"};
  const auto written = TMimeWriter().Write(message);
  const std::vector<std::string> expected = {
      "Date: Sun, 13 Dec 2026 10:00:00 +0000",
      "From: Ann Seller <ann@shop.test>",
      "To: c@x.test",
      "Cc: d@x.test, e@x.test",
      "Subject: Your order",
      "Message-ID: <1@shop.test>",
      "MIME-Version: 1.0",
      "X-Priority: 3 (Normal)",
      "Content-Type: text/plain; charset=utf-8",
      "Content-Transfer-Encoding: 7bit",
  };
  // Comparing the whole list fixes the order of the headers and also shows that nothing else, such
  // as an empty Bcc or a receipt request, is written.
  EXPECT_EQ(Headers(written.Logged), expected);
  // The text has no break of its own; the CRLF after it comes from the writer.
  EXPECT_EQ(written.Logged.substr(written.Logged.find("\r\n\r\n")), "\r\n\r\nHello\r\n");
}

TEST(MimeWriterTest, PriorityAndReceiptHeaders) {
  const std::pair<TMailPriority, std::string> priorities[] = {
      {TMailPriority::Highest, "X-Priority: 1 (Highest)"}, {TMailPriority::High, "X-Priority: 2 (High)"},
      {TMailPriority::Normal, "X-Priority: 3 (Normal)"},   {TMailPriority::Low, "X-Priority: 4 (Low)"},
      {TMailPriority::Lowest, "X-Priority: 5 (Lowest)"},
  };
  for (const auto& [priority, header] : priorities) {
    TMailMessage message = BasicMessage();
    message.Priority = priority;
    // Just one of the five cases asks for a receipt, so the loop checks both that the header
    // appears and that it stays away.
    message.ReturnReceipt = priority == TMailPriority::High;
    const std::string headers = HeaderSection(TMimeWriter().Write(message).Logged);
    // Searching with a CRLF on both sides matches a whole line. That works because X-Priority is
    // not the first header.
    EXPECT_NE(headers.find("\r\n" + header + "\r\n"), std::string::npos) << header;
    EXPECT_EQ(headers.find("Disposition-Notification-To: Ann Seller <ann@shop.test>\r\n") != std::string::npos,
              message.ReturnReceipt)
        << header;
  }
}

TEST(MimeWriterTest, StampsDateAndUniqueMessageIdWhenEmpty) {
  TMailMessage message = BasicMessage();
  message.Date.clear();
  message.MessageId.clear();
  const auto first = TMimeWriter().Write(message);
  const auto second = TMimeWriter().Write(message);
  const TMailMessage read = TMimeParser().Parse(first.Logged);
  EXPECT_FALSE(read.Date.empty());
  // "@shop.test>" has 11 characters, so finding it at size - 11 means the id ends with the domain
  // of the sender's address.
  EXPECT_EQ(read.MessageId.find("@shop.test>"), read.MessageId.size() - 11) << read.MessageId;
  EXPECT_NE(read.MessageId, TMimeParser().Parse(second.Logged).MessageId);
}

TEST(MimeWriterTest, FormatsTheDateWithEnglishNamesAndTheZoneOffset) {
  // 2026-12-13 14:04:28 UTC was a Sunday.
  setenv("TZ", "UTC", 1);
  // The C library takes up a changed TZ when tzset is called, so each change of the variable is
  // followed by one.
  tzset();
  EXPECT_EQ(FormatMailDate(1797170668), "Sun, 13 Dec 2026 14:04:28 +0000");
  // In a TZ value a positive number means west of UTC. EST5 is therefore five hours behind, and
  // 14:04:28 becomes 09:04:28 with the offset -0500.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(FormatMailDate(1797170668), "Sun, 13 Dec 2026 09:04:28 -0500");
  // The zone belongs to the whole process, so later tests in it would otherwise run in EST5.
  unsetenv("TZ");
  tzset();
}

// The log keeps the blind copies; the copy sent is exactly the log without
// its Bcc header, so no recipient learns of them.
TEST(MimeWriterTest, BccOnlyInTheLoggedCopy) {
  TMailMessage message = BasicMessage();
  message.Bcc = {"hidden@x.test", "\"Secret, Agent\" <s@x.test>"};
  const auto written = TMimeWriter().Write(message);
  EXPECT_NE(written.Logged.find("\r\nBcc: hidden@x.test, \"Secret, Agent\" <s@x.test>\r\n"), std::string::npos);
  EXPECT_EQ(written.Transmitted, WithoutHeader(written.Logged, "Bcc"));
  EXPECT_EQ(written.Transmitted.find("hidden@x.test"), std::string::npos);
  EXPECT_EQ(TMimeParser().Parse(written.Logged).Bcc, message.Bcc);
  EXPECT_TRUE(TMimeParser().Parse(written.Transmitted).Bcc.empty());
}

TEST(MimeWriterTest, PastedLineBreaksNeverStartAHeaderLine) {
  TMailMessage message = BasicMessage();
  message.Subject = "Hello\r\nBcc: x@y.test";
  message.To = {"c@x.test\r\nBcc: z@y.test"};
  message.Cc = {"d@x.test\nX-Injected: 1"};
  message.Attachments = {{"a\r\nContent-Type: text/html.txt", "text/plain\r\nX-Evil: 1", "x"}};
  const auto written = TMimeWriter().Write(message);
  for (const auto& header : Headers(written.Logged)) {
    EXPECT_NE(header.rfind("Bcc", 0), 0u) << header;
    EXPECT_FALSE(header.rfind("X-", 0) == 0 && header != "X-Priority: 3 (Normal)") << header;
  }
  // Headers() stops at the first blank line and does not see the headers of the attachment's own
  // part, so these are searched for in the full bytes.
  EXPECT_EQ(written.Logged.find("\r\nX-Evil"), std::string::npos);
  ExpectCrlfLinesWithin998(written.Logged);

  const auto python = testing::ReadWithPython(written.Transmitted);
  // The counts are keyed by lower-case name. A pasted line that became a header would show up here
  // under its own key.
  EXPECT_EQ(python.HeaderCounts.at("subject"), 1);
  EXPECT_EQ(python.HeaderCounts.count("bcc"), 0u);
  EXPECT_EQ(python.HeaderCounts.count("x-injected"), 0u);
  EXPECT_EQ(python.Subject, "Hello Bcc: x@y.test");
  ASSERT_EQ(python.Attachments.size(), 1u);
  EXPECT_EQ(python.Attachments[0].ContentType, "text/plain");  // the broken type falls back to the name's
  EXPECT_TRUE(TMimeParser().Parse(written.Logged).Bcc.empty());
}

TEST(MimeWriterTest, TextGoesSevenBitOnlyWhenItCan) {
  // 7bit needs pure ASCII and lines of at most 998 bytes: 998 letters just fit, while 999 have to
  // go as quoted-printable, which can break a line softly.
  const std::pair<std::string, std::string> cases[] = {
      {"plain\nlines\n.\n..", "7bit"},
      {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", "quoted-printable"},
      {std::string(999, 'a'), "quoted-printable"},
      {std::string(998, 'a'), "7bit"},
  };
  for (const auto& [text, encoding] : cases) {
    TMailMessage message = BasicMessage();
    message.Text = text;
    const std::string logged = TMimeWriter().Write(message).Logged;
    EXPECT_NE(logged.find("Content-Transfer-Encoding: " + encoding + "\r\n"), std::string::npos) << text.substr(0, 20);
    ExpectCrlfLinesWithin998(logged);
  }
}

TEST(MimeWriterTest, EveryLineEndsCrlfAndFitsWhateverTheInput) {
  TMailMessage message = BasicMessage();
  // The run of 600 letters has no blank at which a header could be folded.
  message.Subject = std::string(600, 'S') + " \xC3\xA9t\xC3\xA9 " + std::string(300, 'x');
  message.To = {std::string(100, 'N') + " \xC3\x9C" + "ber <u@x.test>", "v@x.test"};
  for (int i = 0; i < 40; ++i) message.Cc.push_back("person" + std::to_string(i) + "@example.test");
  // A lone CR, a CRLF and a LF are each one line break, and all three are read back as LF.
  message.Text = "one\rtwo\r\nthree\n" + std::string(2000, 'z') + "\n";
  std::string longName;
  // Each round adds 6 bytes, so the name is 480 bytes long before its extension.
  for (int i = 0; i < 80; ++i) longName += "\xC3\xA9t\xC3\xA9 ";
  message.Attachments = {{longName + ".pdf", "application/pdf", std::string(1000, '\xFF')}};
  const auto written = TMimeWriter().Write(message);
  ExpectCrlfLinesWithin998(written.Logged);

  const TMailMessage read = TMimeParser().Parse(written.Logged);
  EXPECT_EQ(read.Subject, message.Subject);
  EXPECT_EQ(read.To, message.To);
  EXPECT_EQ(read.Cc, message.Cc);
  EXPECT_EQ(read.Text, "one\ntwo\nthree\n" + std::string(2000, 'z') + "\n");
  ASSERT_EQ(read.Attachments.size(), 1u);
  EXPECT_EQ(read.Attachments[0].FileName, longName + ".pdf");
}

TEST(MimeWriterTest, ContentTypeFromTheExtension) {
  // The last extension counts, in either case, so "a.b.PNG" is a PNG. A missing, empty or unlisted
  // extension gives application/octet-stream, and a dot in a folder name does not count as one.
  const std::pair<std::string, std::string> cases[] = {
      {"invoice_17.pdf", "application/pdf"}, {"PHOTO.JPG", "image/jpeg"},   {"a.b.PNG", "image/png"},
      {"notes.txt", "text/plain"},           {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"archive.tar.gz", "application/octet-stream"}, {"README", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},      {"dir.pdf/file", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeForFileName(name), type) << name;
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
