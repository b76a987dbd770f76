/*
 * Runs a test body in a forked child and carries its output and exit status back through a pipe,
 * holds a folder's files in memory as bytes, and writes the shop table in its older format.
 * FolderFiles and PutFolderFiles share one map from file name to bytes, so what the first returns
 * can be handed to the second to put a folder back. The legacy table takes its names, notes and
 * pictures from the ShopWorkload functions, at generation 1.
 */
#include "tests/durability/CutSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <iterator>

#include "tests/durability/ShopWorkload.h"
#include "tests/engine/cursor/LegacyTableFixture.h"

namespace tarn::durability {

namespace fs = std::filesystem;

TChildResult RunChild(const std::function<int(std::string&)>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  // The child leaves through _exit, so exit handlers and stdio buffers inherited from the parent
  // do not run or flush a second time.
  if (pid == 0) {
    ::close(ends[0]);
    std::string output;
    int status = 2;
    try {
      status = body(output);
    } catch (const std::exception& error) {
      output += std::string("raised: ") + error.what() + "\n";
    }
    // write may take only part of the bytes, so each round goes on from done.
    for (std::size_t done = 0; done < output.size();) {
      const ssize_t n = ::write(ends[1], output.data() + done, output.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(status);
  }
  ::close(ends[1]);
  TChildResult result;
  char buffer[4096];
  // Reading comes before waitpid: a child with more output than the pipe holds blocks until the
  // parent drains it. The parent's own write end must be closed by now, or read would never report
  // the end.
  for (;;) {
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.Output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  // A child ended by a signal has no exit status, so Status keeps its default of -1.
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  return result;
}

std::string Indented(const std::string& text) {
  std::string indented;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The + 1 takes the newline along; a last line without one is added as it is.
    indented += "  " + text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return indented;
}

std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void PutFolderFiles(const fs::path& folder, const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  for (const auto& [name, bytes] : files) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

void WriteLegacyShopTable(const fs::path& folder, std::int32_t records) {
  using testing::LegacyBytes;
  using testing::LegacyI32;
  using testing::LegacyText;
  constexpr std::uint8_t kNameSize = 20;
  testing::TLegacyTableFixture table(5);
  table.Fields = {{"Name", dt::String, st::None, kNameSize}, {"Code", dt::Integer},   {"Generation", dt::Integer},
                  {"Serial", dt::Integer, st::AutoInc},     {"Notes", dt::Blob, st::Memo}, {"Picture", dt::Blob}};
  table.Indexes = {{"", {}, true}, {"ByCode", {2}, true}, {"ByName", {1}}};
  table.RecordIDPrimary = true;
  table.BlobBlockSize = 128;
  table.LastAutoIncValue = records;
  // Record code carries the numbers 2 * code - 1 and 2 * code, so 3 records use 1 to 6 and the
  // table's value is the last, 6.
  table.BlobVersion = 2 * records;
  for (std::int32_t code = 1; code <= records; ++code) {
    const auto blob = [](const std::string& value) -> testing::TLegacyValue {
      if (value.empty()) return std::nullopt;
      return LegacyBytes(value);
    };
    table.Records.push_back({false,
                             0,
                             code,
                             {LegacyText(ShopName(code, 1), kNameSize), LegacyI32(code), LegacyI32(1), LegacyI32(code),
                              blob(ShopNotes(code, 1)), blob(ShopPicture(code, 1))},
                             {2 * code - 1, 2 * code}});
  }
  table.Write(folder, kShopTable);
}

}  // namespace tarn::durability
