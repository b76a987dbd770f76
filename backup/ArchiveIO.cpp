/*
 * Moves archive bytes through a memory buffer to and from files or standard streams. The base
 * classes do the buffering, and their subclasses supply the raw transfer through WriteRaw, ReadRaw
 * and SkipRaw. Written data may stay in the buffer until Finish flushes it, so a writer has to
 * call Finish and check its result before counting the archive as complete.
 */
#include "backup/ArchiveIO.h"

#include <algorithm>
#include <cstring>

namespace belvane {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// Owns its file. The destructor closes it without flushing, so bytes still buffered when Finish
// was not called are dropped.
class TFileArchiveOutput final : public TArchiveOutput {
 public:
  explicit TFileArchiveOutput(TFileStream file) : file_(std::move(file)) {}
  ~TFileArchiveOutput() override { file_.Close(); }

  bool Finish() override {
    if (!file_.IsOpen()) return false;
    bool ok = Flush();
    // The archive is often the only copy on a medium that is unplugged
    // once the backup says it is complete.
    ok = file_.Sync() && ok;
    // The call stands before "&& ok" so that it runs even after an earlier step failed; the file
    // is closed either way and the failure is still reported.
    ok = file_.Close() && ok;
    return ok;
  }

 protected:
  bool WriteRaw(const char* data, std::size_t size) override {
    return file_.IsOpen() && file_.WriteAll(data, size);
  }

 private:
  TFileStream file_;
};

// Holds a reference, so the caller's stream must outlive this object.
class TStreamArchiveOutput final : public TArchiveOutput {
 public:
  explicit TStreamArchiveOutput(std::ostream& stream) : stream_(stream) {}

  bool Finish() override {
    if (!Flush()) return false;
    stream_.flush();
    return static_cast<bool>(stream_);
  }

 protected:
  bool WriteRaw(const char* data, std::size_t size) override {
    stream_.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(stream_);
  }

 private:
  std::ostream& stream_;
};

class TFileArchiveInput final : public TArchiveInput {
 public:
  explicit TFileArchiveInput(TFileStream file) : file_(std::move(file)) {}

 protected:
  std::int64_t ReadRaw(char* data, std::size_t size) override { return file_.Read(data, size); }
  bool SkipRaw(std::size_t size) override {
    return file_.Seek(static_cast<std::int64_t>(size), SEEK_CUR) >= 0;
  }

 private:
  TFileStream file_;
};

class TStreamArchiveInput final : public TArchiveInput {
 public:
  explicit TStreamArchiveInput(std::istream& stream) : stream_(stream) {}

 protected:
  std::int64_t ReadRaw(char* data, std::size_t size) override {
    // A short read at the end sets the stream's fail state along with eof. The next call then
    // lands here and reports a plain end (0) instead of an error (-1).
    if (!stream_) return stream_.eof() ? 0 : -1;
    stream_.read(data, static_cast<std::streamsize>(size));
    const std::int64_t got = stream_.gcount();
    if (got == 0 && stream_.bad()) return -1;
    return got;
  }
  bool SkipRaw(std::size_t size) override {
    stream_.ignore(static_cast<std::streamsize>(size));
    // A stream that ends early ignores fewer bytes than asked, which counts as failure.
    return static_cast<std::size_t>(stream_.gcount()) == size;
  }

 private:
  std::istream& stream_;
};

}  // namespace

// Lowest byte first whatever the machine's own order: 258 (0x0102) is stored as 02 01 00 00.
void PutInt32(char* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  out[0] = static_cast<char>(bits & 0xFF);
  out[1] = static_cast<char>((bits >> 8) & 0xFF);
  out[2] = static_cast<char>((bits >> 16) & 0xFF);
  out[3] = static_cast<char>((bits >> 24) & 0xFF);
}

std::int32_t GetInt32(const char* in) {
  // Without the step through unsigned char, a byte such as 0xFF could be sign-extended and
  // overwrite the higher bytes when combined.
  const auto byte = [in](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])); };
  return static_cast<std::int32_t>(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
}

std::unique_ptr<TArchiveOutput> TArchiveOutput::CreateFile(const std::string& path) {
  TFileStream file;
  if (!file.Create(path)) return nullptr;
  return std::make_unique<TFileArchiveOutput>(std::move(file));
}

std::unique_ptr<TArchiveOutput> TArchiveOutput::OnStream(std::ostream& stream) {
  return std::make_unique<TStreamArchiveOutput>(stream);
}

bool TArchiveOutput::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  // Counts bytes as they are accepted, so the position includes those still buffered and those of
  // a write that then fails.
  position_ += static_cast<std::int64_t>(size);
  if (buffer_.size() + size > kBufferSize) {
    // Older bytes must go out first to keep the order. With 262,000 bytes buffered, 200 more would
    // pass the limit of 262,144, so the buffer is emptied and the 200 start a new one; a block of
    // the full buffer size or more bypasses it.
    if (!Flush()) return false;
    if (size >= kBufferSize) return WriteRaw(in, size);
  }
  buffer_.insert(buffer_.end(), in, in + size);
  return true;
}

bool TArchiveOutput::WriteInt32(std::int32_t value) {
  char bytes[4];
  PutInt32(bytes, value);
  return Write(bytes, sizeof bytes);
}

bool TArchiveOutput::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = WriteRaw(buffer_.data(), buffer_.size());
  // Cleared even after a failure, so a later Flush does not send the same bytes again.
  buffer_.clear();
  return ok;
}

std::unique_ptr<TArchiveInput> TArchiveInput::OpenFile(const std::string& path) {
  TFileStream file;
  if (!file.OpenRead(path)) return nullptr;
  return std::make_unique<TFileArchiveInput>(std::move(file));
}

std::unique_ptr<TArchiveInput> TArchiveInput::OnStream(std::istream& stream) {
  return std::make_unique<TStreamArchiveInput>(stream);
}

// Overwrites the buffer, so it may run only when everything in it is consumed. End of data and a
// read error both give false and leave the range empty.
bool TArchiveInput::Fill() {
  if (buffer_.size() != kBufferSize) buffer_.resize(kBufferSize);
  const std::int64_t n = ReadRaw(buffer_.data(), buffer_.size());
  if (n <= 0) return false;
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

// On false, part of the output may already be filled and those input bytes are used up. A size of
// 0 succeeds without reading.
bool TArchiveInput::ReadExact(void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    if (begin_ == end_ && !Fill()) return false;
    const std::size_t take = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, take);
    begin_ += take;
    out += take;
    size -= take;
  }
  return true;
}

bool TArchiveInput::ReadInt32(std::int32_t& value) {
  char bytes[4];
  if (!ReadExact(bytes, sizeof bytes)) return false;
  value = GetInt32(bytes);
  return true;
}

bool TArchiveInput::Skip(std::size_t size) {
  // The raw source already stands past the buffered bytes, so only the remainder is skipped there:
  // with 100 buffered, a skip of 250 passes 150 to SkipRaw and leaves the buffer empty for the
  // next read to refill.
  const std::size_t buffered = std::min(size, end_ - begin_);
  begin_ += buffered;
  size -= buffered;
  if (size == 0) return true;
  return SkipRaw(size);
}

}  // namespace belvane
