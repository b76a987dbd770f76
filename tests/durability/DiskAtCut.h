// The disk a workload logged by TFileCallLog leaves when it is cut short
// after any number of its calls, written out as files for a fresh engine to
// open with the real file system. Three kinds of cut:
//
//   Kill             the process dies: every call made is on disk (the
//                    system's cache outlives the process), none after.
//   PowerCut         the power goes: each file holds what it held at its
//                    last sync, and every create, rename and remove that no
//                    sync of its folder followed is undone. A rename from
//                    one folder to another is two changes, each durable
//                    with a sync of its own folder (as on a file system
//                    that keeps each folder's entries apart): the name it
//                    took without the one it left gives the file two
//                    names, the name it left without the one it took gives
//                    it none.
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
//   for (std::int64_t cut : CutsToTry(log)) {
//     disk.AdvanceTo(cut);
//     disk.WriteTo(TCutKind::PowerCut, seed, target);   // then open target
//   }
#pragma once

#include <cstdint>
#include <functional>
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
  // Target may be the logged folder itself.
  void WriteTo(TCutKind kind, std::uint32_t seed, const std::string& target) const;

  // What a power cut now would lose, one line each: a named file written
  // since its last sync, a folder change no folder sync covered.
  std::vector<std::string> Unsynced() const;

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
    // A rename's old folder, and which of its halves a folder sync made
    // durable: the new name (in Folder) and the old one's removal (in
    // FromFolder). A rename within one folder is one change.
    std::string FromFolder;
    bool NameDurable = false;
    bool RemovalDurable = false;
  };

  void Make(const TFileCall& call);

  const TFileCallLog& FLog;
  std::int64_t FMade = 0;
  std::vector<TNode> FNodes;
  std::map<std::string, std::int32_t> FNames;
  std::vector<std::string> FFolders;
  std::vector<TFolderChange> FUnsynced;
};

// How many cut points a sweep spreads over a workload's calls:
// BELVANE_CUT_POINTS, else 40 (8 under the sanitizer).
int CutSample();

// Points 0 to last: every one of them when BELVANE_DURABILITY_FULL is set
// or sample reaches that many, else about sample of them spread evenly,
// 0 and last among them.
std::vector<std::int64_t> SpreadPoints(std::int64_t last, int sample);

// The cut points to try of a logged workload, 0 to log.Calls(): every one
// when BELVANE_DURABILITY_FULL is set; else the point just before each call
// that changes a folder (a create, rename, remove, folder sync or folder
// made) or cuts a file short, and before each call also accepts, the
// points in steps (where the workload's steps returned), and sample points
// spread over the rest.
std::vector<std::int64_t> CutsToTry(const TFileCallLog& log, const std::vector<std::int64_t>& steps = {},
                                    const std::function<bool(const TFileCall&)>& also = {},
                                    int sample = CutSample());

}  // namespace tarn::durability
