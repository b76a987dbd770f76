/*
 * Checks the Base64 and quoted-printable encoders and decoders against known text, against each
 * other and against damaged input. The encoders must keep lines within 76 characters and end them
 * with CR LF; the decoders must carry on past characters that do not belong.
 */
#include "app/mail/TransferEncodings.h"

#include <gtest/gtest.h>

#include <string>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap before reaching 256.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(TransferEncodingsTest, Base64KnownValuesAndEveryByte) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
  // 256 bytes make 344 characters: four lines of 76 and one of 40, so the first break stands at
  // offset 76.
  const std::string lines = EncodeBase64Lines(AllBytes());
  EXPECT_EQ(lines.substr(76, 2), "\r\n");
  EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n");
  EXPECT_EQ(DecodeBase64(lines), AllBytes());
}

TEST(TransferEncodingsTest, Base64DecoderSkipsWhatDoesNotBelong) {
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(DecodeBase64("Zm9v!!Yg=="), "foob");
  EXPECT_EQ(DecodeBase64("Zm9vY"), "foo");  // a dangling character gives no byte
}

TEST(TransferEncodingsTest, QuotedPrintableKeepsTextExactAndLinesShort) {
  const std::string text = "caf\xC3\xA9 = 5 \n" + std::string(200, 'x') + "\t\r\n.\nlast ";
  const std::string encoded = EncodeQuotedPrintable(text);
  EXPECT_NE(encoded.find("caf=C3=A9 =3D 5=20\r\n"), std::string::npos) << encoded;
  std::size_t lineStart = 0;
  // The 200 x's force soft breaks; the closing "=" of such a line counts towards the 76.
  for (auto end = encoded.find("\r\n"); end != std::string::npos; end = encoded.find("\r\n", lineStart)) {
    EXPECT_LE(end - lineStart, 76u);
    lineStart = end + 2;
  }
  // The trailing blank would be stripped in transit unless encoded.
  EXPECT_EQ(encoded.substr(encoded.size() - 7), "last=20");
  // Bare line feeds come back as CR LF.
  EXPECT_EQ(DecodeQuotedPrintable(encoded), "caf\xC3\xA9 = 5 \r\n" + std::string(200, 'x') + "\t\r\n.\r\nlast ");
}

TEST(TransferEncodingsTest, QuotedPrintableDecoderToleratesDamage) {
  // Both "=\r\n" and "=\n" are soft breaks and vanish, "=ZZ" is no hex pair and stays, and the
  // lone "=" at the end is dropped.
  EXPECT_EQ(DecodeQuotedPrintable("a=3Db=\r\nc=\n d=ZZ e="), "a=bc d=ZZ e");
  EXPECT_EQ(DecodeQuotedPrintable("=4"), "=4");
  EXPECT_EQ(DecodeQuotedPrintable("soft=  \r\nbreak"), "softbreak");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
