// What a writer in a child process tells its parent over a pipe: the change
// it starts and, once its post returned, the change as stored. The parent
// then knows which changes must survive whatever ends the child, and which
// one may have been under way.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::durability {

enum class TOp : std::int32_t { Append = 1, Edit = 2, Delete = 3 };
enum class TStage : std::int32_t { Ready = 0, Begin = 1, Done = 2 };

// One line of the writer's report; small enough that a pipe passes it in
// one piece.
struct TChangeNote {
  TStage Stage = TStage::Ready;
  TOp Op = TOp::Append;
  std::int32_t Code = 0;
  std::int32_t Generation = 0;
  std::int32_t RecordID = 0;
  std::int32_t Serial = 0;
};

inline const char* OpName(TOp op) {
  switch (op) {
    case TOp::Append: return "append";
    case TOp::Edit: return "edit";
    case TOp::Delete: return "delete";
  }
  return "?";
}

// Ends the writer when the parent cannot hear it any more.
inline void SendNote(int fd, const TChangeNote& note) {
  if (::write(fd, &note, sizeof note) != static_cast<ssize_t>(sizeof note)) ::_exit(3);
}

// The parent's end of the writer's pipe.
class TNoteReader {
 public:
  explicit TNoteReader(int fd) : FFd(fd) {}
  ~TNoteReader() { ::close(FFd); }
  TNoteReader(const TNoteReader&) = delete;
  TNoteReader& operator=(const TNoteReader&) = delete;

  // Reads notes until notes holds want of them or the deadline passes
  // (false for either), or the writer's end is closed (true).
  bool Read(std::optional<std::chrono::steady_clock::time_point> deadline, std::size_t want,
            std::vector<TChangeNote>& notes) {
    while (notes.size() < want) {
      int timeout = -1;
      if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Within the last millisecond the poll does not wait at all, so
        // that a kill delay holds to the microsecond.
        timeout = static_cast<int>(std::min<std::int64_t>(left.count() / 1000, 1000));
      }
      pollfd ready{.fd = FFd, .events = POLLIN, .revents = 0};
      const int polled = ::poll(&ready, 1, timeout);
      if (polled < 0 && errno != EINTR) throw std::runtime_error("poll failed");
      if (polled <= 0) continue;
      char bytes[sizeof(TChangeNote) * 64];
      const ssize_t n = ::read(FFd, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return true;
      FPartial.append(bytes, static_cast<std::size_t>(n));
      while (FPartial.size() >= sizeof(TChangeNote)) {
        TChangeNote note;
        std::memcpy(&note, FPartial.data(), sizeof note);
        FPartial.erase(0, sizeof note);
        notes.push_back(note);
      }
    }
    return false;
  }

 private:
  int FFd;
  // The start of a note whose rest has not arrived yet.
  std::string FPartial;
};

// The writer's child: forks, runs write with the pipe's writing end in the
// child and ends it with write's exit code (2 when it throws). The parent
// gets the child and a reader of its notes.
struct TNoteWriterChild {
  pid_t Pid = -1;
  int ReadEnd = -1;
};

inline TNoteWriterChild ForkNoteWriter(const std::function<int(int writeEnd)>& write) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(ends[0]);
    int code = 2;
    try {
      code = write(ends[1]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "writer: %s\n", error.what());
    }
    ::_exit(code);
  }
  ::close(ends[1]);
  return {pid, ends[0]};
}

}  // namespace tarn::durability
