// Reads a delimited text file in chunks of whole lines through one buffer of
// 65,528 bytes and a terminating zero byte: after the last complete line of
// a chunk the unconsumed tail moves to the front and the buffer is refilled
// behind it. A chunk shorter than asked, or one that reaches the size the
// file had when it was opened, is the last one and is handed out whole,
// with or without a line end. A line ends at LF (CR LF, or LF alone), so a
// CR LF split across two refills stays with its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TEngineFile;

enum class TTextChunk : std::uint8_t {
  // Nothing is left.
  End,
  // Complete lines, each ended by LF, and more to come.
  Lines,
  // All that was left of the file.
  LastLines,
  // The buffer is full and holds no line end: a line (with its line end)
  // longer than the buffer. Nothing more can be read.
  LineTooLong,
};

class TTextChunkReader {
 public:
  static constexpr std::size_t BufferSize = 65528;

  // file: open for reading; read from offset 0 on.
  explicit TTextChunkReader(TEngineFile& file);
  TTextChunkReader(const TTextChunkReader&) = delete;
  TTextChunkReader& operator=(const TTextChunkReader&) = delete;

  // Hands out the next chunk, replacing the last one.
  TTextChunk Next();

  // The chunk: Size() bytes, followed by a zero byte (for Lines the rest of
  // the buffer follows before that zero).
  const char* Text() const { return FBuffer.data(); }
  std::size_t Size() const { return FSize; }
  // Line ends (LF bytes) in the chunk.
  std::size_t LineEnds() const { return FLineEnds; }
  // A zero byte lies inside the chunk: the text a tokenizer sees ends early.
  bool HoldsZeroByte() const { return FHoldsZero; }

  std::int64_t FileSize() const { return FFileSize; }
  std::int64_t BytesRead() const { return FBytesRead; }

 private:
  // Reads behind the bytes held until the buffer is full or the file ends.
  void Refill();

  TEngineFile& FFile;
  std::int64_t FFileSize;
  std::int64_t FBytesRead = 0;
  bool FAtEnd = false;
  bool FStuck = false;
  std::vector<char> FBuffer;
  // Bytes held in the buffer, and of them those handed out.
  std::size_t FHeld = 0;
  std::size_t FSize = 0;
  std::size_t FLineEnds = 0;
  bool FHoldsZero = false;
};

}  // namespace tarn
