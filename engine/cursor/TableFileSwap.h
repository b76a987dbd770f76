// Replacing a table's files by new ones made beside them: the new files
// are complete and flushed before anything moves; each old file is renamed
// aside (to a backup or upgrade name), then each new file takes its place.
// Until Commit, a failure (or leaving the scope) renames back every file
// that moved, last first, so the table is either all old or all new.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class TDataEngine;

class TTableFileSwap {
 public:
  TTableFileSwap(TDataEngine& engine, bool inMemory) : FEngine(engine), FInMemory(inMemory) {}
  ~TTableFileSwap();
  TTableFileSwap(const TTableFileSwap&) = delete;
  TTableFileSwap& operator=(const TTableFileSwap&) = delete;

  // One file to replace: current goes to aside (a file already of that
  // name is deleted first), replacement to current.
  void Add(const std::string& current, const std::string& replacement, const std::string& aside);
  // Moves every file, all old ones aside first; raises the registry's error
  // of the first move that fails, after the moves made are taken back.
  void Run();
  // The swap stands: nothing is renamed back any more.
  void Commit() { FMoves.clear(); }

 private:
  struct TFileSet {
    std::string Current, Replacement, Aside;
  };
  struct TMove {
    std::string From, To;
  };
  void Move(const std::string& from, const std::string& to);
  void Undo() noexcept;

  TDataEngine& FEngine;
  bool FInMemory;
  std::vector<TFileSet> FFiles;
  std::vector<TMove> FMoves;
};

// Files written for a table change that must not outlive a failure: each is
// deleted when the holder goes, unless released.
class TTemporaryFiles {
 public:
  TTemporaryFiles(TDataEngine& engine, bool inMemory) : FEngine(engine), FInMemory(inMemory) {}
  ~TTemporaryFiles();
  TTemporaryFiles(const TTemporaryFiles&) = delete;
  TTemporaryFiles& operator=(const TTemporaryFiles&) = delete;

  void Add(const std::string& name) { FNames.push_back(name); }
  void Release() { FNames.clear(); }

 private:
  TDataEngine& FEngine;
  bool FInMemory;
  std::vector<std::string> FNames;
};

}  // namespace tarn
