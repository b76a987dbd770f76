#include "app/shell/BackupCommand.h"

#include <sys/stat.h>

#include <cstdio>

namespace belvane {
namespace {

// Names from _1 to this are tried; a folder holding them all gets no name.
constexpr int kMaxProposedNumber = 9999;

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string ProposeBackupFileName(const std::string& folder, tarn::TDateTime today) {
  int year = 0, month = 0, day = 0;
  tarn::DecodeDate(today, year, month, day);
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  for (int n = 1; n <= kMaxProposedNumber; ++n) {
    const std::string name = folder + date + "_" + std::to_string(n) + ".001";
    if (!FileExists(name)) return name;
  }
  return folder;
}

}  // namespace belvane
