/*
 * Replays logged file calls in memory and writes out the folder that a cut at the reached point
 * would leave. Make keeps three things in step: each node's current and last synced bytes, the
 * names as the running process sees them, and the folder changes still waiting for a folder sync,
 * oldest first. WriteTo works on a copy of the names, undoes waiting changes from the newest back,
 * then picks the bytes of each file still named. It changes no state, so one point can be written
 * out in several kinds before the replay moves on. CutsToTry returns its points ascending, as
 * AdvanceTo needs.
 */
#include "tests/durability/DiskAtCut.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

#include "tests/durability/RunSize.h"

namespace tarn::durability {

namespace fs = std::filesystem;

namespace {

// A path without a slash gives an empty folder name; other/late.dat gives other.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Bytes [start, end) of a file's bytes, zeros past its end.
std::string Slice(const std::string& bytes, std::int64_t start, std::int64_t end) {
  // Filled with zeros first, so only the bytes the file has are copied: of a 600-byte file, [512,
  // 1024) is 88 bytes and 424 zeros.
  std::string slice(static_cast<std::size_t>(end - start), '\0');
  if (start < static_cast<std::int64_t>(bytes.size())) {
    const std::int64_t have = std::min<std::int64_t>(end, static_cast<std::int64_t>(bytes.size())) - start;
    slice.replace(0, static_cast<std::size_t>(have), bytes, static_cast<std::size_t>(start),
                  static_cast<std::size_t>(have));
  }
  return slice;
}

}  // namespace

const char* CutKindName(TCutKind kind) {
  switch (kind) {
    case TCutKind::Kill: return "kill";
    case TCutKind::PowerCut: return "power cut";
    case TCutKind::PartialPowerCut: return "power cut keeping some sectors";
  }
  return "?";
}

// Files there at the start count as synced, so a power cut before their first sync brings back
// their starting bytes.
TDiskAtCut::TDiskAtCut(const TFileCallLog& log) : FLog(log), FNodes(static_cast<std::size_t>(log.Nodes())) {
  for (const TStartFile& file : log.Start()) {
    TNode& node = FNodes[static_cast<std::size_t>(file.Node)];
    node.Current = file.Bytes;
    node.Synced = file.Bytes;
    FNames[file.Path] = file.Node;
  }
  FFolders = log.StartFolders();
}

void TDiskAtCut::AdvanceTo(std::int64_t n) {
  // Replayed calls cannot be taken back, so a smaller n throws, while n equal to FMade does
  // nothing. Calls are numbered from 1, hence the increment before the lookup.
  if (n < FMade || n > FLog.Calls()) throw std::runtime_error("a cut after call " + std::to_string(n) + " is out of reach");
  while (FMade < n) Make(FLog.Call(++FMade));
}

void TDiskAtCut::Make(const TFileCall& call) {
  const auto node = [&]() -> TNode& { return FNodes.at(static_cast<std::size_t>(call.Node)); };
  switch (call.Kind) {
    case TLoggedCall::Write: {
      std::string& bytes = node().Current;
      const std::size_t end = static_cast<std::size_t>(call.Offset) + call.Bytes.size();
      // A write past the end leaves a gap of zeros: 2 bytes at offset 5 of a 3-byte file make it 7
      // long, with bytes 3 and 4 zero.
      if (bytes.size() < end) bytes.resize(end, '\0');
      bytes.replace(static_cast<std::size_t>(call.Offset), call.Bytes.size(), call.Bytes);
      break;
    }
    case TLoggedCall::Truncate:
      node().Current.resize(static_cast<std::size_t>(call.Offset), '\0');
      break;
    case TLoggedCall::Sync:
      // This covers bytes and length only; a new file's name still waits in FUnsynced for its
      // folder's sync.
      node().Synced = node().Current;
      break;
    case TLoggedCall::Create:
      node().Current.clear();
      // An existing file that was emptied keeps its synced bytes for a power cut to bring back,
      // and its name is not a folder change.
      if (call.Emptied) break;
      node().Synced.clear();
      FNames[call.Path] = call.Node;
      FUnsynced.push_back({.Kind = TChangeKind::Created, .Node = call.Node, .Path = call.Path, .Folder = FolderOf(call.Path)});
      break;
    case TLoggedCall::Rename: {
      // Looked up before the name is reassigned, so that an undo can give it back to the replaced
      // file; -1 means there was none.
      const auto displaced = FNames.find(call.Path);
      const std::int32_t replaced = displaced != FNames.end() ? displaced->second : -1;
      FNames.erase(call.From);
      FNames[call.Path] = call.Node;
      FUnsynced.push_back({.Kind = TChangeKind::Renamed,
                           .Node = call.Node,
                           .Path = call.Path,
                           .From = call.From,
                           .Displaced = replaced,
                           .Folder = FolderOf(call.Path),
                           .FromFolder = FolderOf(call.From)});
      break;
    }
    case TLoggedCall::Remove:
      // Only the name goes. The node keeps its bytes, which an undone remove needs.
      FNames.erase(call.Path);
      FUnsynced.push_back({.Kind = TChangeKind::Removed, .Node = call.Node, .Path = call.Path, .Folder = FolderOf(call.Path)});
      break;
    case TLoggedCall::FolderSync:
      // A rename within one folder matches both tests and is settled by one sync; one across
      // folders stays listed until both folders are synced.
      for (TFolderChange& change : FUnsynced) {
        if (change.Kind != TChangeKind::Renamed) continue;
        if (change.Folder == call.Path) change.NameDurable = true;
        if (change.FromFolder == call.Path) change.RemovalDurable = true;
      }
      std::erase_if(FUnsynced, [&](const TFolderChange& change) {
        return change.Kind == TChangeKind::Renamed ? change.NameDurable && change.RemovalDurable
                                                   : change.Folder == call.Path;
      });
      break;
    case TLoggedCall::MakeFolder:
      // Made folders never enter FUnsynced, so every kind of cut keeps them.
      FFolders.push_back(call.Path);
      break;
  }
}

void TDiskAtCut::WriteTo(TCutKind kind, std::uint32_t seed, const std::string& target) const {
  std::mt19937 random(seed);
  const auto keep = [&random] { return (random() & 1) != 0; };
  std::map<std::string, std::int32_t> names = FNames;
  // Files a power cut brought back: they hold what their last sync left.
  std::set<std::int32_t> restored;
  std::size_t undo = 0;
  if (kind == TCutKind::PowerCut) undo = FUnsynced.size();
  // Both bounds are included, so a partial cut may undo none of the changes or all of them.
  if (kind == TCutKind::PartialPowerCut) undo = std::uniform_int_distribution<std::size_t>(0, FUnsynced.size())(random);
  for (std::size_t k = 0; k < undo; ++k) {
    // Newest first, because later changes build on earlier ones: for a file created as a and
    // renamed to b, the rename must give a back before undoing the create can take it away.
    const TFolderChange& change = FUnsynced[FUnsynced.size() - 1 - k];
    const auto named = names.find(change.Path);
    // The name may by now belong to another file or to none; it is erased only while it still
    // points to this change's file.
    const bool holds = named != names.end() && named->second == change.Node;
    switch (change.Kind) {
      case TChangeKind::Created:
        if (holds) names.erase(named);
        break;
      case TChangeKind::Renamed:
        // The old name is back unless its removal lasted; the new one is
        // gone (the file it replaced back) unless it lasted.
        if (!change.RemovalDurable) names[change.From] = change.Node;
        // The old name was put back just above, so the file now has both. The two flags are never
        // both set here, since Make drops such a rename from the list.
        if (change.NameDurable) break;
        if (change.Displaced >= 0) {
          names[change.Path] = change.Displaced;
        } else if (holds) {
          names.erase(change.Path);
        }
        break;
      case TChangeKind::Removed:
        names[change.Path] = change.Node;
        // Noted so that a partial cut gives this file its synced bytes whole, not a mix of
        // sectors.
        restored.insert(change.Node);
        break;
    }
  }

  const fs::path root(target);
  fs::create_directories(root);
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  // Made on their own, so that folders without files exist too.
  for (const std::string& folder : FFolders) fs::create_directories(root / folder);
  for (const auto& [path, number] : names) {
    const TNode& node = FNodes.at(static_cast<std::size_t>(number));
    std::string bytes;
    if (kind == TCutKind::Kill) {
      bytes = node.Current;
    } else if (kind == TCutKind::PowerCut || restored.count(number) != 0) {
      bytes = node.Synced;
    } else {
      const std::int64_t current = static_cast<std::int64_t>(node.Current.size());
      const std::int64_t synced = static_cast<std::int64_t>(node.Synced.size());
      // With 1536 bytes synced and 2048 now, either length may come out. At 2048 the fourth sector
      // is the new bytes or zeros, as Slice pads the synced side.
      const std::int64_t length = current != synced && keep() ? current : synced;
      for (std::int64_t start = 0; start < length; start += kSectorSize) {
        const std::int64_t end = std::min(start + kSectorSize, length);
        const std::string now = Slice(node.Current, start, end);
        const std::string then = Slice(node.Synced, start, end);
        // Equal sectors use up no random draw; the others are taken whole from one side.
        bytes += now == then || keep() ? now : then;
      }
    }
    const fs::path file = root / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
}

std::vector<std::string> TDiskAtCut::Unsynced() const {
  std::vector<std::string> lines;
  // Walks names, not nodes, so unsynced bytes of a removed or replaced file are not listed. A new
  // file with unsynced bytes gets a line here and another below for its name.
  for (const auto& [path, number] : FNames) {
    const TNode& node = FNodes.at(static_cast<std::size_t>(number));
    if (node.Current != node.Synced) lines.push_back("written since its last sync: " + path);
  }
  for (const TFolderChange& change : FUnsynced) {
    switch (change.Kind) {
      case TChangeKind::Created: lines.push_back("created, its folder not synced: " + change.Path); break;
      case TChangeKind::Removed: lines.push_back("removed, its folder not synced: " + change.Path); break;
      case TChangeKind::Renamed:
        lines.push_back("renamed from " + change.From + " to " + change.Path + ", " +
                        (change.NameDurable ? "the old folder" : change.RemovalDurable ? "the new folder" : "its folder") +
                        " not synced");
        break;
    }
  }
  return lines;
}

int CutSample() { return RunSize("BELVANE_CUT_POINTS", 40, 8); }

std::vector<std::int64_t> SpreadPoints(std::int64_t last, int sample) {
  std::vector<std::int64_t> cuts;
  // There are last + 1 points, so a sample above last takes them all: last 5 with sample 6 gives 0
  // to 5.
  if (std::getenv("BELVANE_DURABILITY_FULL") != nullptr || sample > last) {
    for (std::int64_t cut = 0; cut <= last; ++cut) cuts.push_back(cut);
    return cuts;
  }
  // At least 1, which keeps the division below valid for a sample of 1 or less; such a sample
  // still gives both ends.
  const std::int64_t steps = std::max(sample - 1, 1);
  for (std::int64_t i = 0; i <= steps; ++i) {
    // Rounds down, yet ends exactly on last: last 10 with sample 4 gives 0, 3, 6, 10.
    const std::int64_t cut = last * i / steps;
    if (cuts.empty() || cuts.back() != cut) cuts.push_back(cut);
  }
  return cuts;
}

std::vector<std::int64_t> CutsToTry(const TFileCallLog& log, const std::vector<std::int64_t>& steps,
                                    const std::function<bool(const TFileCall&)>& also, int sample) {
  const std::vector<std::int64_t> spread = SpreadPoints(log.Calls(), sample);
  // The set merges points chosen for more than one reason and keeps them ascending.
  std::set<std::int64_t> cuts(spread.begin(), spread.end());
  for (const std::int64_t step : steps) {
    if (step >= 0 && step <= log.Calls()) cuts.insert(step);
  }
  for (std::int64_t n = 1; n <= log.Calls(); ++n) {
    const TFileCall& call = log.Call(n);
    const bool folderChange = call.Kind != TLoggedCall::Write && call.Kind != TLoggedCall::Sync;
    // n - 1 is the moment when call n is still to come, so for call 5 the cut falls after call 4.
    if (folderChange || (also && also(call))) cuts.insert(n - 1);
  }
  return {cuts.begin(), cuts.end()};
}

}  // namespace tarn::durability
