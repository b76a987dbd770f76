/*
 * Runs CompressBuffer and DecompressBuffer over good and damaged zlib streams. Good data is
 * packed, inflated under a size cap and compared with the original. Bad streams are made by
 * cutting or flipping packed bytes or by calling zlib directly, and FailureText hands back the
 * message so its exact wording can be compared. Several output buffers start with old content, to
 * show that a call replaces it on success and leaves nothing behind on failure.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/base/Compression.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// The largest possible cap, for tests in which the size limit must not be what ends the call.
constexpr std::size_t NoCap = std::numeric_limits<std::size_t>::max();

// The standard fixes the sequence mt19937 gives for a seed, so the same seed yields the same bytes
// in every run.
TByteBuffer RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  TByteBuffer bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The message of the std::runtime_error the call throws; fails when none.
template <class Call>
std::string FailureText(Call call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // ADD_FAILURE does not throw or stop the test, so the caller still gets a string back and
  // carries on.
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST(CompressionTest, EmptyInputGivesAValidStreamThatInflatesToNothing) {
  TByteBuffer packed;
  CompressBuffer(nullptr, 0, 6, packed);
  ASSERT_FALSE(packed.empty());
  EXPECT_LE(packed.size(), 256u);
  EXPECT_EQ(packed[0], 0x78);  // zlib header

  // Filled beforehand, so an empty result proves that the old bytes were dropped.
  TByteBuffer plain{1, 2, 3};
  DecompressBuffer(packed.data(), packed.size(), NoCap, plain);
  EXPECT_TRUE(plain.empty());
}

TEST(CompressionTest, RoundTripsAtEveryLevel) {
  TByteBuffer text;
  // The text has 18 characters, so i % 18 never reaches the terminator.
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<std::uint8_t>("beauty consultant "[i % 18]));
  // Level 0 stores the data uncompressed and 9 packs hardest; both ends of zlib's range must give
  // a readable stream.
  for (std::uint8_t level = 0; level <= 9; ++level) {
    TByteBuffer packed, plain;
    CompressBuffer(text.data(), text.size(), level, packed);
    // The stream is plain zlib: the library's own inflate reads it.
    uLongf size = text.size();
    // uncompress reads size as the room available and writes back the number of bytes produced.
    TByteBuffer check(size);
    ASSERT_EQ(uncompress(check.data(), &size, packed.data(), packed.size()), Z_OK) << int(level);
    EXPECT_EQ(check, text);
    // The cap equals the true size, so a result that exactly fills it must pass.
    DecompressBuffer(packed.data(), packed.size(), text.size(), plain);
    EXPECT_EQ(plain, text) << int(level);
    // The result must carry no spare capacity left over from growing.
    EXPECT_EQ(plain.capacity(), plain.size());
  }
}

TEST(CompressionTest, ZerosShrinkAndInflateThroughManyGrowthRounds) {
  TByteBuffer zeros(100000, 0);
  TByteBuffer packed, plain;
  CompressBuffer(zeros.data(), zeros.size(), 9, packed);
  EXPECT_LT(packed.size(), 1000u);
  // The stream expands more than a hundredfold here, so its own length says little about the room
  // the output needs.
  DecompressBuffer(packed.data(), packed.size(), zeros.size(), plain);
  EXPECT_EQ(plain, zeros);
}

TEST(CompressionTest, RandomBytesCompressSlightlyLarger) {
  TByteBuffer noise = RandomBytes(20000, 7);
  TByteBuffer packed, plain;
  CompressBuffer(noise.data(), noise.size(), 6, packed);
  // Random bytes offer no repeats to shorten, while the header, block marks and checksum still add
  // to the size. The upper bound is 20000 + 2000 + 12 = 22012.
  EXPECT_GT(packed.size(), noise.size());
  EXPECT_LT(packed.size(), noise.size() + noise.size() / 10 + 12);
  DecompressBuffer(packed.data(), packed.size(), noise.size(), plain);
  EXPECT_EQ(plain, noise);
}

TEST(CompressionTest, LevelOutsideZlibsRangeIsAStreamError) {
  const char text[] = "abc";
  TByteBuffer packed{9};
  // 10 is one past zlib's highest level. The buffer held a byte before the call and must be empty
  // after the failure.
  EXPECT_EQ(FailureText([&] { CompressBuffer(text, 3, 10, packed); }), "Compression error: stream error");
  EXPECT_TRUE(packed.empty());
}

TEST(CompressionTest, BadStreamsRaiseTheDecompressionErrorAndLeaveNoBuffer) {
  TByteBuffer sample(3000);
  // Steps by 7 modulo 251, so the pattern repeats every 251 bytes and deflate has matches to work
  // with.
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i * 7 % 251);
  TByteBuffer packed;
  CompressBuffer(sample.data(), sample.size(), 6, packed);

  TByteBuffer notZlib = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  // The header and first data are intact but the input ends early, which zlib reports as a buffer
  // error, not a data error.
  TByteBuffer cutShort(packed.begin(), packed.begin() + packed.size() / 2);
  TByteBuffer flipped = packed;
  flipped[flipped.size() / 2] ^= 0xFF;
  flipped[flipped.size() - 1] ^= 0xFF;  // the checksum at least is wrong

  struct Case {
    const char* Name;
    TByteBuffer Input;
    const char* Text;
  } cases[] = {
      {"not a zlib stream", notZlib, "Decompression error: data error"},
      {"empty input", {}, "Decompression error: buffer error"},
      {"cut short", cutShort, "Decompression error: buffer error"},
      {"corrupted", flipped, "Decompression error: data error"},
  };
  for (const Case& c : cases) {
    TByteBuffer out{1, 2, 3};
    std::string text = FailureText([&] { DecompressBuffer(c.Input.data(), c.Input.size(), NoCap, out); });
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("Decompression error: ", 0), 0u) << c.Name << ": " << text;
    if (c.Text) {
      EXPECT_EQ(text, c.Text) << c.Name;
    }
    EXPECT_LE(text.size(), 42u) << c.Name;
    EXPECT_TRUE(out.empty()) << c.Name;
    // Zero capacity means the memory was released, not merely that the size was set to 0.
    EXPECT_EQ(out.capacity(), 0u) << c.Name;
  }
}

TEST(CompressionTest, OutputBeyondTheExpectedSizeIsRefused) {
  // A small stream that inflates to a megabyte must not be let grow past what
  // the caller expects.
  TByteBuffer zeros(1 << 20, 0);
  // The same stream is tried with caps of 4096, 1048575 and 1048576 bytes; only the last has room
  // for the whole output.
  TByteBuffer packed, out;
  CompressBuffer(zeros.data(), zeros.size(), 9, packed);

  EXPECT_EQ(FailureText([&] { DecompressBuffer(packed.data(), packed.size(), 4096, out); }),
            "Decompression error: output too large");
  EXPECT_TRUE(out.empty());
  // One byte short is refused too; the exact size is accepted.
  EXPECT_EQ(FailureText([&] { DecompressBuffer(packed.data(), packed.size(), zeros.size() - 1, out); }),
            "Decompression error: output too large");
  DecompressBuffer(packed.data(), packed.size(), zeros.size(), out);
  EXPECT_EQ(out.size(), zeros.size());
}

TEST(CompressionTest, StreamAskingForADictionaryIsRefused) {
  const char text[] = "a preset dictionary makes this stream unreadable without it";
  const char dictionary[] = "preset dictionary";
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
  // The dictionary must be set after deflateInit and before the first deflate call, so that the
  // zlib header records that one is needed. The terminator is left out of its length.
  ASSERT_EQ(deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary - 1), Z_OK);
  TByteBuffer packed(256);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
  stream.avail_in = sizeof text - 1;
  stream.next_out = packed.data();
  stream.avail_out = packed.size();
  // Z_STREAM_END shows that the whole stream fitted into the 256 bytes in a single call; otherwise
  // the test stops here.
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written, so no trailing zeros are passed on as input.
  packed.resize(stream.total_out);
  deflateEnd(&stream);

  TByteBuffer out;
  EXPECT_EQ(FailureText([&] { DecompressBuffer(packed.data(), packed.size(), NoCap, out); }),
            "Decompression error: need dictionary");
  EXPECT_TRUE(out.empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
