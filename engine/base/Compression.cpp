#include "engine/base/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace tarn {

namespace {

constexpr std::size_t GrowthUnit = 256;

// Rounds up to a multiple of 256; false when the result does not fit.
bool RoundUp256(std::size_t value, std::size_t& result) {
  if (value > std::numeric_limits<std::size_t>::max() - (GrowthUnit - 1)) return false;
  result = (value + GrowthUnit - 1) & ~(GrowthUnit - 1);
  return true;
}

// zlib counts in 32-bit units; larger buffers are fed in slices.
unsigned int Slice(std::size_t bytes) { return static_cast<unsigned int>(std::min<std::size_t>(bytes, UINT_MAX)); }

// Ends the zlib stream however the routine is left.
class TDeflateGuard {
 public:
  explicit TDeflateGuard(z_stream& stream) : Stream(stream) {}
  ~TDeflateGuard() { deflateEnd(&Stream); }
  TDeflateGuard(const TDeflateGuard&) = delete;
  TDeflateGuard& operator=(const TDeflateGuard&) = delete;

 private:
  z_stream& Stream;
};

class TInflateGuard {
 public:
  explicit TInflateGuard(z_stream& stream) : Stream(stream) {}
  ~TInflateGuard() { inflateEnd(&Stream); }
  TInflateGuard(const TInflateGuard&) = delete;
  TInflateGuard& operator=(const TInflateGuard&) = delete;

 private:
  z_stream& Stream;
};

[[noreturn]] void Fail(const char* prefix, const char* reason) {
  throw std::runtime_error(std::string(prefix) + reason);
}

const char* const CompressPrefix = "Compression error: ";
const char* const DecompressPrefix = "Decompression error: ";

void DoCompress(const std::uint8_t* in, std::size_t inBytes, std::uint8_t level, TByteBuffer& out) {
  // The first size is beyond zlib's worst-case growth, so normal input needs
  // one allocation; only pathological input grows in 256-byte steps.
  std::size_t size = 0;
  if (inBytes > std::numeric_limits<std::size_t>::max() - inBytes / 10 - 12 ||
      !RoundUp256(inBytes + inBytes / 10 + 12, size))
    throw std::bad_alloc();
  out.assign(size, 0);

  z_stream stream{};
  int result = deflateInit(&stream, level);
  if (result < 0) Fail(CompressPrefix, zError(result));
  TDeflateGuard guard(stream);

  std::size_t consumed = 0;
  std::size_t written = 0;
  for (;;) {
    std::size_t inLeft = inBytes - consumed;
    unsigned int inSlice = Slice(inLeft);
    unsigned int outSlice = Slice(out.size() - written);
    stream.next_in = const_cast<Bytef*>(in + consumed);
    stream.avail_in = inSlice;
    stream.next_out = out.data() + written;
    stream.avail_out = outSlice;
    result = deflate(&stream, inLeft > inSlice ? Z_NO_FLUSH : Z_FINISH);
    consumed += inSlice - stream.avail_in;
    written += outSlice - stream.avail_out;
    if (result < 0) Fail(CompressPrefix, zError(result));
    if (result == Z_STREAM_END) break;
    if (written == out.size()) {
      if (out.size() > std::numeric_limits<std::size_t>::max() - GrowthUnit) throw std::bad_alloc();
      out.resize(out.size() + GrowthUnit);
    }
  }
  out.resize(written);
  out.shrink_to_fit();
}

void DoDecompress(const std::uint8_t* in, std::size_t inBytes, std::size_t maxOut, TByteBuffer& out) {
  // Start from the compressed size and grow by it each round; never hold more
  // than one byte beyond the cap, which is how an overlong stream shows.
  std::size_t step = 0;
  if (!RoundUp256(inBytes, step)) throw std::bad_alloc();
  step = std::max(step, GrowthUnit);
  const std::size_t limit = maxOut == std::numeric_limits<std::size_t>::max() ? maxOut : maxOut + 1;
  out.assign(std::min(step, limit), 0);

  z_stream stream{};
  int result = inflateInit(&stream);
  if (result < 0) Fail(DecompressPrefix, zError(result));
  TInflateGuard guard(stream);

  std::size_t consumed = 0;
  std::size_t written = 0;
  for (;;) {
    unsigned int inSlice = Slice(inBytes - consumed);
    unsigned int outSlice = Slice(out.size() - written);
    stream.next_in = const_cast<Bytef*>(in + consumed);
    stream.avail_in = inSlice;
    stream.next_out = out.data() + written;
    stream.avail_out = outSlice;
    result = inflate(&stream, Z_NO_FLUSH);
    consumed += inSlice - stream.avail_in;
    written += outSlice - stream.avail_out;
    if (result < 0) Fail(DecompressPrefix, zError(result));
    // The engine never writes a stream with a preset dictionary, and without
    // one inflate could make no progress: refuse it at once.
    if (result == Z_NEED_DICT) Fail(DecompressPrefix, zError(result));
    if (written > maxOut) throw EDecompressLimit();
    if (result == Z_STREAM_END) break;
    if (written == out.size()) {
      std::size_t grown = out.size() > limit - step ? limit : out.size() + step;
      out.resize(grown);
    }
  }
  out.resize(written);
  out.shrink_to_fit();
}

}  // namespace

void CompressBuffer(const void* InBuf, std::size_t InBytes, std::uint8_t Level, TByteBuffer& OutBuf) {
  try {
    DoCompress(static_cast<const std::uint8_t*>(InBuf), InBytes, Level, OutBuf);
  } catch (...) {
    TByteBuffer().swap(OutBuf);
    throw;
  }
}

void DecompressBuffer(const void* InBuf, std::size_t InBytes, std::size_t MaxOutBytes, TByteBuffer& OutBuf) {
  try {
    DoDecompress(static_cast<const std::uint8_t*>(InBuf), InBytes, MaxOutBytes, OutBuf);
  } catch (...) {
    TByteBuffer().swap(OutBuf);
    throw;
  }
}

}  // namespace tarn
