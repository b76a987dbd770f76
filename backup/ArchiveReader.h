// One restore run of the backup component: reads the header and the file
// entries, follows the volume switches, and writes each chosen file under a
// temporary name beside its target, renamed into place once complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/ArchiveIO.h"
#include "backup/BlockCodec.h"
#include "backup/FileStream.h"
#include "backup/RestorePath.h"

namespace belvane {

class TBackupFile;

class TArchiveReader {
 public:
  // destination: empty or ending with "/".
  TArchiveReader(TBackupFile& owner, std::string archiveName, std::string destination);
  ~TArchiveReader();
  TArchiveReader(const TArchiveReader&) = delete;
  TArchiveReader& operator=(const TArchiveReader&) = delete;

  // Errors and the stop go to the owner.
  void Run();

 private:
  // The file being restored: its data goes to a temporary file until the
  // archive shows that it is complete.
  struct TPendingFile {
    std::string Target;
    std::unique_ptr<TRestoreFolder> Folder;  // holds the temporary's name
    TFileStream Stream;
    std::uint32_t Stamp = 0;
  };

  bool ReadHeader();
  bool ReadEntry();
  bool SwitchVolume(const std::string& entry);
  bool RestoreEntry(const std::string& storedName, std::uint32_t stamp);
  // Skips an entry that may not be restored where it names; the others
  // still are, and the restore reports the failure at the end.
  bool Refuse();
  // existing: the target's state, or null when it does not exist.
  bool Decide(const std::string& target, std::uint32_t stamp, const struct stat* existing);
  bool BeginFile(const std::string& target, std::unique_ptr<TRestoreFolder> folder, std::uint32_t stamp,
                 const struct stat* existing);
  bool CompletePending();
  void DiscardPending();
  // Reads one segment into the pending file, or moves past it when none.
  bool ReadSegment(bool restoring);
  bool Invalid();

  TBackupFile& owner_;
  std::string archiveName_;
  std::string destination_;
  bool streamMode_ = false;
  int volume_ = 1;
  bool ended_ = false;
  bool refused_ = false;  // an entry named a place outside the destination or behind a link

  std::unique_ptr<TArchiveInput> input_;
  std::unique_ptr<TPendingFile> pending_;
  TBlockDecompressor decompressor_;
  std::vector<unsigned char> block_;
  std::vector<unsigned char> output_;
};

}  // namespace belvane
