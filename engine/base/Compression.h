// Whole-buffer compression in the zlib format: one buffer in, one new buffer
// out. These are the engine's built-in compression and decompression; the
// engine's hooks wrap any failure into its own error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tarn {

using TByteBuffer = std::vector<std::uint8_t>;

// DecompressBuffer's refusal of output beyond MaxOutBytes, told apart from
// a damaged stream so that a caller who knows what the bytes were can name
// the damage itself.
class EDecompressLimit : public std::runtime_error {
 public:
  EDecompressLimit() : std::runtime_error("Decompression error: output too large") {}
};

// Deflates InBytes bytes at Level (0-9) into OutBuf, which afterwards holds
// exactly the zlib stream. A zlib failure throws std::runtime_error with
// "Compression error: " and zlib's message, and leaves OutBuf empty.
void CompressBuffer(const void* InBuf, std::size_t InBytes, std::uint8_t Level, TByteBuffer& OutBuf);

// Inflates a zlib stream into OutBuf, which afterwards holds exactly the
// decompressed bytes. Output beyond MaxOutBytes is refused (EDecompressLimit),
// so a corrupt or hostile stream cannot exhaust memory; a stream that asks
// for a preset dictionary is refused too. Any failure throws
// std::runtime_error with "Decompression error: " and the reason, and leaves
// OutBuf empty.
void DecompressBuffer(const void* InBuf, std::size_t InBytes, std::size_t MaxOutBytes, TByteBuffer& OutBuf);

}  // namespace tarn
