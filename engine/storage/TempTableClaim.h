// The hold a process keeps on the name of one of its temporary tables, from
// the moment it claims the name until the table's files are gone: a lock on
// the claim byte (kClaimByte, OSFiles.h) of the table's data file, through a
// handle of its own that holds no share mode, so that it never stands in the
// way of the table's own create, opens and removal. The kernel lets go of it
// when the process ends however it ends, which is how a start tells the
// tables of a killed run from those of a live one (StaleTempTables.h).
//
// A name is removed only by the process that holds its claim, and the claim
// is taken on the file the name stands for and checked to be that file once
// held: so a name never loses its file to another process while its claim
// is held, not even to a start that looked at it a moment before the claim.
// The hold covers whatever the table does under its name meanwhile: its
// files made, emptied and kept for reuse, or none made at all.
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
    // Another process has the name (its file is there, or is being removed
    // by a start): look further.
    Taken,
    // The file cannot be made; errno tells why.
    Failed,
  };

  // Claims the data file File of a new table: makes it, empty, and holds its
  // claim. Held receives the claim when Claimed.
  static TOutcome Claim(const std::string& File, std::unique_ptr<TTempTableClaim>& Held);
  // Takes over the name of the existing data file File from an owner that
  // is gone: null when a live process holds its claim, or when File is gone
  // or stands for another file by the time the claim is held.
  static std::unique_ptr<TTempTableClaim> TakeOver(const std::string& File);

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
