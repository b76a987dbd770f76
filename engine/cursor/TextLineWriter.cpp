#include "engine/cursor/TextLineWriter.h"

#include <cstring>
#include <string>

#include "engine/storage/EngineFile.h"

namespace tarn {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

TTextLineWriter::TTextLineWriter(TEngineFile& file) : FFile(file), FBuffer(BufferSize) {}

TTextLineWriter::~TTextLineWriter() {
  try {
    Flush();
  } catch (...) {
    // The failure that ended the export is the one reported.
  }
}

void TTextLineWriter::WriteLine(std::string_view line) {
  const std::size_t size = line.size() + kLineEnd.size();
  if (FUsed + size > FBuffer.size()) Flush();
  if (size > FBuffer.size()) {
    std::string whole(line);
    whole += kLineEnd;
    WriteThrough(whole.data(), whole.size());
    return;
  }
  std::memcpy(FBuffer.data() + FUsed, line.data(), line.size());
  std::memcpy(FBuffer.data() + FUsed + line.size(), kLineEnd.data(), kLineEnd.size());
  FUsed += size;
}

void TTextLineWriter::Flush() {
  if (FUsed == 0) return;
  const std::size_t count = FUsed;
  // Taken back first: a failed write is not tried again by the destructor.
  FUsed = 0;
  WriteThrough(FBuffer.data(), count);
}

void TTextLineWriter::WriteThrough(const void* bytes, std::size_t count) {
  TFileSectionGuard guard(FFile);
  FFile.Seek(0, FOffset);
  FFile.Write(bytes, static_cast<std::int64_t>(count));
  FOffset += static_cast<std::int64_t>(count);
}

}  // namespace tarn
