// One backup run of the backup component: finds the files, writes the
// header, the file entries with their compressed blocks and the volume
// switches, and the end marker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/ArchiveIO.h"
#include "backup/BlockCodec.h"
#include "backup/FileStream.h"

namespace belvane {

class TBackupFile;

class TArchiveWriter {
 public:
  TArchiveWriter(TBackupFile& owner, std::string archiveName);
  ~TArchiveWriter();
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  // True when the end marker was written. Errors go to the owner.
  bool Run(const std::vector<std::string>& fileList);

 private:
  struct TListedFile {
    std::string Path;
    std::int64_t Size = 0;
    std::uint32_t Stamp = 0;
  };

  void CollectFiles(const std::vector<std::string>& fileList);
  bool IsArchiveItself(const std::string& path) const;
  bool MeasureFiles();
  bool WriteFileIDs();
  bool OpenArchive();
  bool WriteHeader();
  void WriteFile(const TListedFile& file, bool isFileList);
  // Writes the file's segments; true when all of it was written.
  bool WriteData(TFileStream& input, const std::string& displayName);
  bool NextVolume();
  bool Put(const void* data, std::size_t size);
  bool PutInt32(std::int32_t value);
  void DeleteFileIDs();

  TBackupFile& owner_;
  std::string archiveName_;
  bool streamMode_ = false;
  std::string archivePath_;  // absolute, for recognising the archive itself
  bool archiveExists_ = false;
  std::uint64_t archiveDevice_ = 0;
  std::uint64_t archiveInode_ = 0;

  std::vector<std::string> found_;
  std::vector<TListedFile> files_;
  std::string fileIDsPath_;

  std::unique_ptr<TArchiveOutput> output_;
  int volume_ = 1;
  std::int64_t blocksInVolume_ = 0;
  std::unique_ptr<TBlockCompressor> compressor_;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> compressed_;
};

}  // namespace belvane
