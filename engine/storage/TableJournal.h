// A table's redo journal: the file beside the table's files (the data
// file's name with the extension ".jnl") through which every flush makes its
// writes reach the table whole or not at all.
//
// A flush gathers every write it would make to the data, index and BLOB
// files (units, headers, descriptors, files cut short) as one entry and
// appends the entry to the journal; when the flush syncs, it syncs the
// journal alone: that is the moment the change is made. Then the writes go
// to the table's files, which are not synced, and the journal's head notes
// the entry made (not synced either). The table's files are synced only at
// a checkpoint, which then starts the journal over: when the entries since
// the last one outgrow kCheckpointBytes (at the next flush), when a table
// that wrote closes, and before a table file is written other than through
// the journal or replaced.
//
// Whoever opens the table makes every whole entry since the last checkpoint
// again, in order, and checkpoints: after a power cut the table's files may
// have lost any of their writes since it. Whoever takes a lock while the
// table is open (a process that lives saw no power cut) only looks for the
// entry a writer that died left unfinished: the whole entry where the next
// one goes. Making an entry again is harmless: it writes what the files
// hold after it. An entry is made only while the data header holds one of
// the change counters and one of the last-update times the entries pass
// through, so entries left beside files that were replaced since (a
// restore, a swap, a table deleted and made anew) are dropped unmade.
//
// The head, at offset 0, little-endian:
//
//   offset  size  field
//   0       8     "TarnJrnl"
//   8       2     format version, 1
//   10      6     zero
//   16      8     checkpoint: every entry up to this sequence number is on
//                 disk in the table's files
//   24      8     the sequence number of the next entry
//   32      8     where the next entry goes
//   40      16    MD5 digest of bytes 0-39
//   56      456   zero
//
// Entries follow from offset 512, one after the other, the first after a
// checkpoint at 512 again:
//
//   offset  size  field
//   0       8     "TarnEntr"
//   8       2     format version, 1
//   10      2     number of stamps s
//   12      4     number of writes w
//   16      8     bytes after the 64-byte entry head
//   24      16    MD5 digest of the whole entry, these 16 bytes taken as zero
//   40      8     sequence number
//   48      16    zero
//   64      ...   w writes: file kind (1 byte: 0 data, 1 index, 2 BLOB), 1
//                 for a cut (1 byte), offset (8), length (8), the bytes; a
//                 cut ends the file at the offset (its length is 0)
//   ...     12s   stamps: change counter (4) and last-update time (8, as
//                 stored) of the data header before the entry's first write
//                 and after each write that changes them
//
// An entry whose digest fails, or whose sequence number does not follow,
// ends the entries: no table file was written for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/storage/EngineFile.h"

namespace tarn {

enum class TTableFileKind : std::uint8_t;

inline constexpr const char* TableJournalExtension = ".jnl";

// The data header's change counter and last-update time, as stored.
struct TJournalStamp {
  std::int32_t Counter = 0;
  std::uint64_t Updated = 0;
  bool operator==(const TJournalStamp&) const = default;
};

// The bytes of the data header a stamp is read from: counter and time lie
// within them.
constexpr std::size_t JournalStampBytes = 71;
TJournalStamp StampOf(const std::uint8_t* header);

// One entry: the writes of one flush, in the order they are made. Its bytes
// are held in pieces that never move once written, one after the other as
// the journal holds them: a write's bytes lie together in one piece, where
// the flush may render its units straight away.
class TJournalEntry {
 public:
  TJournalEntry();
  TJournalEntry(const TJournalEntry&) = delete;
  TJournalEntry& operator=(const TJournalEntry&) = delete;

  void AddWrite(TTableFileKind kind, std::int64_t offset, const void* bytes, std::int64_t count);
  // Adds a write of Count bytes at Offset and returns where its bytes go,
  // for the caller to fill before the entry is sealed.
  std::uint8_t* AddWriteRoom(TTableFileKind kind, std::int64_t offset, std::int64_t count);
  void AddTruncate(TTableFileKind kind, std::int64_t length);
  bool Empty() const { return Writes.empty(); }
  // The stamps of the change, from the data header's first bytes before it
  // (JournalStampBytes of them) and the writes made to them.
  void SetStamps(const std::uint8_t* before);
  const std::vector<TJournalStamp>& GetStamps() const { return Stamps; }
  // Completes the entry as written, numbered Sequence.
  void Seal(std::int64_t sequence);
  std::int64_t Sequence() const { return Number; }
  // The bytes of the entry as written (once sealed).
  std::int64_t Size() const { return Length; }
  // The pieces of the sealed entry, in order: together the entry as written.
  struct TPiece {
    const std::uint8_t* Bytes;
    std::int64_t Count;
  };
  std::vector<TPiece> Pieces() const;

  struct TWrite {
    TTableFileKind Kind;
    bool Truncate = false;
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    const std::uint8_t* Bytes = nullptr;  // inside one of the entry's pieces
  };
  const std::vector<TWrite>& GetWrites() const { return Writes; }
  const std::uint8_t* BytesOf(const TWrite& write) const { return write.Bytes; }

  // Decodes an entry read from a journal: null when it is not one whole
  // (no signature, a digest that fails, a length out of bounds).
  static std::unique_ptr<TJournalEntry> Decode(std::vector<std::uint8_t> image);

 private:
  // Room for Count more bytes at the end of the entry, in one piece; the
  // bytes are not cleared: the caller fills them.
  std::uint8_t* Extend(std::size_t count);
  std::uint8_t* Head() { return Blocks.empty() ? Decoded.data() : Blocks.front().Bytes.get(); }
  void ComputeDigest(TDigest& digest) const;

  // A block is filled up to its capacity at most, so the bytes in it never
  // move. An entry read from a journal holds its bytes in Decoded instead.
  struct TBlock {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::size_t Used = 0;
    std::size_t Capacity = 0;
  };
  std::vector<TBlock> Blocks;
  std::vector<std::uint8_t> Decoded;
  std::vector<TWrite> Writes;
  std::vector<TJournalStamp> Stamps;
  std::int64_t Length = 0;
  std::int64_t Number = 0;
  bool Sealed = false;
};

// Whether a data header whose first bytes are these holds a change counter
// of the entries and a last-update time of the entries (not always of the
// same step: a making of the entries cut short leaves one beside the
// other).
bool StampsMatch(const std::vector<std::unique_ptr<TJournalEntry>>& entries, const std::uint8_t* header);

// The table's files as entries are made in them: each kind's file, or null
// when the table has none of that kind.
using TJournalTarget = std::function<TEngineFile*(TTableFileKind kind)>;

// Makes the writes of Entry to the files Target gives, as plain writes of
// each file (no table cache, no change counter).
struct TJournalApplied {
  std::vector<TTableFileKind> Written;  // the kinds of the files written
  bool Changed = false;                 // a file did not hold what the entry writes
};
TJournalApplied ApplyJournalEntry(const TJournalEntry& entry, const TJournalTarget& target);

class TTableJournal {
 public:
  // The entries since the last checkpoint that make the journal full: the
  // next flush checkpoints first.
  static constexpr std::int64_t kCheckpointBytes = 4 * 1024 * 1024;

  // Path: the journal's full name in Folder; errors name the table and its
  // database as Where says.
  TTableJournal(TDataEngine& engine, const std::string& folder, const std::string& path, bool inMemory,
                const TErrorArgs& where);
  ~TTableJournal();
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  const std::string& Path() const;
  // Whether the journal file is there (a look at the folder, nothing read).
  bool Exists();

  // Every whole entry since the last checkpoint, in order (none when there
  // is no journal).
  std::vector<std::unique_ptr<TJournalEntry>> ReadEntriesSinceCheckpoint();
  // The whole entry where the next one goes, that a writer wrote and did
  // not note made; null when there is none.
  std::unique_ptr<TJournalEntry> ReadUnfinishedEntry();
  // Whether entries were made since the last checkpoint.
  bool HasEntriesSinceCheckpoint();
  // Whether those entries have outgrown kCheckpointBytes.
  bool Full();

  // Appends the entry, creating the journal when it is missing (with Sync
  // the folder is then flushed, so that the journal outlives a power cut);
  // with Sync the entry is on disk when this returns.
  void Append(TJournalEntry& entry, bool sync);
  // Notes in the head that Entry, the unfinished one or the one just
  // appended, is made in the table's files (not synced).
  void NoteMade(const TJournalEntry& entry);
  // The table's files hold every entry up to the last one (synced, when
  // Sync): the journal starts over. With Sync the head is flushed to disk.
  void Checkpoint(bool sync);
  // Closes the journal and removes it when it holds no entry since its
  // checkpoint and no other open holds it (with Sync the removal is then
  // flushed to the folder); true when it is gone.
  bool CloseAndRemove(bool sync);
  void Close();

 private:
  class TFile;
  struct THead;
  THead ReadHead();
  void WriteHead(const THead& head, bool sync);
  std::unique_ptr<TFile> File;
};

}  // namespace tarn
