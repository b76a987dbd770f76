// A table file with its cache of fixed-size units (records, index pages,
// BLOB blocks). The three table file kinds derive from TBufferedFile and
// supply what is particular to their units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/Buffer.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/EngineFile.h"

namespace tarn {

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
  // Names for error messages: the name the table is shown by (its display
  // name when it has one) and its database's.
  virtual std::string TableName() const = 0;
  virtual std::string DatabaseName() const = 0;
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
  bool WriteDirtyBuffers(bool forRoom);
  void DropBuffers();
  void TrimBuffers();
  std::int64_t GetEndOffset();
  std::int64_t GetUnitOffset(std::uint32_t number);

  std::size_t CachedCount() const { return Buffers.size(); }
  std::int32_t CacheLimit() const { return Limit; }
  // The cached unit of a number, or null; touches nothing.
  TBuffer* CachedBuffer(std::uint32_t number) const;
  // From the most recently used to the least.
  std::vector<std::uint32_t> MRUOrder() const;

  TTableFileOwner* Table;
  std::int32_t ReadAheadSize = 1;

 protected:
  void SetCacheLimit(std::int32_t limit) { Limit = limit; }

 private:
  std::size_t SearchBuffers(std::uint32_t number, bool& found) const;
  void MoveToHead(TBuffer* buffer);
  void Unlink(TBuffer* buffer);
  TBuffer* FindVictim();
  // A buffer for unit Number: new while the cache has room, else the least
  // recently used clean unpinned one, else new with the limit grown. It is
  // at the head of the most-recently-used list but not yet in Buffers,
  // unless it was reused (then it was taken out of Buffers).
  std::unique_ptr<TBuffer> AllocateBuffer(std::int32_t kind, std::uint32_t number);
  void InsertBuffer(std::unique_ptr<TBuffer> buffer);
  TBuffer* LoadBuffers(std::int32_t kind, std::uint32_t number, std::uint32_t count, std::int32_t direction);

  std::vector<std::uint8_t> ReadBuffer;
  std::int64_t ReadSize = 0;
  std::int64_t ReadOffset = 0;
  std::vector<std::uint8_t> WriteBuffer;
  TBuffer* MRUHead = nullptr;
  TBuffer* MRUTail = nullptr;
  std::vector<std::unique_ptr<TBuffer>> Buffers;  // sorted by Number
  std::int32_t Limit = 0;
};

}  // namespace tarn
