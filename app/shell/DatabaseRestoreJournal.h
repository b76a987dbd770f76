// The journal of a restore's swap of the database's files: every file the
// swap moves, written whole to disk before the first move. While the file
// "journal" is there, the old files are the database and whatever was moved
// is put back; once it is renamed "journal.end", every new file is in place
// and only the old copies remain to be removed (DatabaseRestoreSwap.h).
//
// Layout, little-endian:
//
//   0   8   "BelvRest"
//   8   2   format version (1)
//   10  2   number of files
//   then per file four names, each a 2-byte length and its bytes:
//       table, name in the data folder, kept name (empty: no old file),
//       staged name (empty: no new file)
//   then the 16-byte digest of everything before it, and nothing after it.
//
// A restore moves nothing but the tables' own files: a move's name is its
// table's file of one kind under the configured table extensions, its
// staged name the same file (letter case aside) and its kept name "<i>.old",
// i its position. A journal that says otherwise was not written by a
// restore (its digest is no key), and nothing moves by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/DataEngine.h"

namespace belvane {

// One file of one table that the swap puts in place.
struct TRestoreFileMove {
  // The table, for errors.
  std::string Table;
  // The file's name in the data folder: the old file's until the swap, the
  // new one's after it.
  std::string Name;
  // Where the old file waits in the swap folder until every new file is
  // in; empty when the table had no file of this kind.
  std::string Kept;
  // The new file's name in the staging folder; empty when the archive held
  // no file of this kind (the old one then goes without a successor).
  std::string Staged;

  bool operator==(const TRestoreFileMove&) const = default;
};

std::vector<std::uint8_t> EncodeRestoreJournal(const std::vector<TRestoreFileMove>& moves);
// Whether every move names only files a restore moves, under the table
// extensions of settings (see above), and no file twice.
bool RestoreMovesAreSound(const std::vector<TRestoreFileMove>& moves, const tarn::TEngineSettings& settings);
// The moves of a journal, or nothing for bytes that are not one: every
// length and name is checked (RestoreMovesAreSound), and the digest.
std::optional<std::vector<TRestoreFileMove>> DecodeRestoreJournal(const std::vector<std::uint8_t>& bytes,
                                                                  const tarn::TEngineSettings& settings);

// The journal file in the swap folder. Every file call goes through the
// engine's file system; failures raise engine errors naming database.
class TRestoreJournal {
 public:
  enum class TState {
    // No journal: nothing was moved (a "journal.new" may be there, never
    // renamed into place).
    None,
    // Files may have moved: the old ones are the database.
    Swapping,
    // Every new file is in place.
    Swapped,
  };

  // folder: the swap folder, ending with "/"; settings: the table
  // extensions the journal's names are checked against.
  TRestoreJournal(std::string folder, std::string database, const tarn::TEngineSettings& settings);

  TState State() const;
  // Raises 12036 for moves that are not sound (RestoreMovesAreSound).
  void CheckMoves(const std::vector<TRestoreFileMove>& moves) const;
  // Writes the journal to "journal.new", flushes it, renames it to
  // "journal" and flushes the folder: on disk whole or not at all. 12036,
  // with nothing written, for moves that are not sound.
  void Write(const std::vector<TRestoreFileMove>& moves) const;
  // The moves of the journal of State (Swapping or Swapped); 12036 when it
  // is not a journal, or names a file a restore never moves.
  std::vector<TRestoreFileMove> Read(TState state) const;
  // "journal" becomes "journal.end", flushed to disk: the swap is done.
  void MarkSwapped() const;
  // Removes the journal of State.
  void Remove(TState state) const;

 private:
  std::string PathOf(TState state) const;

  std::string FFolder;
  std::string FDatabase;
  tarn::TEngineSettings FSettings;
};

}  // namespace belvane
