// The marker of a swap of a table's files: a small file beside the table,
// named after it with the extension ".swp", that says which step of the
// swap is under way and names every file the swap moves or removes. Each
// step appends its record, so that a write the power cuts short leaves the
// step before whole. The process that swaps holds it open without sharing
// from the first step to the last (a rename into place would put an unheld
// file under the name); a process that finds it and can take it knows the
// swapper died and finishes or undoes the swap from what it names
// (TableSwap.h; the layout and the steps are in TableFormat.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/OSFiles.h"

namespace tarn {

class TDataDirectory;

inline constexpr const char* SwapMarkerExtension = ".swp";

// The names a swap gives files of the table's own set, after the table's
// bare name: where the old files wait while they are not kept, the stub
// that claims the copy's name, where an adopted copy (or a rebuilt index
// file) waits, and the staging copy of an index backup.
inline constexpr std::array<const char*, 3> SwapAsideExtensions = {".dsw", ".isw", ".bsw"};
inline constexpr const char* SwapStubExtension = ".swn";
inline constexpr std::array<const char*, 3> SwapAdoptedExtensions = {".dnw", ".inw", ".bnw"};
inline constexpr const char* IndexBackupStagingExtension = ".tmp";

struct TEngineSettings;

enum class TSwapStep : std::uint8_t {
  // The name of the new files is being claimed: the stub is renamed to the
  // copy's data file.
  Claiming = 1,
  // The new files are being written under the copy's names.
  Copying = 2,
  // The old files move aside, the new ones to the table's names.
  Swapping = 3,
  // Every new file holds its table name for good; the old ones wait to be
  // kept or removed.
  Swapped = 4,
};

// What a swap moves, by file kind (data, index, BLOB), as bare file names
// of the table's folder. An empty name: no such file.
struct TSwapKindFiles {
  // The table's file of this kind: the old one until the swap, the new one
  // after it.
  std::string Table;
  // The new file while it is written.
  std::string Copy;
  // Where the old file goes.
  std::string Aside;

  bool operator==(const TSwapKindFiles&) const = default;
};

struct TSwapPlan {
  TSwapStep Step = TSwapStep::Claiming;
  // The old files stay under their aside names (the backup or upgrade
  // extensions); otherwise the aside names are removed at the end.
  bool KeepAside = false;
  std::array<TSwapKindFiles, 3> Kinds;
  // The empty file that claims the copy's name, while it is claimed.
  std::string Stub;

  bool operator==(const TSwapPlan&) const = default;
};

// A name the plan gives two of its files (or one file in two roles),
// compared without letter case, as the file system of a table's folder may
// resolve them; empty when every name is one file's.
std::string NameInTwoRoles(const TSwapPlan& plan);

// Whether the plan names only files of the table whose bare name is base,
// each under the name a swap of that table gives it with the extensions of
// settings (letter case aside): the table's files, the copy's (the claimed
// temporary name, all digits, or the adopted one), the aside names (the
// swap's own, or the backup or upgrade extensions when kept), the stub or
// the index backup's staging copy; and no name twice. A marker that names
// anything else was not written by a swap of this table: acting on it
// could move or remove another table's files.
bool NamesOnlyOwnFiles(const TSwapPlan& plan, const std::string& base, const TEngineSettings& settings);

// The bytes of one step's record for a plan.
std::vector<std::uint8_t> EncodeSwapPlan(const TSwapPlan& plan);
// The plan of the record the bytes begin with, or nothing when they are
// not a record this engine wrote: every field, length and name is checked,
// and the digest over them. Bytes after the digest are no part of it.
std::optional<TSwapPlan> DecodeSwapPlan(const std::vector<std::uint8_t>& bytes);

// What a marker file says: each step appends its record, so the plan is
// that of the last whole record. Bytes past it are a step's write that the
// power cut short (its swapper never acted on a record before it was on
// disk). A marker in which no record decodes is one whose first write was
// cut short (nothing, zeros where a sector never reached the disk, fewer
// bytes than the record says: no step had begun), or no marker at all.
struct TSwapMarkerReading {
  bool Valid = false;
  // Nothing: no step had begun.
  std::optional<TSwapPlan> Plan;
};
TSwapMarkerReading ReadSwapMarkerBytes(const std::vector<std::uint8_t>& bytes);

// The marker file of one table, held open without sharing. Failures raise
// engine errors naming the table.
class TSwapMarker {
 public:
  // path: the marker's full name; tableName names the table in errors.
  TSwapMarker(TDataDirectory& directory, std::string path, std::string tableName);
  ~TSwapMarker();
  TSwapMarker(const TSwapMarker&) = delete;
  TSwapMarker& operator=(const TSwapMarker&) = delete;

  // Makes the marker, which must not exist, and holds it; false when it
  // does, or when another process took it first.
  bool Create();
  enum class TTake { Taken, Missing, Held };
  // Opens the marker a swap left, without sharing.
  TTake Take();
  // The plan the marker holds (ReadSwapMarkerBytes); nothing when no step
  // had begun. 12036 for one that is not a marker, or that names a file
  // outside the table's own set (NamesOnlyOwnFiles).
  std::optional<TSwapPlan> Read();
  // Appends the plan as the next step's record and, with the session's
  // forced flush, flushes it to disk before it returns.
  void Write(const TSwapPlan& plan);
  // Closes the marker and removes it. False when it cannot be removed: it
  // then stays for the next open to finish.
  bool Remove();
  void Close();

  const std::string& Path() const { return FPath; }

 private:
  [[noreturn]] void RaiseOSError(std::uint16_t fallback) const;
  // Whether the open handle is the file now under the marker's name.
  bool HoldsNamedFile() const;

  TDataDirectory& FDirectory;
  std::string FPath;
  std::string FTableName;
  TOSHandle FHandle = -1;
  // Bytes written by this holder: where the next record goes.
  std::int64_t FWritten = 0;
};

}  // namespace tarn
