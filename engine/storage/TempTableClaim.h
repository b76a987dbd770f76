// The hold a process keeps on the name of one of its temporary tables, from
// the moment it claims the name until the table's files are gone: a lock on
// the claim byte (kClaimByte, OSFiles.h) of the table's data file, through a
// handle of its own that holds no share mode, so that it never stands in the
// way of the table's own create, opens and removal. The kernel lets go of it
// when the process ends however it ends, which is how a start tells the
// tables of a killed run from those of a live one (StaleTempTables.h).
//
// The file is claimed before its name appears: it is made under a making
// name of its maker's thread beside it, its claim taken there, and only then
// renamed to the table's name, which the rename refuses when it exists. So
// the table's name never stands for a file without its claim, and no other
// process can keep a maker waiting: a start that takes a file in the making
// for a dead run's only costs the maker that file, which it makes again. A
// making name a killed run left stands for no table and no claim; a start
// removes it.
//
// A name is removed only by the process that holds its claim, and the claim
// is checked to be on the file the name stands for once held: so a name
// never loses its file to another process while its claim is held. The hold
// covers whatever the table does under its name meanwhile: its files made,
// emptied and kept for reuse, or none made at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/OSFiles.h"

namespace tarn {

class TTempTableClaim {
 public:
  // What claiming a name for a new table came to.
  enum class TOutcome : std::uint8_t {
    Claimed,
    // Another process has the name (its file is there), or starts kept
    // taking every file made for it: look further.
    Taken,
    // The file cannot be made; errno tells why.
    Failed,
  };

  // Claims the data file File of a new table: makes it, empty and claimed,
  // under its making name and renames it to File. Held receives the claim
  // when Claimed.
  static TOutcome Claim(const std::string& File, std::unique_ptr<TTempTableClaim>& Held);
  // Takes over the name of the existing data file File (or making file)
  // from an owner that is gone: null when a live process holds its claim,
  // or when File is gone or stands for another file by the time the claim
  // is held.
  static std::unique_ptr<TTempTableClaim> TakeOver(const std::string& File);
  // The making name (without folder) of Name, a data file's name without
  // folder, for the calling thread: "." + Name + "." + the thread's id.
  static std::string MakingName(const std::string& Name);
  // The data file's name a making name Name (without folder) stands for;
  // empty when Name is none.
  static std::string MadeName(const std::string& Name);

  // Lets go of the claim (the files stay as they are).
  ~TTempTableClaim();
  TTempTableClaim(const TTempTableClaim&) = delete;
  TTempTableClaim& operator=(const TTempTableClaim&) = delete;

  const std::string& File() const { return FFile; }
  // Whether File still stands for the file claimed: false once it was
  // removed or renamed.
  bool Named() const;
  // Whether the file claimed holds no byte.
  bool Empty() const;
  // Removes File while it is still the file claimed; refused, as every
  // removal is, while any open holds it.
  bool Remove() const;

 private:
  TTempTableClaim(std::string File, TOSHandle Handle);

  std::string FFile;
  TOSHandle FHandle;
};

}  // namespace tarn
