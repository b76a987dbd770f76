// Buffered byte access to one archive volume, held in a file or in a stream
// that the caller owns. Integers are 32-bit little-endian signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backup/FileStream.h"

namespace belvane {

class TArchiveOutput {
 public:
  virtual ~TArchiveOutput() = default;

  // Creates (or empties) a volume file.
  static std::unique_ptr<TArchiveOutput> CreateFile(const std::string& path);
  static std::unique_ptr<TArchiveOutput> OnStream(std::ostream& stream);

  bool Write(const void* data, std::size_t size);
  bool WriteInt32(std::int32_t value);
  bool WriteText(const std::string& text) { return Write(text.data(), text.size()); }
  // Bytes written to this volume so far, buffered ones included.
  std::int64_t Position() const { return position_; }
  // Writes out what is buffered and, for a file, makes it durable and
  // closes it. False when any of that failed.
  virtual bool Finish() = 0;

 protected:
  bool Flush();
  virtual bool WriteRaw(const char* data, std::size_t size) = 0;

 private:
  std::vector<char> buffer_;
  std::int64_t position_ = 0;
};

class TArchiveInput {
 public:
  virtual ~TArchiveInput() = default;

  static std::unique_ptr<TArchiveInput> OpenFile(const std::string& path);
  static std::unique_ptr<TArchiveInput> OnStream(std::istream& stream);

  // False when fewer than size bytes remain or reading failed.
  bool ReadExact(void* data, std::size_t size);
  bool ReadInt32(std::int32_t& value);
  // Moves past size bytes without reading them. Moving past the end of a
  // file is noticed by the next read.
  bool Skip(std::size_t size);

 protected:
  // Reads up to size bytes; 0 at the end, -1 on failure.
  virtual std::int64_t ReadRaw(char* data, std::size_t size) = 0;
  // Moves past size bytes beyond what has been buffered.
  virtual bool SkipRaw(std::size_t size) = 0;

 private:
  bool Fill();

  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

void PutInt32(char* out, std::int32_t value);
std::int32_t GetInt32(const char* in);

}  // namespace belvane
