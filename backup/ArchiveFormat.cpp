/*
 * Builds the file names of an archive's volumes and builds and parses the entry names that link
 * one volume to the next.
 */
#include "backup/ArchiveFormat.h"

#include <cstdio>
#include <cstring>

namespace belvane {

namespace {

std::string ThreeDigits(int number) {
  char digits[8];
  // Pads but never cuts: 7 gives "007", while 1000 would keep four digits, which
  // ParseNextDiskEntry refuses.
  std::snprintf(digits, sizeof digits, "%03d", number);
  return digits;
}

}  // namespace

std::string VolumeName(const std::string& archiveName, int number) {
  const std::size_t slash = archiveName.rfind('/');
  const std::size_t dot = archiveName.rfind('.');
  // A dot before the last slash belongs to a directory: "/a.b/data" has no extension, and its
  // volume 2 is "/a.b/data.002".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? archiveName.substr(0, dot) : archiveName;
  return stem + "." + ThreeDigits(number);
}

std::string NextDiskEntry(int number) { return kNextDiskPrefix + ThreeDigits(number); }

bool IsNextDiskEntry(const std::string& name) {
  return name.compare(0, std::strlen(kNextDiskPrefix), kNextDiskPrefix) == 0;
}

std::optional<int> ParseNextDiskEntry(const std::string& name) {
  const std::size_t prefix = std::strlen(kNextDiskPrefix);
  // The exact length is required, so "NEXT:DISK12" is malformed while "NEXT:DISK012" gives 12.
  if (name.size() != prefix + 3 || !IsNextDiskEntry(name)) return std::nullopt;
  int number = 0;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace belvane
