/*
 * Gathers the writes of one flush into a single digest-checked entry, keeps such entries in the
 * journal file and carries them out in the table's files. An entry is filled, given its stamps and
 * handed to Append, which seals it and writes it where the head says, without moving the head.
 * ApplyJournalEntry then makes the writes, and NoteMade moves the head past the entry. Reading
 * goes back through Decode and stops at the first entry that is not whole or not numbered next.
 * The calls share their state through the head in the file, read afresh instead of kept in memory;
 * Checkpoint sets it back to the start.
 */
#include "engine/storage/TableJournal.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/base/Digest.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

constexpr std::uint8_t kHeadSignature[8] = {'T', 'a', 'r', 'n', 'J', 'r', 'n', 'l'};
constexpr std::uint8_t kEntrySignature[8] = {'T', 'a', 'r', 'n', 'E', 'n', 't', 'r'};
constexpr std::uint16_t kFormatVersion = 1;
// Entries start past this area, although WriteHead fills just its first kHeadBytes; ReadHead
// refuses a head whose End lies below it.
constexpr std::int64_t kHeadArea = 512;
constexpr std::size_t kHeadBytes = 64;
// Doubles as the number of bytes the head's digest covers, 0 to 39, so a field added to the head
// must lie before it to be protected.
constexpr std::size_t kHeadDigestAt = 40;
constexpr std::size_t kEntryHeadSize = 64;
constexpr std::size_t kStampCountAt = 10;
constexpr std::size_t kWriteCountAt = 12;
constexpr std::size_t kBodyLengthAt = 16;
constexpr std::size_t kDigestAt = 24;
constexpr std::size_t kSequenceAt = 40;
// Kind (1), cut flag (1), offset (8) and length (8) make 18; AddWriteRoom, AddTruncate and Decode
// all rely on these positions.
constexpr std::size_t kWriteHeadSize = 18;
constexpr std::size_t kStampSize = 12;

// The first piece of an entry holds its head and the writes that fit after
// it; each further piece is at least as large as the entry before it, up to
// kLargestPiece, so an entry of many writes takes few pieces.
constexpr std::size_t kFirstPiece = 4096;
constexpr std::size_t kLargestPiece = 8 << 20;

}  // namespace

TJournalStamp StampOf(const std::uint8_t* header) {
  return {ReadI32LE(header + HeaderChangeCountOffset), ReadU64LE(header + DataHeaderLastUpdatedOffset)};
}

// ---- Entries ------------------------------------------------------------------------------

TJournalEntry::TJournalEntry() { std::memset(Extend(kEntryHeadSize), 0, kEntryHeadSize); }

// Opens a new block when the last one lacks room, leaving that block's tail unused and out of
// Length. With 4000 of 4096 bytes used and a count of 200, the 96 free bytes are skipped, a second
// block of 4096 is made and Length becomes 4200. A count above the grown size gets a block of
// exactly that count.
std::uint8_t* TJournalEntry::Extend(std::size_t count) {
  if (Blocks.empty() || Blocks.back().Capacity - Blocks.back().Used < count) {
    const std::size_t grown = std::min(std::max(kFirstPiece, static_cast<std::size_t>(Length)), kLargestPiece);
    const std::size_t capacity = std::max(count, grown);
    Blocks.push_back({std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), 0, capacity});
  }
  TBlock& block = Blocks.back();
  std::uint8_t* room = block.Bytes.get() + block.Used;
  block.Used += count;
  Length += static_cast<std::int64_t>(count);
  return room;
}

// Head and bytes come from one Extend call, so they lie together in one block. The returned
// pointer stays good while more writes are added: Blocks may reallocate its elements, but not the
// arrays they own.
std::uint8_t* TJournalEntry::AddWriteRoom(TTableFileKind kind, std::int64_t offset, std::int64_t count) {
  std::uint8_t* head = Extend(kWriteHeadSize + static_cast<std::size_t>(count));
  head[0] = static_cast<std::uint8_t>(kind);
  head[1] = 0;
  WriteI64LE(head + 2, offset);
  WriteI64LE(head + 10, count);
  std::uint8_t* bytes = head + kWriteHeadSize;
  Writes.push_back({kind, false, offset, count, bytes});
  return bytes;
}

void TJournalEntry::AddWrite(TTableFileKind kind, std::int64_t offset, const void* bytes, std::int64_t count) {
  std::uint8_t* room = AddWriteRoom(kind, offset, count);
  // A write of no bytes may come with a null pointer, which memcpy must not be given.
  if (count > 0) std::memcpy(room, bytes, static_cast<std::size_t>(count));
}

void TJournalEntry::AddTruncate(TTableFileKind kind, std::int64_t length) {
  std::uint8_t* head = Extend(kWriteHeadSize);
  head[0] = static_cast<std::uint8_t>(kind);
  head[1] = 1;
  WriteI64LE(head + 2, length);
  WriteI64LE(head + 10, 0);
  Writes.push_back({kind, true, length, 0, head + kWriteHeadSize});
}

// Replays the entry's data writes over a copy of the old header bytes and records the stamp after
// each one that changes it. The bytes of the writes must therefore be filled in by now, and no
// write may be added afterwards, or its stamp would be missing. A stamp is compared with the one
// before it alone, so a value that comes back later is recorded again.
void TJournalEntry::SetStamps(const std::uint8_t* before) {
  std::uint8_t header[JournalStampBytes];
  std::memcpy(header, before, JournalStampBytes);
  Stamps = {StampOf(header)};
  const std::int64_t end = static_cast<std::int64_t>(JournalStampBytes);
  for (const TWrite& write : Writes) {
    if (write.Kind != TTableFileKind::Data || write.Truncate || write.Offset >= end) continue;
    // Clips a write that runs past the stamp bytes: at offset 60 with a length of 100, the 11
    // bytes up to 71 are copied.
    const std::int64_t count = std::min(write.Length, end - write.Offset);
    std::memcpy(header + write.Offset, BytesOf(write), static_cast<std::size_t>(count));
    const TJournalStamp stamp = StampOf(header);
    if (!(stamp == Stamps.back())) Stamps.push_back(stamp);
  }
}

std::vector<TJournalEntry::TPiece> TJournalEntry::Pieces() const {
  // Decode clears Blocks, so having none marks an entry read from a journal, whose bytes form one
  // piece.
  if (Blocks.empty()) return {{Decoded.data(), static_cast<std::int64_t>(Decoded.size())}};
  std::vector<TPiece> pieces;
  for (const TBlock& block : Blocks) pieces.push_back({block.Bytes.get(), static_cast<std::int64_t>(block.Used)});
  return pieces;
}

// Feeds the pieces as one run of bytes, so an entry built in several blocks and the same entry
// decoded as one piece give the same digest.
void TJournalEntry::ComputeDigest(TDigest& digest) const {
  // The digest field counts as zero; it lies in the first piece, with the
  // rest of the entry's head.
  static constexpr std::uint8_t zero[16] = {};
  TDigestBuilder builder;
  const std::vector<TPiece> pieces = Pieces();
  const TPiece& first = pieces.front();
  builder.Add(first.Bytes, kDigestAt);
  builder.Add(zero, sizeof zero);
  // The count cannot wrap below zero: the first piece holds at least the 64-byte entry head, from
  // the constructor or from Decode's size check, and 40 bytes are taken off here.
  builder.Add(first.Bytes + kDigestAt + sizeof zero, static_cast<std::size_t>(first.Count) - kDigestAt - sizeof zero);
  for (std::size_t n = 1; n < pieces.size(); ++n) builder.Add(pieces[n].Bytes, static_cast<std::size_t>(pieces[n].Count));
  builder.Finish(digest);
}

// Appends the stamps, fills in the head and computes the digest last, since it covers all the
// rest. SetStamps must come first, as Decode refuses an entry with no stamps. A second call
// changes nothing, the number included.
void TJournalEntry::Seal(std::int64_t sequence) {
  if (Sealed) return;
  Sealed = true;
  Number = sequence;
  std::uint8_t* stamps = Extend(Stamps.size() * kStampSize);
  for (const TJournalStamp& stamp : Stamps) {
    WriteI32LE(stamps, stamp.Counter);
    WriteU64LE(stamps + 4, stamp.Updated);
    stamps += kStampSize;
  }
  std::uint8_t* head = Head();
  std::memcpy(head, kEntrySignature, sizeof kEntrySignature);
  WriteU16LE(head + 8, kFormatVersion);
  WriteU16LE(head + kStampCountAt, static_cast<std::uint16_t>(Stamps.size()));
  WriteU32LE(head + kWriteCountAt, static_cast<std::uint32_t>(Writes.size()));
  // Length already counts the stamps added above. One write of 100 bytes with two stamps gives 64
  // + 18 + 100 + 24 = 206 bytes, stored as a body of 142.
  WriteU64LE(head + kBodyLengthAt, static_cast<std::uint64_t>(Length) - kEntryHeadSize);
  WriteI64LE(head + kSequenceAt, sequence);
  TDigest digest;
  ComputeDigest(digest);
  std::memcpy(head + kDigestAt, digest.data(), digest.size());
}

// Checks the digest before it uses the counts, then walks the writes with each length bounded by
// what is left. The image is moved into the entry because the decoded writes point into it;
// Decoded must not be resized afterwards.
std::unique_ptr<TJournalEntry> TJournalEntry::Decode(std::vector<std::uint8_t> image) {
  if (image.size() < kEntryHeadSize || std::memcmp(image.data(), kEntrySignature, sizeof kEntrySignature) != 0) {
    return nullptr;
  }
  if (ReadU16LE(image.data() + 8) != kFormatVersion) return nullptr;
  if (ReadU64LE(image.data() + kBodyLengthAt) != image.size() - kEntryHeadSize) return nullptr;
  auto entry = std::make_unique<TJournalEntry>();
  entry->Length = static_cast<std::int64_t>(image.size());
  // The constructor has already made a block for an empty head; it has to go, or Pieces and Head
  // would use it instead of the decoded bytes.
  entry->Blocks.clear();
  entry->Decoded = std::move(image);
  const std::vector<std::uint8_t>& held = entry->Decoded;
  TDigest stored;
  TDigest computed;
  std::memcpy(stored.data(), held.data() + kDigestAt, stored.size());
  entry->ComputeDigest(computed);
  if (!SameDigest(stored, computed)) return nullptr;
  const std::size_t stamps = ReadU16LE(held.data() + kStampCountAt);
  const std::uint32_t writes = ReadU32LE(held.data() + kWriteCountAt);
  // StampsMatch could not match an entry without stamps. The size check also keeps the subtraction
  // for the end of the writes from wrapping.
  if (stamps == 0 || stamps * kStampSize > held.size() - kEntryHeadSize) return nullptr;
  const std::size_t end = held.size() - stamps * kStampSize;
  std::size_t at = kEntryHeadSize;
  for (std::uint32_t n = 0; n < writes; ++n) {
    if (end < at || end - at < kWriteHeadSize) return nullptr;
    const std::uint8_t* head = held.data() + at;
    const bool truncate = head[1] == 1;
    const std::int64_t offset = ReadI64LE(head + 2);
    const std::int64_t length = ReadI64LE(head + 10);
    at += kWriteHeadSize;
    // The sign checks come first, so the cast of length to unsigned below cannot turn a negative
    // value into a huge one.
    if (head[0] > static_cast<std::uint8_t>(TTableFileKind::Blob) || head[1] > 1 || offset < 0 || length < 0 ||
        (truncate && length != 0) || static_cast<std::uint64_t>(length) > end - at) {
      return nullptr;
    }
    entry->Writes.push_back({static_cast<TTableFileKind>(head[0]), truncate, offset, length, held.data() + at});
    at += static_cast<std::size_t>(length);
  }
  // The writes must end exactly where the stamps begin; bytes left between them mean the counts do
  // not fit the body.
  if (at != end) return nullptr;
  for (std::size_t n = 0; n < stamps; ++n) {
    entry->Stamps.push_back({ReadI32LE(held.data() + end + n * kStampSize),
                             ReadU64LE(held.data() + end + n * kStampSize + 4)});
  }
  entry->Number = ReadI64LE(held.data() + kSequenceAt);
  entry->Sealed = true;
  return entry;
}

// Counter and time are looked up separately across all the stamps: with stamps (5, A) and (6, B),
// a header holding 6 and A matches. No entries means no match.
bool StampsMatch(const std::vector<std::unique_ptr<TJournalEntry>>& entries, const std::uint8_t* header) {
  const TJournalStamp stamp = StampOf(header);
  bool counter = false;
  bool updated = false;
  for (const auto& entry : entries) {
    for (const TJournalStamp& s : entry->GetStamps()) {
      counter = counter || s.Counter == stamp.Counter;
      updated = updated || s.Updated == stamp.Updated;
    }
  }
  return counter && updated;
}

// Makes the writes in the entry's order, which matters where two touch the same bytes or a cut
// follows a write. A kind with no file is passed over and left out of Written.
TJournalApplied ApplyJournalEntry(const TJournalEntry& entry, const TJournalTarget& target) {
  std::set<TTableFileKind> written;
  bool changed = false;
  std::vector<std::uint8_t> held;
  for (const TJournalEntry::TWrite& write : entry.GetWrites()) {
    TEngineFile* file = target(write.Kind);
    if (file == nullptr) continue;
    TFileSectionGuard guard(*file);
    if (write.Truncate) {
      changed = changed || file->GetSize() != write.Offset;
      file->Seek(kSeekStart, write.Offset);
      // Naming TEngineFile makes this the base version even where the file's own type overrides
      // it; the read and write below do the same.
      file->TEngineFile::Truncate();
    } else {
      // Compares until the first difference, after which the reads are spared. Each write is
      // compared with the file as the earlier ones left it, so two writes of different bytes to
      // one place report a change even when the file already held the last of them. The write
      // itself is made either way.
      if (!changed) {
        held.assign(static_cast<std::size_t>(write.Length), 0);
        file->Seek(kSeekStart, write.Offset);
        const std::int64_t got = file->TEngineFile::Read(held.data(), write.Length, true);
        changed = got != write.Length || std::memcmp(held.data(), entry.BytesOf(write), held.size()) != 0;
      }
      file->Seek(kSeekStart, write.Offset);
      file->TEngineFile::Write(entry.BytesOf(write), write.Length);
    }
    written.insert(write.Kind);
  }
  return {{written.begin(), written.end()}, changed};
}

// ---- The journal file ----------------------------------------------------------------------

// Its errors name the table.
class TTableJournal::TFile : public TEngineFile {
 public:
  TFile(TDataEngine& engine, const std::string& folder, const TErrorArgs& where)
      : TEngineFile(engine), Folder(folder), Where(where) {}
  std::string GetName() const override { return Where.Table; }
  TErrorArgs ErrorArgs() const override { return Where; }

  std::string Folder;
  TErrorArgs Where;
};

// The defaults describe a journal with no entries: nothing checkpointed, entry 1 next, at offset
// 512. Next stays above Checkpoint. Valid lives in memory alone and is not stored by WriteHead.
struct TTableJournal::THead {
  bool Valid = false;
  std::int64_t Checkpoint = 0;
  std::int64_t Next = 1;
  std::int64_t End = kHeadArea;
};

TTableJournal::TTableJournal(TDataEngine& engine, const std::string& folder, const std::string& path, bool inMemory,
                             const TErrorArgs& where)
    : File(std::make_unique<TFile>(engine, folder, where)) {
  File->FileName = path;
  File->InMemory = inMemory;
}

// Defined here because the unique_ptr can delete TFile only where that class is complete.
TTableJournal::~TTableJournal() = default;

const std::string& TTableJournal::Path() const { return File->FileName; }

bool TTableJournal::Exists() { return File->IsOpen || File->Exists(); }

namespace {

// Opens the journal for reading and writing, else for reading; false when
// it is not there or cannot be opened at all.
bool OpenIfThere(TEngineFile& file) {
  if (file.IsOpen) return true;
  // ReadOnly keeps the mode last tried, so Append and Checkpoint look at it before they write and
  // reopen the file when it was opened for reading.
  for (const bool readOnly : {false, true}) {
    file.ReadOnly = readOnly;
    try {
      file.Open();
      return true;
    } catch (const ETarnEngineError&) {
      if (!file.Exists()) return false;
    }
  }
  return false;
}

// Reads up to Count bytes at Offset; the bytes read.
std::int64_t ReadAt(TEngineFile& file, std::int64_t offset, std::uint8_t* bytes, std::int64_t count) {
  // Held over both calls, because the read starts at the position the seek sets.
  TFileSectionGuard guard(file);
  file.Seek(kSeekStart, offset);
  return file.Read(bytes, count, true);
}

// The whole entry at Offset numbered Sequence, or null.
std::unique_ptr<TJournalEntry> ReadEntryAt(TEngineFile& file, std::int64_t offset, std::int64_t sequence) {
  std::vector<std::uint8_t> image(kEntryHeadSize, 0);
  if (ReadAt(file, offset, image.data(), kEntryHeadSize) < static_cast<std::int64_t>(kEntryHeadSize)) return nullptr;
  if (std::memcmp(image.data(), kEntrySignature, sizeof kEntrySignature) != 0) return nullptr;
  // Checkpoint leaves old entries in the file, whole and with good digests; their numbers give
  // them away. After a checkpoint at 3, entry 4 is expected at offset 512, so the old entry 1
  // still lying there is refused. Once entry 4 has overwritten it, an old entry 2 right behind
  // fails against 5.
  if (ReadI64LE(image.data() + kSequenceAt) != sequence) return nullptr;
  const std::uint64_t body = ReadU64LE(image.data() + kBodyLengthAt);
  const std::int64_t size = file.GetSize();
  // Bounds the body by the file's size before the image is resized, so a wrong length cannot ask
  // for a huge buffer. At offset 512 in a file of 700 bytes, the body may have at most 124.
  if (size < offset + static_cast<std::int64_t>(kEntryHeadSize) ||
      body > static_cast<std::uint64_t>(size - offset) - kEntryHeadSize) {
    return nullptr;
  }
  image.resize(kEntryHeadSize + body);
  const std::int64_t length = static_cast<std::int64_t>(body);
  if (ReadAt(file, offset + static_cast<std::int64_t>(kEntryHeadSize), image.data() + kEntryHeadSize, length) !=
      length) {
    return nullptr;
  }
  return TJournalEntry::Decode(std::move(image));
}

}  // namespace

// Gives the default head, not Valid, whenever the journal is missing, cannot be opened or fails a
// check; callers cannot tell these cases apart.
TTableJournal::THead TTableJournal::ReadHead() {
  THead head;
  if (!OpenIfThere(*File)) return head;
  std::vector<std::uint8_t> bytes(kHeadBytes, 0);
  if (ReadAt(*File, 0, bytes.data(), kHeadBytes) < static_cast<std::int64_t>(kHeadBytes)) return head;
  if (std::memcmp(bytes.data(), kHeadSignature, sizeof kHeadSignature) != 0) return head;
  if (ReadU16LE(bytes.data() + 8) != kFormatVersion) return head;
  TDigest digest;
  ComputeBufferDigest(bytes.data(), kHeadDigestAt, digest);
  if (std::memcmp(digest.data(), bytes.data() + kHeadDigestAt, digest.size()) != 0) return head;
  const std::int64_t checkpoint = ReadI64LE(bytes.data() + 16);
  const std::int64_t next = ReadI64LE(bytes.data() + 24);
  const std::int64_t end = ReadI64LE(bytes.data() + 32);
  if (checkpoint < 0 || next <= checkpoint || end < kHeadArea) return head;
  head = {true, checkpoint, next, end};
  return head;
}

void TTableJournal::WriteHead(const THead& head, bool sync) {
  std::vector<std::uint8_t> bytes(kHeadBytes, 0);
  std::memcpy(bytes.data(), kHeadSignature, sizeof kHeadSignature);
  WriteU16LE(bytes.data() + 8, kFormatVersion);
  WriteI64LE(bytes.data() + 16, head.Checkpoint);
  WriteI64LE(bytes.data() + 24, head.Next);
  WriteI64LE(bytes.data() + 32, head.End);
  TDigest digest;
  ComputeBufferDigest(bytes.data(), kHeadDigestAt, digest);
  std::memcpy(bytes.data() + kHeadDigestAt, digest.data(), digest.size());
  {
    TFileSectionGuard guard(*File);
    File->Seek(kSeekStart, 0);
    File->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  if (sync) File->Flush();
}

// Follows the entries themselves from the start of the entry area and takes just Checkpoint from
// the head. Entries that Next and End do not count yet are returned too, the unfinished one among
// them.
std::vector<std::unique_ptr<TJournalEntry>> TTableJournal::ReadEntriesSinceCheckpoint() {
  std::vector<std::unique_ptr<TJournalEntry>> entries;
  const THead head = ReadHead();
  if (!head.Valid) return entries;
  std::int64_t offset = kHeadArea;
  for (std::int64_t sequence = head.Checkpoint + 1;; ++sequence) {
    std::unique_ptr<TJournalEntry> entry = ReadEntryAt(*File, offset, sequence);
    if (!entry) break;
    offset += entry->Size();
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Finds an entry between its Append and its NoteMade; after NoteMade, both the place and the
// number looked for have moved past it.
std::unique_ptr<TJournalEntry> TTableJournal::ReadUnfinishedEntry() {
  const THead head = ReadHead();
  if (!head.Valid) return nullptr;
  return ReadEntryAt(*File, head.End, head.Next);
}

// Goes by the head alone, so an entry appended but not noted does not count. With Checkpoint 3, a
// Next of 4 and an End of 512 mean none; noting entry 4 moves both.
bool TTableJournal::HasEntriesSinceCheckpoint() {
  const THead head = ReadHead();
  return head.Valid && (head.Next - 1 > head.Checkpoint || head.End > kHeadArea);
}

bool TTableJournal::Full() {
  const THead head = ReadHead();
  return head.Valid && head.End - kHeadArea >= kCheckpointBytes;
}

// Leaves the head as it was, so the entry stays unfinished until NoteMade. Another entry appended
// before that would take the same number and overwrite this one.
void TTableJournal::Append(TJournalEntry& entry, bool sync) {
  if (File->IsOpen && File->ReadOnly) File->Close();
  if (!File->IsOpen) {
    File->ReadOnly = false;
    if (File->Exists()) {
      File->Open();
    } else {
      // Made without sharing, then opened as every other process opens it.
      File->CreateNew();
      WriteHead(THead{}, sync);
      File->Close();
      // Done before any entry is written, so a failure here leaves a journal with a head and no
      // entries.
      if (sync && !File->InMemory && !SyncFolder(File->Folder)) {
        File->Engine.SetPendingOSError();
        File->Engine.RaiseError(err::WriteError, File->ErrorArgs());
      }
      File->Open();
    }
  }
  THead head = ReadHead();
  if (!head.Valid) {
    // A head lost with a journal made just before a power cut: nothing was
    // written through it.
    head = THead{};
    // Needs no sync of its own: the flush after the entry is written covers the whole file, head
    // included.
    WriteHead(head, false);
  }
  entry.Seal(head.Next);
  {
    TFileSectionGuard guard(*File);
    File->Seek(kSeekStart, head.End);
    for (const TJournalEntry::TPiece& piece : entry.Pieces()) File->Write(piece.Bytes, piece.Count);
  }
  if (sync) File->Flush();
}

// Call it once the entry's writes are all made, since ReadUnfinishedEntry no longer finds the
// entry afterwards. An entry that is not the head's next is ignored, so a repeated call moves
// nothing. For entry 5 of 206 bytes at 512, Next becomes 6 and End 718.
void TTableJournal::NoteMade(const TJournalEntry& entry) {
  THead head = ReadHead();
  if (!head.Valid || head.Next != entry.Sequence()) return;
  head.Next += 1;
  head.End += entry.Size();
  WriteHead(head, false);
}

// The caller must first have made each whole entry in the table's files, an unfinished one
// included, because the scan below counts them all as made.
void TTableJournal::Checkpoint(bool sync) {
  if (!Exists()) return;
  THead head = ReadHead();
  if (!head.Valid) head = THead{};
  // Entries a head written without a sync no longer counts (a power cut)
  // were made too.
  std::int64_t offset = kHeadArea;
  for (std::int64_t sequence = head.Checkpoint + 1;; ++sequence) {
    std::unique_ptr<TJournalEntry> entry = ReadEntryAt(*File, offset, sequence);
    if (!entry) break;
    offset += entry->Size();
    // The maximum keeps Next from going back when the scan stops before the entries the head
    // already counts.
    head.Next = std::max(head.Next, sequence + 1);
  }
  head.Valid = true;
  // Numbering goes on across checkpoints, which is how old entries are told from new ones. With
  // Checkpoint 3, Next 5 and a whole entry 5 in the file, the scan raises Next to 6, Checkpoint
  // becomes 5 and End returns to 512.
  head.Checkpoint = head.Next - 1;
  head.End = kHeadArea;
  // ReadHead may have opened the file for reading only; the head needs it open for writing.
  if (File->IsOpen && File->ReadOnly) File->Close();
  if (!File->IsOpen) {
    File->ReadOnly = false;
    File->Open();
  }
  WriteHead(head, sync);
}

void TTableJournal::Close() { File->Close(); }

bool TTableJournal::CloseAndRemove(bool sync) {
  if (!Exists()) {
    File->Close();
    return true;
  }
  // Both questions are needed, as the first misses an entry that was appended but not noted. They
  // are asked before the close because they read the file and would open it again. A journal that
  // holds entries is closed but left in place for the next open of the table.
  const bool holdsEntries = HasEntriesSinceCheckpoint() || ReadUnfinishedEntry() != nullptr;
  File->Close();
  if (holdsEntries) return false;
  if (File->Engine.DeleteFile(File->FileName, File->InMemory) < 0) return false;
  // A removal a power cut undoes brings back a journal whose head says
  // every entry is in the table's files: harmless, so a failed folder sync
  // is no failure of the close.
  if (sync && !File->InMemory) SyncFolder(File->Folder);
  return true;
}

}  // namespace tarn
