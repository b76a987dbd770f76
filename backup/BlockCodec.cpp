#include "backup/BlockCodec.h"

namespace belvane {

// Each block is a stream of its own; resetting the stream between blocks
// gives the same bytes as a fresh initialisation without its allocations.

TBlockCompressor::TBlockCompressor(int level) {
  ready_ = deflateInit(&stream_, level) == Z_OK;
}

TBlockCompressor::~TBlockCompressor() {
  if (ready_) deflateEnd(&stream_);
}

TBlockCompressor::TResult TBlockCompressor::Compress(const unsigned char* in, std::size_t size,
                                                     unsigned char* out, std::size_t& outSize) {
  if (!ready_ || size > kArchiveBlockSize) return TResult::Failed;
  if (used_ && deflateReset(&stream_) != Z_OK) return TResult::Failed;
  used_ = true;
  stream_.next_in = const_cast<Bytef*>(in);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = out;
  stream_.avail_out = static_cast<uInt>(kArchiveBlockSize);
  switch (deflate(&stream_, Z_FINISH)) {
    case Z_STREAM_END:
      outSize = kArchiveBlockSize - stream_.avail_out;
      return TResult::Compressed;
    case Z_OK:
    case Z_BUF_ERROR:
      // The output buffer filled before the stream could end.
      return TResult::DoesNotFit;
    default:
      return TResult::Failed;
  }
}

TBlockDecompressor::TBlockDecompressor() { ready_ = inflateInit(&stream_) == Z_OK; }

TBlockDecompressor::~TBlockDecompressor() {
  if (ready_) inflateEnd(&stream_);
}

bool TBlockDecompressor::Decompress(const unsigned char* in, std::size_t size,
                                    unsigned char* out, std::size_t& outSize) {
  if (!ready_ || size > kArchiveBlockSize) return false;
  if (used_ && inflateReset(&stream_) != Z_OK) return false;
  used_ = true;
  stream_.next_in = const_cast<Bytef*>(in);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = out;
  stream_.avail_out = static_cast<uInt>(kArchiveBlockSize);
  const int result = inflate(&stream_, Z_NO_FLUSH);
  // A stream that needs more input or more room than the block gives, or
  // that leaves bytes of the block unused, is not a block this format writes.
  if (result != Z_STREAM_END || stream_.avail_in != 0) return false;
  outSize = kArchiveBlockSize - stream_.avail_out;
  return true;
}

}  // namespace belvane
