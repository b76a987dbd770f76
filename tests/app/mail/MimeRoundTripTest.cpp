// Messages written here come back equal when read by Python's email package
// (an independent reader) and by our own parser.
#include <gtest/gtest.h>

#include <string>

#include "app/mail/MimeParser.h"
#include "app/mail/MimeWriter.h"
#include "PythonReader.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// The literal is split before the last letter because a hex escape takes in every hex digit that
// follows it, so \xA9 followed directly by e would be read as one oversized escape. The value is
// UTF-8.
const std::string kCremeBrulee = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e";

// Because 37 is odd, i * 37 mod 256 takes each of the 256 byte values once before it repeats, so
// 600 rounds cover NUL, bare CR, bare LF and bytes above 127. With the five closing bytes the
// result is 605 long.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
  return bytes + "\r\n.\r\n";  // an SMTP end-of-data inside the file
}

TMailMessage FullMessage() {
  TMailMessage message;
  message.From = "Ann Seller <ann@shop.test>";
  // The comma inside the quoted name must not split the address: this list holds two recipients,
  // not three.
  message.To = {"\"Doe, Jane\" <j@x.test>", "b@x.test"};
  message.Cc = {"Zo\xC3\xAB M\xC3\xBCller <z@x.test>"};
  message.Bcc = {"hidden@x.test"};
  message.Subject = kCremeBrulee + " for you";
  message.Date = "Sun, 13 Dec 2026 10:00:00 +0000";
  message.MessageId = "<2@shop.test>";
  message.Priority = TMailPriority::Highest;
  message.ReturnReceipt = true;
  // Lines made of dots, a 2000-byte line (above the 998 a mail line may hold), non-ASCII letters
  // and the trailing blank of the signature mark all have to come back. The text has no final
  // break, which a reader could easily add.
  message.Text = "Dear Jane,\n.\n..\n" + std::string(2000, 'w') + "\n" + kCremeBrulee + " recipe attached.\n-- \nAnn";
  // The first attachment is text with CRLF line ends, which have to stay CRLF: attachments are
  // compared as bytes, not as lines.
  message.Attachments = {{"recipe.txt", "text/plain", "Sugar\r\nCream\r\n"},
                         {"photo.bin", "application/octet-stream", BinaryBytes()}};
  return message;
}

TEST(MimeRoundTripTest, PythonReadsBackWhatWasWritten) {
  const TMailMessage message = FullMessage();
  const auto written = TMimeWriter().Write(message);
  // The logged copy is read because it keeps the Bcc header, which is checked below.
  const auto python = testing::ReadWithPython(written.Logged);
  EXPECT_EQ(python.Defects, 0);
  EXPECT_EQ(python.Subject, message.Subject);
  EXPECT_EQ(python.From, std::vector<std::string>{"Ann Seller <ann@shop.test>"});
  // Python gives the display name without its quotes, while our own parser has to return the
  // address in the quoted form it was written from.
  EXPECT_EQ(python.To, (std::vector<std::string>{"Doe, Jane <j@x.test>", "b@x.test"}));
  EXPECT_EQ(python.Cc, std::vector<std::string>{"Zo\xC3\xAB M\xC3\xBCller <z@x.test>"});
  EXPECT_EQ(python.Bcc, std::vector<std::string>{"hidden@x.test"});
  ASSERT_TRUE(python.HasText);
  // Python gives the body as lines, each ended.
  EXPECT_EQ(python.Text, message.Text + "\n");
  // This must be an ASSERT: the loop indexes both attachments and would read past the end of a
  // shorter list.
  ASSERT_EQ(python.Attachments.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(python.Attachments[i].FileName, message.Attachments[i].FileName);
    EXPECT_EQ(python.Attachments[i].ContentType, message.Attachments[i].ContentType);
    EXPECT_EQ(python.Attachments[i].Bytes, message.Attachments[i].Bytes);
  }
}

TEST(MimeRoundTripTest, OwnParserGivesEveryFieldBack) {
  const TMailMessage message = FullMessage();
  const TMailMessage read = TMimeParser().Parse(TMimeWriter().Write(message).Logged);
  EXPECT_EQ(read.From, message.From);
  EXPECT_EQ(read.To, message.To);
  EXPECT_EQ(read.Cc, message.Cc);
  EXPECT_EQ(read.Bcc, message.Bcc);
  EXPECT_EQ(read.Subject, message.Subject);
  EXPECT_EQ(read.Date, message.Date);
  EXPECT_EQ(read.MessageId, message.MessageId);
  EXPECT_EQ(read.Priority, message.Priority);
  EXPECT_TRUE(read.ReturnReceipt);
  EXPECT_EQ(read.Text, message.Text);
  ASSERT_EQ(read.Attachments.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read.Attachments[i].FileName, message.Attachments[i].FileName);
    EXPECT_EQ(read.Attachments[i].ContentType, message.Attachments[i].ContentType);
    EXPECT_EQ(read.Attachments[i].Bytes, message.Attachments[i].Bytes);
  }
}

TEST(MimeRoundTripTest, TextEdgesSurviveExactly) {
  // The texts differ mainly in breaks, dots and blanks at their edges, where an added or trimmed
  // character would show.
  const std::string texts[] = {"", "\n", "no final break", "final break\n", "\n\nblank lines first",
                               ".", "..\n.\n", "trailing blanks   \nand\ttabs\t", kCremeBrulee + "\n\n"};
  for (const auto& text : texts) {
    TMailMessage message = FullMessage();
    message.Text = text;
    for (const bool withAttachments : {false, true}) {
      if (!withAttachments) message.Attachments.clear();
      const auto written = TMimeWriter().Write(message);
      EXPECT_EQ(TMimeParser().Parse(written.Logged).Text, text) << "[" << text << "] " << withAttachments;
      // Python counts the line end that closes the body as text, so "" reads as "\n" and "final
      // break\n" gains a second break. Our parser takes that one break off again.
      EXPECT_EQ(testing::ReadWithPython(written.Logged).Text, text + "\n") << "[" << text << "]";
    }
  }
}

TEST(MimeRoundTripTest, NonAsciiAndLongAttachmentNames) {
  TMailMessage message = FullMessage();
  // Here too the literal is split, as the c after \xA9 is a hex digit.
  const std::string longName = "Prix tr\xC3\xA8s sp\xC3\xA9" "cial " + std::string(120, 'x') + " \xE2\x80\x94 liste.pdf";
  // The names are a short non-ASCII one, one of more than 120 bytes, one with quotes that need
  // escaping inside a quoted parameter, and one that merely looks like an encoded word and must
  // not be decoded.
  message.Attachments = {{"Cr\xC3\xA8me.txt", "text/plain", "a"},
                         {longName, "application/pdf", "b"},
                         {"say \"hi\".txt", "text/plain", "c"},
                         {"=?utf-8?q?not_a_word?=.txt", "text/plain", "d"}};
  const auto written = TMimeWriter().Write(message);
  const auto python = testing::ReadWithPython(written.Logged);
  const TMailMessage read = TMimeParser().Parse(written.Logged);
  ASSERT_EQ(python.Attachments.size(), 4u);
  ASSERT_EQ(read.Attachments.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(python.Attachments[i].FileName, message.Attachments[i].FileName);
    EXPECT_EQ(read.Attachments[i].FileName, message.Attachments[i].FileName);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
