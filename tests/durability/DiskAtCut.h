// The disk a workload logged by TFileCallLog leaves when it is cut short
// after any number of its calls, written out as files for a fresh engine to
// open with the real file system. Three kinds of cut:
//
//   Kill             the process dies: every call made is on disk (the
//                    system's cache outlives the process), none after.
//   PowerCut         the power goes: each file holds what it held at its
//                    last sync, and every create, rename and remove that no
//                    sync of its folder followed is undone.
//   PartialPowerCut  the power goes, and the disk kept some of what was not
//                    synced, as a journalled file system may: each 512-byte
//                    sector written since the file's last sync holds its new
//                    bytes or its synced ones at random, the length is the
//                    synced one or the new one, and the newest of the folder
//                    changes no folder sync covered are undone, a random
//                    number of them (a prefix of them stays).
//
// A sweep walks the log once, forwards:
//
//   TFileCallLog log(folder);
//   { TFileSystemGuard guard(log); ...the workload, noting log.Calls()... }
//   TDiskAtCut disk(log);
//   for (std::int64_t cut : CutsToTry(log.Calls(), 40)) {
//     disk.AdvanceTo(cut);
//     disk.WriteTo(TCutKind::PowerCut, seed, target);   // then open target
//   }
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/durability/FileCallLog.h"

namespace tarn::durability {

enum class TCutKind { Kill, PowerCut, PartialPowerCut };

const char* CutKindName(TCutKind kind);

class TDiskAtCut {
 public:
  static constexpr std::int64_t kSectorSize = 512;

  // At the start: no call made yet. The log must outlive this.
  explicit TDiskAtCut(const TFileCallLog& log);

  // Makes the calls up to and including call n: the moment after n calls,
  // before call n + 1. Only forwards.
  void AdvanceTo(std::int64_t n);
  std::int64_t Made() const { return FMade; }

  // Writes the folder as that cut leaves it into target (made when
  // missing, emptied first); seed chooses what a partial power cut keeps.
  void WriteTo(TCutKind kind, std::uint32_t seed, const std::string& target) const;

 private:
  struct TNode {
    std::string Current;
    std::string Synced;
  };
  enum class TChangeKind { Created, Renamed, Removed };
  // A folder change no folder sync covered yet.
  struct TFolderChange {
    TChangeKind Kind = TChangeKind::Created;
    std::int32_t Node = -1;
    std::string Path;  // created, removed, renamed to
    std::string From;
    std::int32_t Displaced = -1;  // the file a rename replaced
    std::string Folder;           // whose sync makes it last
  };

  void Make(const TFileCall& call);

  const TFileCallLog& FLog;
  std::int64_t FMade = 0;
  std::vector<TNode> FNodes;
  std::map<std::string, std::int32_t> FNames;
  std::vector<std::string> FFolders;
  std::vector<TFolderChange> FUnsynced;
};

// The cut points to try of a workload of calls calls, 0 to calls: every one
// of them when BELVANE_DURABILITY_FULL is set or sample reaches that many,
// else about sample of them spread evenly, the last among them.
std::vector<std::int64_t> CutsToTry(std::int64_t calls, int sample);

}  // namespace tarn::durability
