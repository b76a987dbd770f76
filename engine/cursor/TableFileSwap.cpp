/*
 * Renames a table's files in two passes, current ones aside and then replacements into place,
 * logging each rename that succeeded in FMoves. Read backwards, that log restores the old names
 * when Run fails or the object goes uncommitted.
 */
#include "engine/cursor/TableFileSwap.h"

#include "engine/storage/DataEngine.h"

namespace tarn {

TTableFileSwap::~TTableFileSwap() { Undo(); }

void TTableFileSwap::Add(const std::string& current, const std::string& replacement, const std::string& aside) {
  FFiles.push_back({current, replacement, aside});
}

void TTableFileSwap::Move(const std::string& from, const std::string& to) {
  const std::int32_t result = FEngine.RenameFile(from, FInMemory, to);
  // A negative result is an error code with its sign turned. The move is logged only past this
  // check, so Undo does not reverse a rename that failed.
  if (result < 0) RaiseError(static_cast<TEngineErrorCode>(-result), {.Table = from});
  FMoves.push_back({from, to});
}

void TTableFileSwap::Run() {
  try {
    for (const TFileSet& file : FFiles) {
      if (FEngine.FileExists(file.Aside, FInMemory)) {
        const std::int32_t deleted = FEngine.DeleteFile(file.Aside, FInMemory);
        if (deleted < 0) RaiseError(static_cast<TEngineErrorCode>(-deleted), {.Table = file.Aside});
      }
      Move(file.Current, file.Aside);
    }
    for (const TFileSet& file : FFiles) Move(file.Replacement, file.Current);
  } catch (...) {
    Undo();
    throw;
  }
}

void TTableFileSwap::Undo() noexcept {
  while (!FMoves.empty()) {
    const TMove move = FMoves.back();
    // Popped before the rename, so a move is tried back once and the destructor finds nothing left
    // after Run's own Undo.
    FMoves.pop_back();
    // Nothing better can be done for a file that will not move back; the
    // failure that brought us here is the one reported.
    FEngine.RenameFile(move.To, FInMemory, move.From);
  }
}

TTemporaryFiles::~TTemporaryFiles() {
  for (const std::string& name : FNames) FEngine.DeleteFile(name, FInMemory);
}

}  // namespace tarn
