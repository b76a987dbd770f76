/*
 * Checks the digest functions against known results, comparing them as hex text so that a failure
 * is readable. Fixed texts and lengths around the block limits come first, then binary data and an
 * empty buffer. The last tests check that both ways of computing a digest agree, and that the
 * comparison used for this notices a single changed bit.
 */
#include "engine/base/Digest.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Two hex digits and the terminating zero fill buf exactly. The fixed width keeps leading zeros: a
// byte 0x0c gives "0c".
std::string Hex(const TDigest& d) {
  std::string s;
  char buf[3];
  for (std::uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

TEST(Digest, StringDigestGivesTheStandardTestDigests) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    TDigest d{};
    ComputeStringDigest(c.text, d);
    EXPECT_EQ(Hex(d), c.digest) << '"' << c.text << '"';
  }
}

TEST(Digest, BufferDigestAroundThePaddingBoundaries) {
  // 55 bytes leave room for the bit count in the last block; 56 and 63 push
  // it into an extra block; 64 and 65 fill one whole block first.
  struct Case {
    std::uint32_t count;
    const char* digest;
  };
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const Case& c : cases) {
    std::vector<char> data(c.count, 'a');
    TDigest d{};
    ComputeBufferDigest(data.data(), c.count, d);
    EXPECT_EQ(Hex(d), c.digest) << c.count << " bytes";
  }
}

TEST(Digest, BufferDigestOfBinaryBytesAndOfNothing) {
  // Three runs of 0 to 255 make 768 bytes, twelve whole 64-byte blocks, with zero bytes and bytes
  // above 127 among them.
  std::vector<std::uint8_t> data;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
  TDigest d{};
  ComputeBufferDigest(data.data(), static_cast<std::uint32_t>(data.size()), d);
  EXPECT_EQ(Hex(d), "e6899eaaf06fd702f3ed3f988eb19362");

  // d still holds the digest from above, so the call must overwrite it even when there is nothing
  // to read.
  ComputeBufferDigest(nullptr, 0, d);
  EXPECT_EQ(Hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, StringAndBufferDigestAgreeOnTheSameBytes) {
  // The explicit length keeps the zero byte; without it the string would end after "a".
  std::string text("a\0b\x80\xff", 5);
  TDigest fromString{}, fromBuffer{};
  ComputeStringDigest(text, fromString);
  ComputeBufferDigest(text.data(), 5, fromBuffer);
  EXPECT_TRUE(SameDigest(fromString, fromBuffer));
}

TEST(Digest, SameDigestSeesADifferenceInAnyByte) {
  TDigest a{};
  ComputeStringDigest("abc", a);
  EXPECT_TRUE(SameDigest(a, a));
  for (std::size_t i : {0u, 7u, 15u}) {
    // A fresh copy per pass leaves one differing bit, in the first, a middle or the last byte.
    TDigest b = a;
    b[i] ^= 0x01;
    EXPECT_FALSE(SameDigest(a, b)) << "byte " << i;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
