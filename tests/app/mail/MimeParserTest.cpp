/*
 * Feeds literal messages and headers to TMimeParser and compares the decoded fields, text and
 * attachments with exact UTF-8 bytes. One large foreign message covers the features together and
 * is parsed again with CRLF line ends; tables of small cases then take up priorities, encodings,
 * attachment names and header words one by one. The last tests give damaged or extremely nested
 * input, where the parser must return a message rather than throw. Each test builds its own
 * parser, so none depends on another.
 */
#include "app/mail/MimeParser.h"

#include <gtest/gtest.h>

#include <string>

#include "app/mail/Charsets.h"
#include "app/mail/HeaderWords.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// A message as another mail program might write it: LF line ends, folded
// headers, encoded words in other charsets, a nested alternative, a text in
// windows-1252 sent as base64, and attachments named the RFC 2231 way.
const char kForeignMessage[] =
    "Return-Path: <x@y.test>\n"
    "From: =?ISO-8859-1?Q?Ren=E9_Dupr=E9?= <rene@x.test>\n"
    "To: \"Doe, Jane\" <j@x.test>,\n"
    "\tb@x.test\n"
    "Cc: =?UTF-8?Q?Doe=2C_J=C3=A9r=C3=B4me?= <jd@x.test>\n"
    "Subject: =?utf-8?B?Q3LDqG1l?=\n"
    " =?utf-8?Q?_br=C3=BBl=C3=A9e?= and\n"
    "  more\n"
    "X-Priority: 2\n"
    "Disposition-Notification-To: rene@x.test\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed;\n"
    " boundary=\"outer\"\n"
    "\n"
    "preamble text\n"
    "--outer\n"
    "Content-Type: multipart/alternative; boundary=inner\n"
    "\n"
    "--inner\n"
    "Content-Type: text/plain; charset=windows-1252\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "gCA1IGZvciBjcuhtZQo=\n"
    "--inner\n"
    "Content-Type: text/html; charset=utf-8\n"
    "\n"
    "<p>ignored</p>\n"
    "--inner--\n"
    "--outer\n"
    "Content-Type: application/pdf\n"
    "Content-Disposition: attachment;\n"
    " filename*0*=iso-8859-1''C%3A%5CUsers%5Cx%5Cfactur%E9;\n"
    " filename*1=\".pdf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0=\n"
    "--outer\n"
    "Content-Type: text/plain; name=\"../../etc/notes.txt\"\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "line one=\n"
    " continued=3D\n"
    "--outer--\n"
    "epilogue\n";

TEST(MimeParserTest, ReadsAForeignMessage) {
  const TMailMessage message = TMimeParser().Parse(kForeignMessage);
  EXPECT_EQ(message.From, "Ren\xC3\xA9 Dupr\xC3\xA9 <rene@x.test>");
  EXPECT_EQ(message.To, (std::vector<std::string>{"\"Doe, Jane\" <j@x.test>", "b@x.test"}));
  // The decoded name holds a comma, so it comes back quoted.
  EXPECT_EQ(message.Cc, std::vector<std::string>{"\"Doe, J\xC3\xA9r\xC3\xB4me\" <jd@x.test>"});
  // The line break and blank between two encoded words are dropped, while '_' inside a word is a
  // blank. Unfolding plain text removes only the line break, so both blanks before "more" stay.
  EXPECT_EQ(message.Subject, "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e and  more");
  EXPECT_EQ(message.Priority, TMailPriority::High);
  EXPECT_TRUE(message.ReturnReceipt);
  // The base64 part starts with byte 0x80, the euro sign in windows-1252, and its final line break
  // is dropped. The HTML alternative appears neither here nor among the two attachments.
  EXPECT_EQ(message.Text, "\xE2\x82\xAC 5 for cr\xC3\xA8me");
  ASSERT_EQ(message.Attachments.size(), 2u);
  // The two filename segments are joined, the first decoded from ISO-8859-1, and the decoded
  // backslashes then count as path separators, leaving only the last component.
  EXPECT_EQ(message.Attachments[0].FileName, "factur\xC3\xA9.pdf");
  EXPECT_EQ(message.Attachments[0].ContentType, "application/pdf");
  EXPECT_EQ(message.Attachments[0].Bytes, "%PDF-");
  EXPECT_EQ(message.Attachments[1].FileName, "notes.txt");
  // "=" at a line's end joins it to the next, and "=3D" gives "=". The part is plain text, but
  // having a name makes it an attachment instead of message text.
  EXPECT_EQ(message.Attachments[1].Bytes, "line one continued=");
}

TEST(MimeParserTest, PriorityFromTheLeadingDigitElseNormal) {
  // Only 1 to 5 name a priority, with or without a blank before the digit and whatever text
  // follows it. 0, 9 and words fall back to Normal.
  const std::pair<std::string, TMailPriority> cases[] = {
      {"X-Priority: 1 (Highest)", TMailPriority::Highest}, {"X-Priority:5", TMailPriority::Lowest},
      {"X-Priority:  4 (Low)", TMailPriority::Low},        {"X-Priority: 9", TMailPriority::Normal},
      {"X-Priority: 0", TMailPriority::Normal},            {"X-Priority: high", TMailPriority::Normal},
      {"X-Other: 1", TMailPriority::Normal},
  };
  for (const auto& [header, priority] : cases) {
    EXPECT_EQ(TMimeParser().Parse(header + "\r\n\r\nx").Priority, priority) << header;
  }
}

TEST(MimeParserTest, ReadsCrlfAndLfAlike) {
  std::string crlf;
  // Only the line ends differ from the LF message, so any difference in the results comes from how
  // they are handled.
  for (const char c : std::string(kForeignMessage)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const TMailMessage lf = TMimeParser().Parse(kForeignMessage);
  const TMailMessage read = TMimeParser().Parse(crlf);
  EXPECT_EQ(read.Subject, lf.Subject);
  EXPECT_EQ(read.To, lf.To);
  EXPECT_EQ(read.Text, lf.Text);
  // Stops the test here on a mismatch, as the lines below index both lists.
  ASSERT_EQ(read.Attachments.size(), lf.Attachments.size());
  EXPECT_EQ(read.Attachments[0].Bytes, lf.Attachments[0].Bytes);
  EXPECT_EQ(read.Attachments[1].Bytes, "line one continued=");
}

TEST(MimeParserTest, SinglePartBodiesInEveryEncoding) {
  struct TCase {
    std::string Headers;
    std::string Body;
    std::string Text;
  };
  // In each text the last line break is dropped and inner CRLF becomes LF. Names of types,
  // charsets and encodings match in any case: "BASE64" turns w6k= into C3 A9. A byte that is
  // invalid in declared UTF-8 becomes U+FFFD.
  const TCase cases[] = {
      {"", "plain\r\ntext\r\n", "plain\ntext"},
      {"Content-Transfer-Encoding: 7bit\r\n", "a\r\n", "a"},
      {"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n", "\xC3\xA9\r\n", "\xC3\xA9"},
      {"Content-Type: text/plain; charset=\"ISO-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n", "\xE9\r\n",
       "\xC3\xA9"},
      {"Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: quoted-printable\r\n", "=C4=C1\r\n",
       "\xD0\xB4\xD0\xB0"},
      {"Content-Type: TEXT/PLAIN; CHARSET=UTF-8\r\nContent-Transfer-Encoding: BASE64\r\n", "w6k=\r\n", "\xC3\xA9"},
      // 8-bit text that claims ASCII or an unknown charset is read as UTF-8
      // when valid, else as windows-1252.
      {"Content-Type: text/plain; charset=us-ascii\r\n", "\xC3\xA9\r\n", "\xC3\xA9"},
      {"Content-Type: text/plain; charset=x-nonsense\r\n", "\x80\r\n", "\xE2\x82\xAC"},
      {"Content-Type: text/plain; charset=utf-8\r\n", "bad \xFF\r\n", "bad \xEF\xBF\xBD"},
  };
  for (const auto& test : cases) {
    // Each Headers value ends its own lines, so the added CRLF is the blank line that starts the
    // body, even when Headers is empty.
    const std::string bytes = "Subject: s\r\n" + test.Headers + "\r\n" + test.Body;
    const TMailMessage message = TMimeParser().Parse(bytes);
    EXPECT_EQ(message.Text, test.Text) << test.Headers;
    EXPECT_TRUE(message.Attachments.empty()) << test.Headers;
  }
}

TEST(MimeParserTest, AttachmentNamesAreCutToTheirLastComponent) {
  // Decoding comes before cutting, so separators written as %2F or =2F count too. An encoded CR
  // and LF each become '_', giving "a__b.txt", and a name with nothing usable left, such as ".."
  // or "dir/", becomes "attachment".
  const std::pair<std::string, std::string> cases[] = {
      {"filename=\"../../.bashrc\"", ".bashrc"},
      {"filename=\"C:\\\\Windows\\\\evil.exe\"", "evil.exe"},
      {"filename=\"/etc/passwd\"", "passwd"},
      {"filename=\"..\"", "attachment"},
      {"filename=\"dir/\"", "attachment"},
      {"filename*=utf-8''a%0D%0Ab.txt", "a__b.txt"},
      {"filename*=utf-8''..%2F..%2Fx.txt", "x.txt"},
      {"filename=\"=?utf-8?Q?..=2Fy=2Etxt?=\"", "y.txt"},
  };
  for (const auto& [parameter, name] : cases) {
    // The first part supplies the message text, so the second, which carries the tested parameter,
    // is the only attachment.
    const std::string bytes =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; " +
        parameter + "\r\n\r\nx\r\n--b--\r\n";
    const TMailMessage message = TMimeParser().Parse(bytes);
    ASSERT_EQ(message.Attachments.size(), 1u) << parameter;
    EXPECT_EQ(message.Attachments[0].FileName, name) << parameter;
    EXPECT_EQ(message.Text, "hi");
  }
}

TEST(MimeParserTest, HeaderWordsDecodeAcrossCharsetsAndSplits) {
  // Blanks between two encoded words go, but those next to plain text stay. The words' bytes are
  // joined before the charset is applied: 4oI= gives E2 82 and rA== gives AC, together one euro
  // sign. A word with an unknown encoding or no end is left as it stands.
  const std::pair<std::string, std::string> cases[] = {
      {"=?iso-8859-1?q?caf=E9?= ok", "caf\xC3\xA9 ok"},
      {"=?utf-8?B?w6k=?= =?utf-8?B?w6k=?=", "\xC3\xA9\xC3\xA9"},
      // One character split over two words still decodes.
      {"=?utf-8?B?4oI=?= =?utf-8?B?rA==?=", "\xE2\x82\xAC"},
      {"=?UTF-8?Q?a_b?=   =?UTF-8?Q?c?=", "a bc"},
      {"a =?utf-8?q?b?= c", "a b c"},
      {"=?utf-8*fr?q?d=C3=A9j=C3=A0?=", "d\xC3\xA9j\xC3\xA0"},
      {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
      {"=?utf-8?q?broken", "=?utf-8?q?broken"},
      {"raw caf\xE9", "raw caf\xC3\xA9"},
      {"raw caf\xC3\xA9", "raw caf\xC3\xA9"},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(DecodeHeaderText(raw), text) << raw;
  // At 106 bytes the text is past the 75 characters RFC 2047 allows one encoded word; decoding
  // must give it back whole, with both euro signs at the end intact.
  const std::string long_ = std::string(100, 'x') + "\xE2\x82\xAC\xE2\x82\xAC";
  const std::string words = EncodeHeaderWords(long_);
  EXPECT_EQ(DecodeHeaderText(words), long_);
}

TEST(MimeParserTest, DamagedMessagesGiveWhatCanBeRead) {
  struct TCase {
    std::string Bytes;
    std::string Subject;
    std::string Text;
    std::size_t Attachments;
  };
  // A line without a colon is skipped and the headers after it still count. The segment number
  // 99999999999 does not fit in 32 bits; that part still counts as a named attachment, so Text is
  // empty. Base64 without a single valid character gives empty text.
  const TCase cases[] = {
      {"", "", "", 0},
      {"Subject: only headers", "only headers", "", 0},
      {"no colon line\nSubject: s\n\nbody", "s", "body", 0},
      // An unclosed multipart keeps its last part.
      {"Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\nContent-Disposition: attachment\n\nx",
       "s", "text", 1},
      // A multipart without a boundary is read as text.
      {"Subject: s\nContent-Type: multipart/mixed\n\nwhat\n", "s", "what", 0},
      {"Subject: s\nContent-Type: text/plain; charset=\"unterminated\n\nbody\n", "s", "body", 0},
      {"Subject: s\nContent-Type: text/plain; name*99999999999*=x; name*0=\"a\"\n\nbody", "s", "", 1},
      {"Subject: s\nContent-Transfer-Encoding: base64\n\n!!!!", "s", "", 0},
  };
  for (const auto& test : cases) {
    const TMailMessage message = TMimeParser().Parse(test.Bytes);
    EXPECT_EQ(message.Subject, test.Subject) << test.Bytes;
    EXPECT_EQ(message.Text, test.Text) << test.Bytes;
    EXPECT_EQ(message.Attachments.size(), test.Attachments) << test.Bytes;
  }
}

TEST(MimeParserTest, DeepNestingStopsInsteadOfOverflowing) {
  std::string bytes = "Subject: deep\r\n";
  const int depth = 5000;
  for (int i = 0; i < depth; ++i) {
    // Each delimiter line opens a part whose headers are written by the next turn, so every level
    // lies inside the one before and none is ever closed.
    bytes += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  }
  bytes += "Content-Type: text/plain\r\n\r\nbottom\r\n";
  const TMailMessage message = TMimeParser().Parse(bytes);
  EXPECT_EQ(message.Subject, "deep");
  // The empty text shows that the parser gives up before reaching "bottom", while the outermost
  // headers are still read.
  EXPECT_EQ(message.Text, "");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
