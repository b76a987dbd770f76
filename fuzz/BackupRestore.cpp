// Restoring any bytes as a backup archive, from a file and from a stream.
// Damage is answered with the backup's error, never a crash or a hang, and
// nothing is written outside the destination folder.
//
// Input: the archive's bytes (a first volume).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backup/BackupFile.h"
#include "tests/support/TempDir.h"

namespace belvane::fuzzing {
namespace {

namespace fs = std::filesystem;

void Expect(bool holds) {
  if (!holds) std::abort();
}

void Restore(const std::string& archive, const fs::path& destination, std::istream* stream) {
  TBackupFile restore;
  restore.OnError = [](TBackupFile&, int code, const std::string&) { Expect(code != 0); };
  restore.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go) { go = false; };
  restore.SetRestoreStream(stream);
  const bool done = restore.Restore(archive, destination.string() + "/");
  // A restore that reports success met no error.
  if (done) Expect(restore.ErrorCode() == 0);
}

// Whether Path lies in Folder or is Folder; a name such as "..idx" is no
// climb.
bool Within(const fs::path& path, const fs::path& folder) {
  const fs::path relative = fs::relative(path, folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Everything under the scratch folder that is not the archive and not
// inside the destination: what a restore must never write.
bool WroteOutside(const fs::path& scratch, const fs::path& destination) {
  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    const fs::path& path = entry.path();
    if (path == scratch / "in.001" || Within(path, destination)) continue;
    // The folders that lead to the destination exist from the start.
    if (entry.is_directory() && Within(destination, path)) continue;
    return true;
  }
  return false;
}

}  // namespace
}  // namespace belvane::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using belvane::fuzzing::Expect;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  belvane::testing::TempDir scratch;
  // Two levels down, so that a name climbing out of it lands in the scratch
  // folder, where the check sees it.
  const fs::path destination = scratch.Path() / "a" / "b" / "out";
  fs::create_directories(destination);
  {
    std::ofstream out(scratch.Path() / "in.001", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  belvane::fuzzing::Restore((scratch.Path() / "in.001").string(), destination, nullptr);
  Expect(!belvane::fuzzing::WroteOutside(scratch.Path(), destination));
  fs::remove_all(destination);
  fs::create_directories(destination);
  std::istringstream stream(bytes);
  belvane::fuzzing::Restore(belvane::TBackupFile::kStreamArchive, destination, &stream);
  Expect(!belvane::fuzzing::WroteOutside(scratch.Path(), destination));
  return 0;
}
