/*
 * Describes the file system that holds a folder. SetFolder resets the fields, takes the sizes and
 * the serial number from statvfs, then resolves the folder's path and searches the process's mount
 * table for the mount above it. That mount gives the type; its source is compared with the links
 * in /dev/disk/by-label to find a label, and its type, source and device number decide the drive
 * type. A step that fails leaves the values set before it, so a result can have sizes but no type
 * or label.
 */
#include "backup/DiskInfo.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace belvane {

namespace {

// One line of the mount table, as much of it as is needed here.
struct TMount {
  std::string Device;      // "major:minor"
  std::string MountPoint;
  std::string Type;
  std::string Source;
};

// Mount points escape blanks and backslashes as three octal digits.
std::string DecodeOctal(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so all three digits lie inside the text. The first digit stops
    // at 3 because a byte ends at \377 (255). A backslash without three such digits is copied as
    // it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
        text[i + 3] >= '0' && text[i + 3] <= '7') {
      // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      result += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                  (text[i + 3] - '0'));
      i += 3;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Device names in /dev/disk/by-label escape characters as \xHH.
std::string DecodeHex(const std::string& text) {
  std::string result;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
        hex(text[i + 3]) >= 0) {
      // For \x20 this gives 2 * 16 + 0 = 32, a blank.
      result += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
      i += 3;
    } else {
      result += text[i];
    }
  }
  return result;
}

// The root needs its own case: it already ends in "/", so the separator test below would look at
// the "h" of "/home" and refuse it.
bool IsUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  // The character after the prefix must be a separator: "/mnt/a" holds "/mnt/a/b" but not
  // "/mnt/ab".
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount that holds path: the longest mount point above it, the last
// one mounted where several share a point.
bool FindMount(const std::string& path, TMount& found) {
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return false;
  bool any = false;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    // id parent major:minor root mount-point options [optional...] - type source ...
    std::size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    // The optional fields vary in number, so type and source are found from the "-". A line
    // without one leaves dash at or past the end and is skipped here.
    if (parts.size() < 5 || dash + 2 >= parts.size()) continue;
    // Decoding waits until the line is split; a decoded blank would otherwise cut a mount point in
    // two.
    TMount mount{parts[2], DecodeOctal(parts[4]), parts[dash + 1], DecodeOctal(parts[dash + 2])};
    if (!IsUnder(path, mount.MountPoint)) continue;
    // For "/home/x", "/home" (5 characters) beats "/" (1). Two mount points above the same path
    // with equal length are the same point, so ">=" lets the later line win.
    if (!any || mount.MountPoint.size() >= found.MountPoint.size()) {
      found = mount;
      any = true;
    }
  }
  return any;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// Sources outside /dev/, such as "tmpfs", have no label to look up. Both the source and each
// by-label entry are resolved before they are compared, since either may be a link.
std::string LabelOf(const std::string& source) {
  if (source.compare(0, 5, "/dev/") != 0) return {};
  const std::string device = RealPath(source);
  if (device.empty()) return {};
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string label;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    if (RealPath(folder + "/" + name) == device) {
      label = DecodeHex(name);
      break;
    }
  }
  closedir(dir);
  return label;
}

// For device "8:1" this tries /sys/dev/block/8:1/removable, then the same name one folder up. The
// first file that yields a character decides; if neither does, the device counts as not removable.
bool IsRemovable(const std::string& device) {
  // A partition's flag is kept by the disk that holds it, one level up.
  for (const char* file : {"/removable", "/../removable"}) {
    std::ifstream flag("/sys/dev/block/" + device + file);
    char value = 0;
    if (flag >> value) return value == '1';
  }
  return false;
}

// The type is tested before the removable flag, so an iso9660 file system on a removable device
// gives dtCDROM, not dtFloppy.
TDriveType DriveTypeOf(const TMount& mount) {
  static const char* const network[] = {"nfs",  "nfs4",      "cifs", "smb3",       "smbfs",
                                        "ncpfs", "afs",      "ceph", "glusterfs",  "9p",
                                        "fuse.sshfs", "davfs", "fuse.glusterfs"};
  static const char* const ram[] = {"tmpfs", "ramfs"};
  static const char* const optical[] = {"iso9660", "udf"};
  for (const char* type : network)
    if (mount.Type == type) return dtNetwork;
  for (const char* type : ram)
    if (mount.Type == type) return dtRAM;
  for (const char* type : optical)
    if (mount.Type == type) return dtCDROM;
  if (mount.Source.compare(0, 5, "/dev/") == 0 && IsRemovable(mount.Device)) return dtFloppy;
  return dtFixed;
}

}  // namespace

std::string SerialNumberText(std::uint32_t serial) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // Takes four bits at a time from the top: 0x1234ABCD gives "1234" by shift 16, then "-", then
  // "ABCD".
  for (int shift = 28; shift >= 0; shift -= 4) {
    text += digits[(serial >> shift) & 0xF];
    if (shift == 16) text += '-';
  }
  return text;
}

TDiskInfo::TDiskInfo() { SetFolder("/"); }

void TDiskInfo::SetFolder(const std::string& folder) {
  folder_ = folder;
  serialNumber_ = 0;
  volumeLabel_.clear();
  fileSystem_.clear();
  driveType_ = dtNoDrive;
  diskSize_ = -1;
  diskFree_ = -1;

  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return;
  // Block counts are in units of f_frsize. Both factors are widened first: 2,000,000 blocks of
  // 4096 bytes are 8,192,000,000, more than 32 bits hold.
  diskSize_ = static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
  // f_bavail leaves out blocks reserved for privileged users, so this can be less than the total
  // free space.
  diskFree_ = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
  serialNumber_ = static_cast<std::uint32_t>(info.f_fsid);

  // The folder could be examined, so dtNoDrive no longer applies; dtUnknown stays if no mount is
  // found.
  driveType_ = dtUnknown;
  TMount mount;
  const std::string path = RealPath(folder);
  if (!path.empty() && FindMount(path, mount)) {
    fileSystem_ = mount.Type;
    volumeLabel_ = LabelOf(mount.Source);
    driveType_ = DriveTypeOf(mount);
  }
}

}  // namespace belvane
