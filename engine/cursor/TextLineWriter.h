// Writes the lines of a delimited text file, each ended by CR LF, gathered
// in a buffer of 65,528 bytes that goes to the file whenever the next line
// would overflow it, and at the end. A line longer than the buffer is
// written on its own after what was gathered, so the file always holds
// whole lines, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarn {

class TEngineFile;

class TTextLineWriter {
 public:
  static constexpr std::size_t BufferSize = 65528;

  // file: open for writing; the lines go to it from offset 0 on.
  explicit TTextLineWriter(TEngineFile& file);
  // Writes what is gathered, so that an export that fails leaves the lines
  // it finished; a failure to write is dropped here (Flush reports it).
  ~TTextLineWriter();
  TTextLineWriter(const TTextLineWriter&) = delete;
  TTextLineWriter& operator=(const TTextLineWriter&) = delete;

  // Adds line and CR LF.
  void WriteLine(std::string_view line);
  // Writes what is gathered; raises the file's write error.
  void Flush();

 private:
  void WriteThrough(const void* bytes, std::size_t count);

  TEngineFile& FFile;
  std::vector<char> FBuffer;
  std::size_t FUsed = 0;
  std::int64_t FOffset = 0;
};

}  // namespace tarn
