// The MD5 message digest: the engine signature mark of every table file, the
// key and check value of a table password, and the hash of every record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

// The 16 digest bytes in MD5's output order.
using TDigest = std::array<std::uint8_t, 16>;

// The digest of the characters of Text (no terminator, no length prefix).
void ComputeStringDigest(const std::string& Text, TDigest& Digest);

// The digest of Count bytes at Data. Data may be null when Count is 0.
void ComputeBufferDigest(const void* Data, std::uint32_t Count, TDigest& Digest);

// The digest of bytes given in pieces: that of their concatenation, without
// putting them side by side first.
class TDigestBuilder {
 public:
  TDigestBuilder();
  ~TDigestBuilder();
  TDigestBuilder(const TDigestBuilder&) = delete;
  TDigestBuilder& operator=(const TDigestBuilder&) = delete;

  // Data may be null when Count is 0.
  void Add(const void* Data, std::size_t Count);
  // The digest of everything added; the builder is spent.
  void Finish(TDigest& Digest);

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

// True when both digests hold the same 16 bytes.
bool SameDigest(const TDigest& A, const TDigest& B);

}  // namespace tarn
