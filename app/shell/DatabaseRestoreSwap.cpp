#include "app/shell/DatabaseRestoreSwap.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/base/EngineError.h"
#include "engine/base/OSFiles.h"

namespace belvane {

TDatabaseSwap::TDatabaseSwap(std::string dataFolder, std::string stagingFolder, std::string database,
                             const tarn::TEngineSettings& settings)
    : FData(std::move(dataFolder)),
      FStaging(std::move(stagingFolder)),
      FSwap(SwapFolder(FStaging)),
      FDatabase(std::move(database)),
      FJournal(FSwap, FDatabase, settings) {}

std::string TDatabaseSwap::SwapFolder(const std::string& stagingFolder) { return stagingFolder + ".swap/"; }

bool TDatabaseSwap::Exists(const std::string& path) const { return tarn::FileExistsOnDisk(path); }

void TDatabaseSwap::Rename(const std::string& from, const std::string& to, const std::string& table) const {
  if (tarn::RenameOSFile(from, to)) return;
  const auto code = static_cast<tarn::TEngineErrorCode>(tarn::GetEngineErrors().SetPendingOSError());
  tarn::RaiseError(code, {.Database = FDatabase, .Table = table});
}

void TDatabaseSwap::RemoveIfThere(const std::string& path, const std::string& table) const {
  if (tarn::RemoveFile(path) || errno == ENOENT) return;
  const auto code = static_cast<tarn::TEngineErrorCode>(tarn::GetEngineErrors().SetPendingOSError());
  tarn::RaiseError(code, {.Database = FDatabase, .Table = table});
}

void TDatabaseSwap::Sync(const std::string& folder) const {
  if (tarn::SyncFolder(folder)) return;
  tarn::GetEngineErrors().SetPendingOSError();
  tarn::RaiseError(tarn::err::WriteError, {.Database = FDatabase});
}

void TDatabaseSwap::SwapIn(const std::vector<TRestoreFileMove>& moves) {
  // Nothing moves before the journal is written, nor by moves no journal
  // may hold.
  FLeftAsItWas = true;
  FJournal.CheckMoves(moves);
  std::error_code error;
  std::filesystem::create_directory(FSwap, error);
  if (error || !std::filesystem::is_directory(FSwap, error)) {
    tarn::RaiseError(tarn::err::AccessDenied, {.Database = FDatabase, .Table = FSwap});
  }
  Sync(FStaging);
  FLeftAsItWas = false;
  try {
    FJournal.Write(moves);
    MoveIn(moves);
    // The moves reach the disk before the journal says they are done, each
    // folder's new names before the removals of the folders they left: a
    // file system that keeps each folder's entries apart may otherwise keep
    // a removal without the name it went to, and the file is lost.
    Sync(FSwap);
    Sync(FData);
    Sync(FStaging);
    FJournal.MarkSwapped();
  } catch (...) {
    try {
      // Also when the journal never reached its name: then nothing moved,
      // and every step of the undo finds nothing to do.
      Undo(moves);
      FJournal.Remove(TRestoreJournal::TState::Swapping);
      // A rename to "journal.end" whose flush failed: the files are back.
      FJournal.Remove(TRestoreJournal::TState::Swapped);
      FLeftAsItWas = true;
    } catch (...) {
      // The journal stays: the next start puts back what is left.
    }
    throw;
  }
  // The new files are the database: what fails from here on only leaves
  // the journal for the next start to finish.
  try {
    RemoveOld(moves);
  } catch (...) {
  }
}

void TDatabaseSwap::MoveIn(const std::vector<TRestoreFileMove>& moves) const {
  for (const TRestoreFileMove& move : moves) {
    // The old file first: the rename of the new one refuses a name that is
    // taken.
    if (!move.Kept.empty()) Rename(FData + move.Name, FSwap + move.Kept, move.Table);
    if (!move.Staged.empty()) Rename(FStaging + move.Staged, FData + move.Name, move.Table);
  }
}

// Each step looks at what is there first, so that a rollback cut short by a
// kill can be run again from the start.
void TDatabaseSwap::Undo(const std::vector<TRestoreFileMove>& moves) const {
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    const std::string name = FData + move->Name;
    const std::string kept = move->Kept.empty() ? std::string() : FSwap + move->Kept;
    const std::string staged = move->Staged.empty() ? std::string() : FStaging + move->Staged;
    // A move between folders that a power cut kept in one folder only left
    // one file under two names: the one in the data folder is not the
    // file's own there.
    if (SameFile(name, staged)) {
      RemoveIfThere(name, move->Table);
    } else if (SameFile(name, kept)) {
      RemoveIfThere(kept, move->Table);
    }
    // A staged file is gone from the staging folder only once it took its
    // name in the data folder, which it did only after the old file stood
    // aside; an old file back under its name is never touched again.
    const bool oldAside = !kept.empty() && Exists(kept);
    const bool newIn = !staged.empty() && !Exists(staged) && (kept.empty() || oldAside);
    if (newIn) RemoveIfThere(name, move->Table);
    if (oldAside) Rename(kept, name, move->Table);
  }
  // The old files' names in the data folder before their removal from the
  // swap folder.
  Sync(FData);
  Sync(FSwap);
}

bool TDatabaseSwap::SameFile(const std::string& path, const std::string& other) const {
  if (other.empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(path, other, error) && !error;
}

void TDatabaseSwap::RemoveOld(const std::vector<TRestoreFileMove>& moves) const {
  for (const TRestoreFileMove& move : moves) {
    if (!move.Kept.empty()) RemoveIfThere(FSwap + move.Kept, move.Table);
  }
  Sync(FSwap);
  FJournal.Remove(TRestoreJournal::TState::Swapped);
}

bool TDatabaseSwap::FinishInterrupted() {
  // A journal not yet renamed "journal.end" is rolled back, even when every
  // file had moved: the old files are the database the consultant worked
  // with to the last, whole and on disk, while the restore she started was
  // never confirmed to her. Rolling forward would need every staged file
  // checked again against an archive that may be gone; rolling back needs
  // nothing but renames, and she can run the restore again.
  switch (FJournal.State()) {
    case TRestoreJournal::TState::None:
      return false;
    case TRestoreJournal::TState::Swapping:
      Undo(FJournal.Read(TRestoreJournal::TState::Swapping));
      FJournal.Remove(TRestoreJournal::TState::Swapping);
      return true;
    case TRestoreJournal::TState::Swapped:
      RemoveOld(FJournal.Read(TRestoreJournal::TState::Swapped));
      return true;
  }
  return false;
}

}  // namespace belvane
