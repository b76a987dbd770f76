#include "engine/base/Digest.h"

#include <cstring>
#include <utility>

namespace tarn {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline std::uint32_t RotateLeft(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The digest's working state: the four chaining words, the bit count (low
// word first) and the partial input block.
class TMD5Context {
 public:
  TMD5Context() = default;
  TMD5Context(const TMD5Context&) = delete;
  TMD5Context& operator=(const TMD5Context&) = delete;
  ~TMD5Context() { Wipe(); }

  void Update(const std::uint8_t* data, std::uint32_t count) {
    std::uint32_t used = (BitCount[0] >> 3) & 63;
    std::uint32_t low = BitCount[0] + (count << 3);
    if (low < BitCount[0]) ++BitCount[1];
    BitCount[0] = low;
    BitCount[1] += count >> 29;

    std::uint32_t pos = 0;
    if (used != 0) {
      std::uint32_t room = 64 - used;
      if (count < room) {
        std::memcpy(Buffer + used, data, count);
        return;
      }
      std::memcpy(Buffer + used, data, room);
      Transform(Buffer);
      pos = room;
    }
    for (; count - pos >= 64; pos += 64) Transform(data + pos);
    if (count > pos) std::memcpy(Buffer, data + pos, count - pos);
  }

  void Final(TDigest& digest) {
    std::uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
      bits[i] = static_cast<std::uint8_t>(BitCount[0] >> (8 * i));
      bits[4 + i] = static_cast<std::uint8_t>(BitCount[1] >> (8 * i));
    }
    // One 0x80 byte, then zeros up to 56 bytes modulo 64, then the bit count.
    static const std::uint8_t padding[64] = {0x80};
    std::uint32_t used = (BitCount[0] >> 3) & 63;
    std::uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    Update(padding, padLength);
    Update(bits, 8);
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<std::uint8_t>(State[i] >> (8 * b));
    Wipe();
  }

 private:
  void Transform(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
             static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    std::uint32_t words[4] = {State[0], State[1], State[2], State[3]};
    Steps(words, x, std::make_index_sequence<64>());
    for (int i = 0; i < 4; ++i) State[i] += words[i];
    // The word copy holds input bytes (a password, for one); do not leave it behind.
    volatile std::uint32_t* wipe = x;
    for (int i = 0; i < 16; ++i) wipe[i] = 0;
  }

  // The 64 steps written out by the compiler: each step's function, message
  // word and shift are constants, so the records of a table digest at the
  // speed of the arithmetic rather than of a loop deciding them.
  template <std::size_t... Step>
  static void Steps(std::uint32_t (&words)[4], const std::uint32_t (&x)[16], std::index_sequence<Step...>) {
    (OneStep<Step>(words, x), ...);
  }

  // Step n updates the word that was a in step 0 and rotates the roles:
  // step n's a, b, c, d are words (4 - n) mod 4, then onwards.
  template <std::size_t Step>
  static void OneStep(std::uint32_t (&words)[4], const std::uint32_t (&x)[16]) {
    constexpr std::size_t round = Step / 16;
    constexpr std::size_t ia = (4 - Step % 4) % 4, ib = (ia + 1) % 4, ic = (ia + 2) % 4, id = (ia + 3) % 4;
    const std::uint32_t b = words[ib], c = words[ic], d = words[id];
    std::uint32_t f;
    if constexpr (round == 0) {
      f = (b & c) | (~b & d);
    } else if constexpr (round == 1) {
      f = (b & d) | (c & ~d);
    } else if constexpr (round == 2) {
      f = b ^ c ^ d;
    } else {
      f = c ^ (b | ~d);
    }
    constexpr std::size_t g = round == 0   ? Step
                              : round == 1 ? (5 * Step + 1) % 16
                              : round == 2 ? (3 * Step + 5) % 16
                                           : (7 * Step) % 16;
    words[ia] = b + RotateLeft(words[ia] + f + kSine[Step] + x[g], kShift[round][Step % 4]);
  }

  void Wipe() {
    volatile std::uint8_t* p = reinterpret_cast<volatile std::uint8_t*>(this);
    for (std::size_t i = 0; i < sizeof(*this); ++i) p[i] = 0;
  }

  std::uint32_t State[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint32_t BitCount[2] = {0, 0};
  std::uint8_t Buffer[64] = {};
};

}  // namespace

struct TDigestBuilder::TState {
  TMD5Context Context;
};

TDigestBuilder::TDigestBuilder() : State(std::make_unique<TState>()) {}

TDigestBuilder::~TDigestBuilder() = default;

void TDigestBuilder::Add(const void* Data, std::size_t Count) {
  // The context counts 32 bits of length a call: longer pieces go in parts
  // so no byte is lost to the count's width.
  const auto* p = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    const std::uint32_t piece = Count > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(Count);
    State->Context.Update(p, piece);
    p += piece;
    Count -= piece;
  }
}

void TDigestBuilder::Finish(TDigest& Digest) { State->Context.Final(Digest); }

void ComputeBufferDigest(const void* Data, std::uint32_t Count, TDigest& Digest) {
  TMD5Context context;
  if (Count != 0) context.Update(static_cast<const std::uint8_t*>(Data), Count);
  context.Final(Digest);
}

void ComputeStringDigest(const std::string& Text, TDigest& Digest) {
  TDigestBuilder builder;
  builder.Add(Text.data(), Text.size());
  builder.Finish(Digest);
}

bool SameDigest(const TDigest& A, const TDigest& B) { return A == B; }

}  // namespace tarn
