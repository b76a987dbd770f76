// Helpers shared by the backup tests: files with known contents, a dialog
// seam that records what it was asked, and a reader that lays out the
// fields of an archive volume so that tests can look at or damage them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "backup/BackupDialogs.h"
#include "backup/BackupFile.h"

namespace belvane::testing {

// The ASSERT returns from this helper alone; the calling test records the failure but carries on.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const std::string& path) {
  // A missing file reads as an empty string, so use Exists where the two must be told apart.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat info {};
  // True for folders as well as files.
  return stat(path.c_str(), &info) == 0;
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so the bytes are the same on every
  // run.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Fixed-length records of names, numbers and padding, as a table file has.
inline std::string TableBytes(std::size_t size, unsigned seed) {
  // The repeated names and the runs of spaces are what let zlib shrink this data, in contrast to
  // RandomBytes.
  static const char* const names[] = {"Anderson", "Baker", "Carter", "Dalton", "Ellis",
                                      "Fischer", "Garcia", "Huang", "Ivanova", "Jensen"};
  std::mt19937 generator(seed);
  std::string bytes;
  bytes.reserve(size + 128);
  while (bytes.size() < size) {
    // Each record has 96 bytes: the name from 0, a decimal number of up to six digits from 40,
    // four raw bytes from 60 and a NUL at 95.
    std::string record(96, ' ');
    const std::string name = names[generator() % 10];
    record.replace(0, name.size(), name);
    const std::string number = std::to_string(generator() % 1000000);
    record.replace(40, number.size(), number);
    const std::uint32_t amount = generator();
    std::memcpy(&record[60], &amount, sizeof amount);
    record[95] = '\0';
    bytes += record;
  }
  // The last record is cut to give the exact size: for 40000 bytes, 417 records make 40032 and 32
  // bytes go.
  bytes.resize(size);
  return bytes;
}

// Sets a file's modification time to a local date and time.
inline std::time_t SetLocalTime(const std::string& path, int year, int month, int day, int hour,
                                int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  const std::time_t time = std::mktime(&local);
  // Access and modification time are both set, with no fraction of a second.
  const timespec times[2] = {{time, 0}, {time, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return time;
}

inline std::time_t ModificationTime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtim.tv_sec;
}

// Reads four bytes, lowest first, whatever the byte order of the machine: 10 27 00 00 gives 10000.
// Because of at(), an offset past the end throws std::out_of_range.
inline std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
  return static_cast<std::int32_t>(value);
}

// The inverse of Int32At; -1 becomes four 0xFF bytes.
inline std::string Int32Bytes(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

class TRecordingDialogs : public IBackupDialogs {
 public:
  bool AskForDisk(const std::string& text) override {
    DiskQuestions.push_back(text);
    return DiskAnswer;
  }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void ProcessMessages() override { ++MessageRounds; }

  // The answer to every disk question; set it to false before the run to play a user who declines.
  bool DiskAnswer = true;
  std::vector<std::string> DiskQuestions;
  std::vector<std::string> Errors;
  int MessageRounds = 0;
};

// One field of an archive volume.
struct TArchiveField {
  enum TKind {
    TitleLength, Title, Total, Count, NameLength, Name, Stamp, Signature, BlockLength, BlockData,
    SegmentEnd, EndMarker
  };
  TKind Kind;
  // Counted from the start of the volume, not of the entry, so a test can cut or overwrite the
  // bytes there directly.
  std::size_t Offset;
  std::size_t Size;
};

// Lays out the fields of a well-formed volume. The first volume starts with
// the header; later ones with a segment of the file that continues there.
inline std::vector<TArchiveField> ArchiveFields(const std::string& bytes, bool firstVolume) {
  std::vector<TArchiveField> fields;
  std::size_t at = 0;
  // Records a field and moves past it, so a value that decides what comes next has to be read
  // before its own field is added.
  auto add = [&](TArchiveField::TKind kind, std::size_t size) {
    fields.push_back({kind, at, size});
    at += size;
  };
  // A segment is a signature, then pairs of length and data, closed by a zero length.
  auto segment = [&]() {
    add(TArchiveField::Signature, 4);
    for (;;) {
      const std::int32_t n = Int32At(bytes, at);
      if (n == 0) {
        add(TArchiveField::SegmentEnd, 4);
        return;
      }
      add(TArchiveField::BlockLength, 4);
      // A negative length marks a block stored as it is, with its size as the absolute value.
      // Widening to 64 bits first keeps the negation of INT32_MIN from overflowing.
      add(TArchiveField::BlockData, static_cast<std::size_t>(n < 0 ? -static_cast<std::int64_t>(n) : n));
    }
  };
  if (firstVolume) {
    const std::int32_t title = Int32At(bytes, 0);
    add(TArchiveField::TitleLength, 4);
    // An empty title gets no field, so the total then sits at offset 4 and the count at 8; after a
    // seven-letter title they are at 11 and 15.
    if (title > 0) add(TArchiveField::Title, static_cast<std::size_t>(title));
    add(TArchiveField::Total, 4);
    add(TArchiveField::Count, 4);
  } else {
    segment();
  }
  while (at < bytes.size()) {
    const std::int32_t length = Int32At(bytes, at);
    if (length == 0) {
      add(TArchiveField::EndMarker, 4);
      break;
    }
    add(TArchiveField::NameLength, 4);
    const std::string name = bytes.substr(at, static_cast<std::size_t>(length));
    add(TArchiveField::Name, static_cast<std::size_t>(length));
    // A volume switch is an entry with a name and nothing more: no stamp or segment follows, and
    // the volume ends here.
    if (name.rfind("NEXT:DISK", 0) == 0) break;
    add(TArchiveField::Stamp, 4);
    segment();
  }
  return fields;
}

// The stored names of the entries of a volume, in order.
inline std::vector<std::string> EntryNames(const std::string& bytes, bool firstVolume = true) {
  // Special entries such as the file list and a volume switch are included under their stored
  // names.
  std::vector<std::string> names;
  for (const TArchiveField& field : ArchiveFields(bytes, firstVolume))
    if (field.Kind == TArchiveField::Name) names.push_back(bytes.substr(field.Offset, field.Size));
  return names;
}

// Files (relative path to contents) below a folder.
inline std::vector<std::pair<std::string, std::string>> FolderContents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> result;
  if (!std::filesystem::exists(folder)) return result;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    result.emplace_back(std::filesystem::relative(item.path(), folder).string(),
                        ReadBytes(item.path().string()));
  }
  // Directory iteration has no defined order; sorting lets callers compare whole lists. Empty
  // folders leave no trace in the result.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace belvane::testing
