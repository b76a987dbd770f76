// One archive block: at most 16,384 input bytes compressed as one complete
// zlib stream into at most 16,384 bytes, and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

namespace belvane {

constexpr std::size_t kArchiveBlockSize = 16384;

class TBlockCompressor {
 public:
  enum class TResult { Compressed, DoesNotFit, Failed };

  explicit TBlockCompressor(int level);
  ~TBlockCompressor();
  TBlockCompressor(const TBlockCompressor&) = delete;
  TBlockCompressor& operator=(const TBlockCompressor&) = delete;

  bool Ready() const { return ready_; }
  // Compresses size (at most 16,384) bytes into out (16,384 bytes). On
  // Compressed, outSize holds the stream's length.
  TResult Compress(const unsigned char* in, std::size_t size, unsigned char* out,
                   std::size_t& outSize);

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool used_ = false;
};

class TBlockDecompressor {
 public:
  TBlockDecompressor();
  ~TBlockDecompressor();
  TBlockDecompressor(const TBlockDecompressor&) = delete;
  TBlockDecompressor& operator=(const TBlockDecompressor&) = delete;

  bool Ready() const { return ready_; }
  // Inflates one block of size (at most 16,384) bytes into out (16,384
  // bytes). Succeeds only when the block holds exactly one complete stream
  // whose output fits.
  bool Decompress(const unsigned char* in, std::size_t size, unsigned char* out,
                  std::size_t& outSize);

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool used_ = false;
};

}  // namespace belvane
