// A stream of bytes with a position: what a dataset hands out for reading
// and writing a BLOB field's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dataset {

enum class TSeekOrigin : std::uint8_t { Beginning, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;

  // Copies up to Count bytes from the position on and advances it; answers
  // the number copied (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes Count bytes at the position, growing the value, and advances it.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Answers the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t GetSize() = 0;
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t GetPosition() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }

  // The whole value, read from the start.
  std::string ReadAll();
  void WriteText(const std::string& text) { Write(text.data(), text.size()); }
};

}  // namespace dataset
