/*
 * Hands out a file as chunks cut after their last line end. Next moves the unconsumed tail to the
 * front, has Refill read behind it, and cuts again; FHeld and FSize carry the tail from one call
 * to the next, so text from an earlier chunk is overwritten.
 */
#include "engine/cursor/TextChunkReader.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/EngineFile.h"

namespace tarn {

TTextChunkReader::TTextChunkReader(TEngineFile& file)
    : FFile(file), FFileSize(file.GetSize()), FBuffer(BufferSize + 1, 0) {}

void TTextChunkReader::Refill() {
  const std::size_t wanted = BufferSize - FHeld;
  const std::int64_t left = FFileSize - FBytesRead;
  std::int64_t got = 0;
  if (wanted > 0 && left > 0) {
    const std::int64_t asked = std::min<std::int64_t>(static_cast<std::int64_t>(wanted), left);
    TFileSectionGuard guard(FFile);
    // Seeks each time, so the reader does not depend on where the file position was left.
    FFile.Seek(0, FBytesRead);
    got = FFile.Read(FBuffer.data() + FHeld, asked, true);
    FBytesRead += got;
    FHeld += static_cast<std::size_t>(got);
    if (got < asked) FAtEnd = true;
  }
  if (FBytesRead >= FFileSize) FAtEnd = true;
  FBuffer[FHeld] = 0;
}

TTextChunk TTextChunkReader::Next() {
  if (FStuck) return TTextChunk::LineTooLong;
  // The tail of the last chunk moves to the front.
  const std::size_t tail = FHeld - FSize;
  // With 65,528 bytes held and 65,000 handed out, 528 move and Refill asks for 65,000 more.
  if (FSize > 0 && tail > 0) std::memmove(FBuffer.data(), FBuffer.data() + FSize, tail);
  FHeld = tail;
  FSize = 0;
  FLineEnds = 0;
  FHoldsZero = false;
  if (!FAtEnd) Refill();
  FBuffer[FHeld] = 0;
  if (FHeld == 0) return TTextChunk::End;
  std::size_t size = FHeld;
  if (!FAtEnd) {
    const char* last = nullptr;
    for (const char* p = FBuffer.data() + FHeld; p > FBuffer.data(); --p) {
      if (p[-1] == '\n') {
        last = p;
        break;
      }
    }
    // Short of the end, Refill has filled the buffer, so no further read could complete this line.
    if (last == nullptr) {
      FStuck = true;
      return TTextChunk::LineTooLong;
    }
    size = static_cast<std::size_t>(last - FBuffer.data());
  }
  FSize = size;
  FLineEnds = static_cast<std::size_t>(std::count(FBuffer.data(), FBuffer.data() + size, '\n'));
  FHoldsZero = std::memchr(FBuffer.data(), 0, size) != nullptr;
  if (FAtEnd) {
    // Handed out whole: nothing is left behind it.
    return TTextChunk::LastLines;
  }
  return TTextChunk::Lines;
}

}  // namespace tarn
