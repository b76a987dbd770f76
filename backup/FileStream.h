// An open file: the descriptor closed with its owner, reads and writes that
// carry on over short counts and interruptions. Every call goes through the
// engine's file-system seam (engine/base/OSFiles.h), so a test can fail or
// lose what a backup or a restore writes; files are opened as the engine
// opens them: never through a symbolic link, a read shared with other
// readers, a create held alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace belvane {

class TFileStream {
 public:
  TFileStream() = default;
  ~TFileStream();
  TFileStream(TFileStream&& other) noexcept;
  TFileStream& operator=(TFileStream&& other) noexcept;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Opens an existing file for reading.
  bool OpenRead(const std::string& path);
  // Creates a file or empties an existing one, for writing.
  bool Create(const std::string& path);
  // Takes over a descriptor opened elsewhere.
  void Attach(int handle);

  bool IsOpen() const { return handle_ >= 0; }
  int Handle() const { return handle_; }

  // Reads up to size bytes; stops early only at the end of the file.
  // Returns the bytes read or -1 on a read error.
  std::int64_t Read(void* data, std::size_t size);
  bool WriteAll(const void* data, std::size_t size);
  // Returns the new position or -1.
  std::int64_t Seek(std::int64_t offset, int whence);
  std::int64_t Size() const;
  bool Sync();
  // Closes the file; false when the system reports a failure of the close.
  bool Close();

 private:
  int handle_ = -1;
};

}  // namespace belvane
