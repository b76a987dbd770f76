// A table's redo journal: the file beside the table's files (the data
// file's name with the extension ".jnl") through which a flush makes its
// writes reach the table whole or not at all.
//
// A flush gathers every write it would make to the data, index and BLOB
// files (units, headers, descriptors, files cut short) as one entry, writes
// the entry to the journal and, when the flush syncs, syncs it: that is the
// moment the change is made. Only then are the writes made to the table's
// files (and synced), and the entry is cleared with a small write at the
// journal's start that is not synced.
//
// An entry whose digest fails was never whole on disk, so no table file was
// touched for it: it is ignored. A whole entry found by whoever next holds
// the table's write window (the open, a writer, a reader whose lock found
// the change counter moved) is written again to the table's files, which
// brings them to the state after the change whatever part of it reached
// them. Writing it again is harmless: every later flush overwrites the
// journal before it touches a table file, so a whole entry always holds the
// last change, and an entry applies only while the data header still holds
// one of the change counters and one of the last-update stamps the change
// passes through (the files were not replaced since, as a restore or a swap
// replaces them).
//
// Entry, little-endian, at offset 0:
//
//   offset  size  field
//   0       8     "TarnJrnl" (zeros once the entry is cleared)
//   8       2     format version, 1
//   10      2     number of stamps s
//   12      4     number of writes w
//   16      8     bytes after the 64-byte head
//   24      16    MD5 digest of the whole entry, these 16 bytes taken as zero
//   40      24    zero
//   64      ...   w writes: file kind (1 byte: 0 data, 1 index, 2 BLOB), 1
//                 for a file cut short (1 byte), offset (8), length (8),
//                 and for a write its bytes; a file cut short ends at the
//                 offset (its length is 0)
//   ...     12s   the stamps: change counter (4) and last-update stamp
//                 (8, as stored) of the data header before the first write
//                 and after each write that changes them
//
// Bytes after the entry are no part of it (an entry written over a longer
// one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/EngineFile.h"

namespace tarn {

enum class TTableFileKind : std::uint8_t;

inline constexpr const char* TableJournalExtension = ".jnl";

// The data header's change counter and last-update stamp, as stored.
struct TJournalStamp {
  std::int32_t Counter = 0;
  std::uint64_t Updated = 0;
  bool operator==(const TJournalStamp&) const = default;
};

// The bytes of the data header a stamp is read from: counter and stamp lie
// within them.
constexpr std::size_t JournalStampBytes = 71;
TJournalStamp StampOf(const std::uint8_t* header);

// One entry: the writes of one flush, in the order they are made.
class TJournalEntry {
 public:
  TJournalEntry();
  void AddWrite(TTableFileKind kind, std::int64_t offset, const void* bytes, std::int64_t count);
  void AddTruncate(TTableFileKind kind, std::int64_t length);
  bool Empty() const { return Writes.empty(); }
  // The stamps of the change, from the data header's first bytes before it
  // (JournalStampBytes of them) and the writes made to them.
  void SetStamps(const std::uint8_t* before);
  // Whether a data header whose first bytes are these holds a counter of
  // the change and a last-update stamp of the change (not always of the
  // same step: a making of the entry cut short leaves one beside the other).
  bool Matches(const std::uint8_t* header) const;
  // The whole entry with its head, as written.
  const std::vector<std::uint8_t>& Seal();
  std::int64_t Bytes() const { return static_cast<std::int64_t>(Image.size()); }

  struct TWrite {
    TTableFileKind Kind;
    bool Truncate = false;
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    std::size_t At = 0;  // where the bytes start in the image
  };
  const std::vector<TWrite>& GetWrites() const { return Writes; }
  const std::uint8_t* BytesOf(const TWrite& write) const { return Image.data() + write.At; }

  // Decodes an entry read from a journal: null when it is not one whole
  // (no signature, a digest that fails, a length out of bounds).
  static std::unique_ptr<TJournalEntry> Decode(std::vector<std::uint8_t> image);

 private:
  std::vector<std::uint8_t> Image;
  std::vector<TWrite> Writes;
  std::vector<TJournalStamp> Stamps;
  bool Sealed = false;
};

// The table's files as a replay writes them: each kind's file, or null when
// the table has none of that kind.
using TJournalTarget = std::function<TEngineFile*(TTableFileKind kind)>;

// Makes the writes of Entry to the files Target gives, each file's writes
// as plain writes of the file (no table cache, no change counter); the
// kinds of the files written, for the caller to flush.
std::vector<TTableFileKind> ApplyJournalEntry(const TJournalEntry& entry, const TJournalTarget& target);

class TTableJournal {
 public:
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
  // The whole entry the journal holds, or null (also when there is no
  // journal). Opens the journal when it is there and not open yet.
  std::unique_ptr<TJournalEntry> ReadEntry();
  // Writes the entry at the start of the journal, creating the journal
  // when it is missing (with Sync the folder is then flushed, so that the
  // journal outlives a power cut); with Sync the entry is flushed to disk.
  void WriteEntry(TJournalEntry& entry, bool sync);
  // Clears the entry; with Sync the clearing is flushed to disk.
  void Clear(bool sync);
  // Closes the journal and removes it when it holds no entry and no other
  // open holds it; true when it is gone.
  bool CloseAndRemove();
  void Close();

 private:
  class TFile;
  std::unique_ptr<TFile> File;
};

}  // namespace tarn
