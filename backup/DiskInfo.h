// Describes the file system that holds a folder: its size and free space,
// type, label, serial number and the kind of medium it is on.
#pragma once

#include <cstdint>
#include <string>

namespace belvane {

enum TDriveType { dtUnknown, dtNoDrive, dtFloppy, dtFixed, dtNetwork, dtCDROM, dtRAM };

// Eight upper-case hexadecimal digits, high word first, with "-" after the
// fourth (XXXX-XXXX).
std::string SerialNumberText(std::uint32_t serial);

class TDiskInfo {
 public:
  // Describes the root file system.
  TDiskInfo();

  const std::string& Folder() const { return folder_; }
  // Reads the description of the file system that holds the folder. A
  // folder that cannot be examined leaves serial number 0, empty texts, -1
  // as both sizes and dtNoDrive; failures are not reported otherwise.
  void SetFolder(const std::string& folder);

  std::uint32_t SerialNumber() const { return serialNumber_; }
  std::string SerialNumberStr() const { return SerialNumberText(serialNumber_); }
  const std::string& VolumeLabel() const { return volumeLabel_; }
  const std::string& FileSystem() const { return fileSystem_; }
  TDriveType DriveType() const { return driveType_; }
  std::int64_t DiskSize() const { return diskSize_; }
  std::int64_t DiskFree() const { return diskFree_; }

 private:
  std::string folder_;
  std::uint32_t serialNumber_ = 0;
  std::string volumeLabel_;
  std::string fileSystem_;
  TDriveType driveType_ = dtUnknown;
  std::int64_t diskSize_ = -1;
  std::int64_t diskFree_ = -1;
};

}  // namespace belvane
