// Messages cut short, with bytes replaced by the characters the format
// turns on, and with lines dropped: the parser gives what it can read,
// never crashes, and what it gives holds up (see ParsedMessageChecks.h).
// The sanitizer build tries a sparser selection and reports any fault.
#include <gtest/gtest.h>

#include <string>

#include "ParsedMessageChecks.h"
#include "app/mail/MimeWriter.h"
#include "support/Sanitizer.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

#if BELVANE_ADDRESS_SANITIZER
constexpr std::size_t kStride = 9;
#else
constexpr std::size_t kStride = 1;
#endif

std::string Seed() {
  TMailMessage message;
  message.From = "Ann <ann@shop.test>";
  message.To = {"\"Doe, Jane\" <j@x.test>"};
  message.Bcc = {"h@x.test"};
  message.Subject = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e";
  message.Text = "Hello\n.\n" + std::string(100, 'x') + "\xC3\xA9=\n";
  message.Attachments = {{"r\xC3\xA9" "cipe " + std::string(70, 'n') + ".txt", "text/plain", "Sugar\r\n"},
                         {"b.bin", "application/octet-stream", std::string("\x00\x01\xFF-=", 5)}};
  // A nested alternative, written by hand, after the parts the writer makes.
  std::string bytes = TMimeWriter().Write(message).Logged;
  const auto close = bytes.rfind("--\r\n");
  const auto boundaryStart = bytes.rfind("\r\n--", close - 1) + 4;
  const std::string boundary = bytes.substr(boundaryStart, close - boundaryStart);
  bytes.insert(boundaryStart - 2,
               "\r\n--" + boundary +
                   "\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\n"
                   "Content-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                   "<b>=E9</b>\r\n--in\r\nContent-Type: image/png; name*0*=utf-8''a%2F; name*1=b.png\r\n\r\nPNG\r\n--in--");
  return bytes;
}

TEST(MimeParserMutationTest, SeedHoldsUp) {
  const std::string seed = Seed();
  EXPECT_EQ(testing::ParsedMessageProblem(seed), "");
  EXPECT_EQ(TMimeParser().Parse(seed).Attachments.size(), 3u);
}

TEST(MimeParserMutationTest, CutShortAnywhere) {
  const std::string seed = Seed();
  for (std::size_t length = 0; length < seed.size(); length += kStride) {
    ASSERT_EQ(testing::ParsedMessageProblem(seed.substr(0, length)), "") << "cut at " << length;
  }
}

TEST(MimeParserMutationTest, MeaningfulBytesAnywhere) {
  const std::string seed = Seed();
  const std::string replacements("\n\r=-\";*'%?\0\xFF <>", 16);
  for (std::size_t at = 0; at < seed.size(); at += kStride) {
    for (const char c : replacements) {
      std::string mutated = seed;
      mutated[at] = c;
      ASSERT_EQ(testing::ParsedMessageProblem(mutated), "") << "byte " << int(c) << " at " << at;
    }
  }
}

TEST(MimeParserMutationTest, AnyLineDropped) {
  const std::string seed = Seed();
  std::size_t line = 0;
  for (std::size_t start = 0; start < seed.size(); ++line) {
    const auto end = seed.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string mutated = seed.substr(0, start) + seed.substr(end + 2);
    ASSERT_EQ(testing::ParsedMessageProblem(mutated), "") << "line " << line;
    start = end + 2;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
