/*
 * Checks the Blowfish routines against fixed vectors and against each other. Keys, IVs and
 * expected blocks are written as hex and pass through FromHex and ToHex, while the contexts come
 * from MakeContext or a direct BlowfishInit. The CBC calls take eight bytes at a time and carry
 * their state in the context's Chain, so blocks must be handled in order. One context can encrypt
 * and then decrypt the same run only when BlowfishReset puts the IV back in between.
 */
#include "engine/base/Cipher.h"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Takes two digits per byte, so "F0E1" gives F0 and E1. The loop bound drops a last unpaired
// digit.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Writes the high four bits first and in upper case, so the expected strings in the tests must be
// upper case too.
std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The context is large; keep it off the stack as the engine does.
std::unique_ptr<TBlowfishContext> MakeContext(const std::vector<std::uint8_t>& key, const std::uint8_t* iv = nullptr) {
  auto context = std::make_unique<TBlowfishContext>();
  // A null iv is passed straight on; NoIVMeansAZeroChain pins what that means.
  BlowfishInit(*context, key.data(), static_cast<std::uint32_t>(key.size()), iv);
  return context;
}

TEST(Cipher, BlockFunctionGivesThePublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      // Keys shorter than a subkey word are used cyclically.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
  };
  for (const Case& c : cases) {
    auto context = MakeContext(FromHex(c.key));
    std::vector<std::uint8_t> plain = FromHex(c.plain);
    std::uint8_t out[8];
    BlowfishEncryptBlock(*context, plain.data(), out);
    EXPECT_EQ(ToHex(out, 8), c.cipher) << "key " << c.key;
    // Input and output are the same array, so this also checks that the block function may work in
    // place.
    BlowfishDecryptBlock(*context, out, out);
    EXPECT_EQ(ToHex(out, 8), c.plain) << "key " << c.key;
  }
}

TEST(Cipher, ChainedRunFromAnIVGivesThePublishedCiphertext) {
  auto key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  auto iv = FromHex("FEDCBA9876543210");
  auto context = MakeContext(key, iv.data());
  std::uint8_t data[32] = {};
  // Copies the 28 characters without the terminator. The last four bytes stay zero from the
  // initializer and fill up the fourth block.
  std::memcpy(data, "7654321 Now is the time for ", 28);
  for (int i = 0; i < 32; i += 8) BlowfishEncryptCBC(*context, data + i, data + i);
  EXPECT_EQ(ToHex(data, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  // Decrypting in place from the same starting chain gives the text back.
  BlowfishReset(*context);
  // Each decrypted block needs the ciphertext before it, which the in-place write has already
  // replaced. The text comes back only if the context kept that ciphertext in its chain.
  for (int i = 0; i < 32; i += 8) BlowfishDecryptCBC(*context, data + i, data + i);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 28), "7654321 Now is the time for ");
  EXPECT_EQ(ToHex(data + 28, 4), "00000000");
}

TEST(Cipher, ChainAdvancesAndResetStartsAgainFromTheIV) {
  auto iv = FromHex("0102030405060708");
  auto context = MakeContext(FromHex("00112233445566778899AABBCCDDEEFF"), iv.data());
  const std::uint8_t plain[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  std::uint8_t first[8], second[8], again[8];
  BlowfishEncryptCBC(*context, plain, first);
  // After a block is encrypted, the chain holds its ciphertext, which is mixed into the next
  // block. That is why the same plaintext gives a different second block.
  EXPECT_EQ(ToHex(context->Chain, 8), ToHex(first, 8));
  BlowfishEncryptCBC(*context, plain, second);
  EXPECT_NE(ToHex(first, 8), ToHex(second, 8));

  BlowfishReset(*context);
  EXPECT_EQ(ToHex(context->Chain, 8), "0102030405060708");
  // No new BlowfishInit is needed here, since a reset rewinds the chain and leaves the key setup
  // usable.
  BlowfishEncryptCBC(*context, plain, again);
  EXPECT_EQ(ToHex(again, 8), ToHex(first, 8));

  // The first chained block is the block function over plain xor IV.
  std::uint8_t mixed[8], expected[8];
  // 'A' is 41 and the first IV byte is 01, giving 40; the other pairs work out the same, so mixed
  // is eight bytes of 40.
  XorBytes(plain, iv.data(), mixed, 8);
  BlowfishEncryptBlock(*context, mixed, expected);
  EXPECT_EQ(ToHex(first, 8), ToHex(expected, 8));
}

TEST(Cipher, NoIVMeansAZeroChain) {
  auto key = FromHex("0123456789ABCDEF");
  auto context = MakeContext(key);
  EXPECT_EQ(ToHex(context->IV, 8), "0000000000000000");
  EXPECT_EQ(ToHex(context->Chain, 8), "0000000000000000");
  // With a zero chain the first chained block equals the plain block function.
  std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8}, plainOut[8];
  // Must run before the CBC call, which overwrites block with its own output.
  BlowfishEncryptBlock(*context, block, plainOut);
  BlowfishEncryptCBC(*context, block, block);
  EXPECT_EQ(ToHex(block, 8), ToHex(plainOut, 8));
}

TEST(Cipher, DecryptInPlaceUndoesEncryptAcrossManyBlocks) {
  std::array<std::uint8_t, 16> keyDigest{};
  // Steps through 5, 42, 79 and so on, and the cast wraps at 256: i = 7 gives 264, stored as 8.
  for (int i = 0; i < 16; ++i) keyDigest[i] = static_cast<std::uint8_t>(i * 37 + 5);
  auto iv = FromHex("A5A5A5A5A5A5A5A5");
  // Writer and reader each advance their own chain from the same key and IV, so no reset is needed
  // between the two passes.
  auto writer = std::make_unique<TBlowfishContext>();
  auto reader = std::make_unique<TBlowfishContext>();
  BlowfishInit(*writer, keyDigest.data(), 16, iv.data());
  BlowfishInit(*reader, keyDigest.data(), 16, iv.data());

  std::vector<std::uint8_t> original(8 * 64);
  // Block 3, for example, is eight bytes of 03.
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i / 8);  // repeating blocks
  std::vector<std::uint8_t> buffer = original;
  for (std::size_t i = 0; i < buffer.size(); i += 8) BlowfishEncryptCBC(*writer, &buffer[i], &buffer[i]);
  EXPECT_NE(buffer, original);
  for (std::size_t i = 0; i < buffer.size(); i += 8) BlowfishDecryptCBC(*reader, &buffer[i], &buffer[i]);
  EXPECT_EQ(buffer, original);
}

TEST(Cipher, EmptyKeyIsRefused) {
  TBlowfishContext context{};
  // The pointer is valid and only the length is zero, so the refusal must come from the length.
  std::uint8_t key = 0;
  EXPECT_THROW(BlowfishInit(context, &key, 0, nullptr), std::invalid_argument);
}

TEST(Cipher, XorBytesCombinesByteByByte) {
  const std::uint8_t a[5] = {0x00, 0xFF, 0x0F, 0xAA, 0x12};
  std::uint8_t b[5] = {0xFF, 0xFF, 0xF0, 0x55, 0x12};
  // The second input is also the output; AA with 55 gives FF, and 12 with 12 gives 00.
  XorBytes(a, b, b, 5);
  EXPECT_EQ(ToHex(b, 5), "FF00FFFF00");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
