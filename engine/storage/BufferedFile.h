// A table file with its cache of fixed-size units (records, index pages,
// BLOB blocks). The three table file kinds derive from TBufferedFile and
// supply what is particular to their units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/storage/Buffer.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/EngineFile.h"
#include "engine/storage/UnitNumbers.h"
#include "engine/storage/UnitTable.h"

namespace tarn {

class TBufferedFile;

// What a buffered file needs of the table that owns it; the shared open
// table implements it.
class TTableFileOwner {
 public:
  virtual ~TTableFileOwner() = default;
  // Inside a transaction dirty units may not be written: the cache grows.
  virtual bool InTransaction() const = 0;
  // Whether the table has written to its files, and noting that it did.
  virtual bool HasWrittenFiles() const = 0;
  virtual void MarkFilesWritten() = 0;
  // The session's ForceBufferFlush.
  virtual bool ForceBufferFlush() const = 0;
  // Bytes File may cache whatever the engine's buffer settings allow; 0
  // leaves the settings alone.
  virtual std::int64_t CacheBytesFloor(const TBufferedFile& File) const { return 0; }
  // Called before every write to one of the table's files.
  virtual void BeforeWrite() {}
  // Whether the table's files outlive this process. A table whose files go
  // at its close (a canned result) is lost whole in a kill, so none of its
  // writes need to leave a unit whole where a kill cuts them.
  virtual bool OutlivesProcess() const { return true; }
  // While a flush gathers what it writes into the table's journal, the
  // writes and cuts of File go into the journal's entry instead of the file
  // (true), and a sync of File waits for the entry to be written. A write
  // of Count bytes at File's position (which moves past them) is given its
  // room in the entry, which the caller fills.
  virtual bool GathersWritesOf(const TBufferedFile& File) const { return false; }
  virtual std::uint8_t* GatherWriteRoom(TBufferedFile& File, std::int64_t Count) { return nullptr; }
  virtual void GatherTruncate(TBufferedFile& File) {}
  // Whether a cut of File back to a length (TruncateAt) waits for the next
  // flush, which makes it with the rest of the change.
  virtual bool DefersCutsOf(const TBufferedFile& File) const { return false; }
  // Called before a write or cut of File that does not go through the
  // journal.
  virtual void BeforeStraightWrite(TBufferedFile& File) {}
  // Names for error messages: the name the table is shown by (its display
  // name when it has one) and its database's.
  virtual std::string TableName() const = 0;
  virtual std::string DatabaseName() const = 0;
  // The cache of File is full of changed or pinned units: writes what may
  // go to disk now. A table writes its other files first where File's units
  // point into them. True when any unit of File was written; the base
  // writes File's changed units alone.
  virtual bool WriteForRoom(TBufferedFile& File);
};

// Bytes of bookkeeping counted per cached unit against a byte budget.
constexpr std::int32_t kBufferBookkeepingSize = 40;

// max(1, min(SizeSetting div (UnitSize + bookkeeping), CountSetting)); the
// count setting alone when the size setting is 0.
std::int32_t ComputeMaxBuffers(std::int32_t sizeSetting, std::int32_t countSetting, std::int32_t unitSize);

class TBufferedFile : public TEngineFile {
 public:
  TBufferedFile(TDataEngine& engine, TTableFileOwner* table);
  ~TBufferedFile() override;

  // Errors of a table's files name the table and its database.
  std::string GetName() const override;
  TErrorArgs ErrorArgs() const override;
  // Opens only when not yet open.
  void Open() override;
  // Makes the file anew; while RenewOpenFile runs, starts the file that is
  // open already over instead (its cache dropped, nothing on disk touched).
  void CreateNew() override;
  // The kind's CreateNew on a file this table holds open and emptied (a
  // temporary table taken from the session's pool): the kind sets up its
  // new header in memory, the handle stays.
  void RenewOpenFile();
  // Drops every buffer without writing it, then closes.
  void Close() override;

  // ---- What each file kind supplies ---------------------------------------
  virtual std::unique_ptr<TBuffer> NewBuffer() = 0;
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  // Called before a new unit is appended; raises 9479 when the table is full.
  virtual void CheckGrowth() = 0;
  // Called after a new unit is appended: the unit count grows by one.
  virtual void AfterGrowth() = 0;
  virtual std::int32_t GetMaxBuffers() = 0;
  virtual std::int32_t GetReadAheadSize() = 0;
  // Bytes per unit on disk and in memory.
  virtual std::int32_t GetBufferSize() = 0;
  virtual std::int32_t GetDataSize() = 0;
  // Offset of unit 1.
  virtual std::int64_t GetHeaderSize() = 0;
  // Units in the file.
  virtual std::uint32_t GetBufferCount() = 0;
  virtual std::int32_t GetChangeCount() = 0;
  virtual std::int32_t GetMRUScanDepth() = 0;
  virtual std::int32_t GetGrowthStep() = 0;
  // Units to read in one pass; 1 unless the kind reads ahead.
  virtual std::int32_t GetReadAheadCount(TCacheCursor* cursor, std::int32_t direction);
  virtual void AfterOpen();
  virtual void ReadHeader() = 0;
  // True when the header was written.
  virtual bool WriteHeader(bool force) = 0;
  virtual void MarkHeaderChanged() = 0;
  // Empties the file down to its header.
  virtual void ResetToHeader();
  // True when the header's change counter differs from the one in memory.
  virtual bool RereadHeader() = 0;
  // Raises the change counter on disk alone, leaving the rest of the header
  // as it was last written: what the header in memory counts and lists may
  // not be on disk yet. The base does nothing.
  virtual void WriteChangeCounter() {}
  // Reads count bytes of units at offset; the bytes had, fewer only at the
  // end of the file and only where AllowShort (else raises 9217). The base
  // reads the file.
  virtual std::int64_t ReadUnitBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count, bool allowShort);
  // Called by DropBuffers: whatever the kind keeps of the file besides its
  // units goes with them. The base keeps nothing.
  virtual void DropFileBlocks() {}

  // ---- The cache ------------------------------------------------------------
  // The one way to a unit: pinned and made most recently used. Number =
  // unit count + 1 appends a new unit. False, with no buffer, only when the
  // table changed underneath and the cursor must restart. Direction: 1
  // forwards, other non-zero backwards, 0 none.
  bool GetBuffer(TCacheCursor* cursor, std::int32_t kind, std::uint32_t number, bool readAhead,
                 std::int32_t direction, TBuffer*& buffer);
  // Unpins (null allowed).
  void ReleaseBuffer(TBuffer* buffer);
  // Writes the dirty, unpinned units in runs of consecutive numbers; true
  // when anything was written. A unit stays dirty until its bytes are on
  // disk; a failed write raises with every unwritten unit still dirty.
  // Units waiting to be freed are left alone (DeferFree).
  bool WriteDirtyBuffers(bool forRoom);
  // Frees every buffer without writing it, and forgets the units taken and
  // given back since the last flush: their change is dropped with them. A
  // buffer still pinned (a cursor's page up the tree when a miss further
  // down finds another process's change) leaves the cache at once but lives
  // on, its bytes as they were, until ReleaseBuffer gives its last pin back.
  void DropBuffers();
  void TrimBuffers();
  // TrimBuffers to at most MaxBuffers units, which becomes the cache limit
  // unless more stay (changed or pinned).
  void TrimBuffersTo(std::int32_t maxBuffers);
  // The heap bytes the cached units hold, estimated from the most recently
  // used ones (the units a fill has just made), their bookkeeping included.
  std::int64_t HeldBytes();
  // The same for one cached unit.
  std::int64_t HeldBytesPerUnit();
  std::int64_t GetEndOffset();
  std::int64_t GetUnitOffset(std::uint32_t number);

  // ---- Units a change takes and gives back -----------------------------------
  // A flush writes a unit the change took before the header that hands it
  // out and before any unit that points at it, and puts a unit the change
  // gave back on the free chain only after the writes that stopped
  // pointing at it: a crash between two writes never leaves a unit pointed
  // at while unwritten or listed free.

  // Notes a unit taken from the head of the free chain (GetBuffer notes
  // the units it appends itself).
  void NoteTakenFromChain(std::uint32_t number);
  // Gives back a cached unit that nothing points at any more. It is marked
  // changed, which keeps it cached, but it is neither written nor free until
  // LinkPendingFrees, in the second phase of a flush, puts it on the free
  // chain. Raises the kind's corruption error for a unit given back twice or
  // not cached here.
  void DeferFree(TBuffer& unit);
  bool IsFreePending(std::uint32_t number) const { return PendingFreeSet.count(number) != 0; }
  std::size_t PendingFreeCount() const { return PendingFrees.size(); }
  // Links the waiting units into the free chain, in the order they were
  // given back (LinkFreeUnit); true when there was any.
  bool LinkPendingFrees();
  // Finishes what LinkFreeUnit left until the units it linked are on disk
  // (the data file: the BLOB references of a slot a power cut could tear);
  // true when it changed a unit, which the next write takes.
  virtual bool FinishLinkedUnits() { return false; }

  struct TChangesWritten {
    bool Units = false;      // some unit was written
    bool Header = false;     // the header was written to hand out new units
    bool Complete = true;    // false: a pinned new unit held the file back
  };
  // The first phase of a flush of this file: the units the change appended,
  // then the header that counts them and no longer lists the units taken
  // from the free chain, then those units, then every other changed unit,
  // which may point at the new ones: with Sync, the new units are flushed to
  // disk before them. Units waiting to be freed stay unwritten. ForRoom
  // skips pinned units, and writes nothing while a new unit is pinned.
  TChangesWritten WriteChanges(bool forRoom, bool sync);
  // Whether anything was written since the last flush to disk.
  bool HasUnsyncedWrites() const { return Unsynced; }
  void Write(const void* buffer, std::int64_t count) override;
  // While the table gathers this file's writes: the room in its journal
  // entry for a write of Count bytes at the position, which moves past
  // them, for the caller to fill; otherwise null, and nothing written.
  std::uint8_t* GatheredWriteRoom(std::int64_t count);
  // Told of the bytes a write puts at Offset, once they are final (after
  // the write, or once its room in the journal entry is filled): a file
  // that keeps copies of its bytes elsewhere brings them up to date.
  virtual void NoteWritten(std::int64_t offset, const std::uint8_t* bytes, std::int64_t count) {}
  void Truncate() override;
  void Flush() override;
  // Makes the cut a TruncateAt left for the flush (DefersCutsOf); true when
  // there was one.
  bool WritePendingCut();

  std::size_t CachedCount() const { return Buffers.size(); }
  std::int32_t CacheLimit() const { return Limit; }
  // The cached unit of a number, or null; touches nothing.
  TBuffer* CachedBuffer(std::uint32_t number) const;
  // Asks the processor for the cached unit of number ahead of its read: its
  // buffer object, or with bytes its bytes (read through the object, which
  // an earlier call without bytes brought in). A unit not cached is passed
  // over; nothing the cache keeps changes.
  void PrefetchUnit(std::uint32_t number, bool bytes) const;
  // From the most recently used to the least.
  std::vector<std::uint32_t> MRUOrder() const;
  // Moves whenever the file is written or cut, or its cache dropped: bytes
  // read from the file and kept outside the cache are as current as the
  // cache while it stays the same.
  std::uint64_t Generation() const { return WriteGeneration; }

  TTableFileOwner* Table;
  std::int32_t ReadAheadSize = 1;

 protected:
  void SetCacheLimit(std::int32_t limit) { Limit = limit; }
  // ComputeMaxBuffers of the settings, raised to the units the owner's
  // CacheBytesFloor holds.
  std::int32_t MaxBuffersFor(std::int32_t sizeSetting, std::int32_t countSetting, std::int32_t unitSize) const;
  // Ends the file at Offset: flushed to disk when the session forces
  // flushes, and noted as a write of the table.
  void TruncateAt(std::int64_t offset);
  // Puts cached unit Number, given back earlier, at the head of the kind's
  // free chain, in the cache. A kind without a free chain raises its
  // corruption error.
  virtual void LinkFreeUnit(std::uint32_t number);
  // Takes the unit of the file's last number out of the cache when the
  // change appended it and nothing wrote it or holds it since: no write,
  // header or journal entry knows it, so the kind may count one unit fewer
  // at once and hand the number out again. False, with nothing changed,
  // for any other unit.
  bool TakeBackLastAppended(TBuffer& unit);

 private:
  void MoveToHead(TBuffer* buffer);
  void Unlink(TBuffer* buffer);
  // Pins a buffer (UseCount + 1), noting it in Pinned at its first pin.
  void Pin(TBuffer& buffer);
  // The least recently used buffer that is neither dirty nor pinned, or
  // null.
  TBuffer* FindVictim();
  // Called wherever a buffer may have become clean and unpinned: the next
  // FindVictim walks the list again.
  void NoteMaybeVictim(TBuffer& buffer);
  // A buffer for unit Number: new while the cache has room, else the least
  // recently used clean unpinned one, else new with the limit grown. It is
  // at the head of the most-recently-used list but not yet in Buffers,
  // unless it was reused (then it was taken out of Buffers).
  std::unique_ptr<TBuffer> AllocateBuffer(std::int32_t kind, std::uint32_t number);
  void InsertBuffer(std::unique_ptr<TBuffer> buffer);
  // DropBuffers; the freed buffers are kept as spares only when asked (a
  // file closing or destroyed keeps none).
  void DropAll(bool keepSpares);
  // A spare buffer for a new unit, or null.
  std::unique_ptr<TBuffer> TakeSpare();
  // Keeps buffers a drop freed (unpinned, out of every list) as spares.
  void KeepSpares(TUnitTable::TItems& freed);
  TBuffer* LoadBuffers(std::int32_t kind, std::uint32_t number, std::uint32_t count, std::int32_t direction);
  // Through the table, which keeps the order of its files.
  bool WriteForRoom();
  // WriteDirtyBuffers over the units in Only (all when null); the numbers
  // written leave Only. A unit waiting to be freed is written only when it
  // was appended: nothing on disk can point at it then.
  bool WriteUnits(bool forRoom, TUnitNumbers* only);
  bool HasDirtyUnits(const TUnitNumbers* only) const;
  // Calls Visit for each cached buffer of a number in Only (every cached
  // buffer when null), walking whichever of the two is smaller.
  template <typename TVisit>
  void ForEachCached(const TUnitNumbers* only, TVisit&& visit) const;

  bool Renewing = false;
  std::unique_ptr<std::uint8_t[]> ReadBuffer;
  std::int64_t ReadSize = 0;
  std::int64_t ReadOffset = 0;
  // Holds one run of a write: never longer than kMaxWriteRun, and freed
  // when the write ends.
  std::unique_ptr<std::uint8_t[]> WriteBuffer;
  TBuffer* MRUHead = nullptr;
  TBuffer* MRUTail = nullptr;
  // By number, in no order.
  TUnitTable Buffers;
  // Pinned buffers DropBuffers took out of the cache; each is freed when
  // its last pin goes. Empty but for the moment between a drop and the
  // restart of the cursor that held them.
  std::vector<std::unique_ptr<TBuffer>> Dropped;
  // The cached buffers that are pinned, in no order: a few at a time, so
  // that a write to make room finds the pinned new units without walking
  // the whole cache.
  std::vector<TBuffer*> Pinned;
  // Buffers DropBuffers freed, of units SpareSize bytes long, which the next
  // units the cache takes in reuse: a table emptied and filled again (a
  // result table) allocates no buffers for the units a small result caches.
  // No more than kMaxSpareBytes of them are kept: a table the session keeps
  // for its next result would otherwise hold a large result's memory.
  std::vector<std::unique_ptr<TBuffer>> Spares;
  std::int32_t SpareSize = 0;
  std::int32_t Limit = 0;
  // Units appended, or taken from the free chain, and not yet written.
  TUnitNumbers Appended;
  TUnitNumbers TakenFromChain;
  // Units given back, in order, until the flush links them.
  std::vector<std::uint32_t> PendingFrees;
  std::unordered_set<std::uint32_t> PendingFreeSet;
  bool Unsynced = false;
  std::uint64_t WriteGeneration = 0;
  // The length TruncateAt cut the file back to, made by the next flush; -1
  // for none.
  std::int64_t PendingCut = -1;
  // The last FindVictim walked the whole list and found every buffer dirty
  // or pinned, and none has become clean and unpinned since: a transaction
  // that keeps every change cached does not walk its whole cache again on
  // each new unit. Only the cache clears Dirty on an unpinned buffer and
  // unpins, so the places that call NoteMaybeVictim are all there are.
  bool NoVictimLeft = false;
  // Where the next victim search starts (the tail when null): every buffer
  // between it and the tail was dirty or pinned when a search went past it,
  // and none of them has become clean and unpinned since. A cache that
  // keeps many changed units at its least recently used end (a table
  // filled by appends whose units wait for the next flush) is then not
  // walked again for every unit it reads.
  TBuffer* VictimScanStart = nullptr;
};

}  // namespace tarn
