// A table for the record cursor's tests, made with the storage layer
// directly: Name String(20) at 25, Code Integer at 47, the RecordID primary
// index and the secondary indexes ByCode (Code) and ByName (Name), both not
// unique. Records are added and deleted here the way the record writer
// will: slot, RecordID, keys of every index, under the table write lock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/KeyEncoders.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeUpdate.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/IndexKey.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/FieldKey.h"
#include "engine/storage/RecordImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::testing {

constexpr std::size_t kName = 25;  // String(20): null flag, 21 bytes
constexpr std::size_t kCode = 47;  // Integer: null flag, 4 bytes

// A record image of the table of the given size with Name and Code set.
inline std::vector<std::uint8_t> CursorRecordImage(std::size_t size, const std::string& name, std::int32_t code) {
  std::vector<std::uint8_t> image(size, 0);
  image[kName] = 1;
  std::memcpy(image.data() + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
  image[kCode] = 1;
  WriteI32LE(image.data() + kCode + 1, code);
  return image;
}

inline std::int32_t CursorRecordCode(const std::vector<std::uint8_t>& record) {
  return ReadI32LE(record.data() + kCode + 1);
}

inline TTableDefinition CursorTable() {
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 20, kName), MakeField(2, "Code", dt::Integer, 0, kCode)};
  TIndexDescriptor byCode;
  byCode.Name = "ByCode";
  byCode.KeyFieldCount = 1;
  byCode.KeyFields[0] = 2;
  byCode.KeyLength = 1 + 4 + 4;
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFieldCount = 1;
  byName.KeyFields[0] = 1;
  byName.KeyLength = 1 + 21 + 4;
  definition.Indexes = {MakeRecordIDPrimaryIndex(), byCode, byName};
  definition.IndexPageSize = 1024;
  return definition;
}

// Keys of every index of a record image of the test table.
inline std::vector<std::vector<std::uint8_t>> RecordKeys(TDataTable& table, const std::uint8_t* record) {
  std::vector<std::vector<std::uint8_t>> keys;
  const std::int32_t id = ReadI32LE(record + RecordIDOffset);
  std::vector<std::uint8_t> primary(5, 1);
  EncodeIntegerKey(id, primary.data() + 1);
  keys.push_back(primary);
  std::vector<std::uint8_t> code(9, 0);
  code[0] = record[kCode];
  if (code[0] != 0) BuildFieldKey(*table.GetFieldDef(2), record + kCode + 1, code.data(), 0, false);
  EncodeIntegerKey(id, code.data() + 5);
  keys.push_back(code);
  std::vector<std::uint8_t> name(26, 0);
  name[0] = record[kName];
  if (name[0] != 0) BuildFieldKey(*table.GetFieldDef(1), record + kName + 1, name.data(), 0, false);
  EncodeIntegerKey(id, name.data() + 22);
  keys.push_back(name);
  return keys;
}

// Adds and deletes records of the test table, flushing each change unless
// told not to.
class TCursorTableWriter {
 public:
  explicit TCursorTableWriter(TDataTable& table, bool flush = true) : FTable(table), FFlush(flush) {}

  // The new record's number.
  std::int32_t Append(const std::string& name, std::int32_t code) {
    FTable.AcquireWriteLock();
    TRecord* record = nullptr;
    EXPECT_TRUE(FTable.AllocRecordSlot(nullptr, record));
    const auto number = static_cast<std::int32_t>(record->Number);
    std::uint8_t* bytes = record->Bytes();
    std::memset(bytes, 0, record->Size);
    record->SetRecordNumber(number);
    record->SetRecordID(FTable.NextRecordID());
    if (!name.empty()) {
      bytes[kName] = 1;
      std::memcpy(bytes + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
    }
    bytes[kCode] = 1;
    WriteI32LE(bytes + kCode + 1, code);
    record->Dirty = true;
    const auto keys = RecordKeys(FTable, bytes);
    for (std::uint8_t index = 0; index < keys.size(); ++index) {
      ForIndex(index, [&](TBTreeUpdate& update) { update.InsertKey(keys[index].data(), number); });
    }
    FTable.IncRecordCount();
    FTable.ReleaseRecordBuffer(record);
    Flush();
    return number;
  }

  // Another version of a record: its RecordHash gets a new first byte.
  void Rehash(std::int32_t number, std::uint8_t hash) {
    FTable.AcquireWriteLock();
    TRecord* record = nullptr;
    EXPECT_TRUE(FTable.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(number), false, 0, record));
    record->Bytes()[RecordHashOffset] = hash;
    record->Dirty = true;
    FTable.ReleaseRecordBuffer(record);
    Flush();
  }

  void Delete(std::int32_t number) {
    FTable.AcquireWriteLock();
    TRecord* record = nullptr;
    EXPECT_TRUE(FTable.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(number), false, 0, record));
    const auto keys = RecordKeys(FTable, record->Bytes());
    for (std::uint8_t index = 0; index < keys.size(); ++index) {
      ForIndex(index, [&](TBTreeUpdate& update) { update.DeleteKey(keys[index].data()); });
    }
    FTable.FreeRecordSlot(*record);
    FTable.DecRecordCount();
    FTable.ReleaseRecordBuffer(record);
    Flush();
  }

 private:
  template <typename TAction>
  void ForIndex(std::uint8_t index, TAction&& action) {
    const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return FTable.GetFieldDef(n); };
    const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(index, FTable.GetIndexDef(index), field, 0);
    TIndexFilePageStore store(FTable.Standard().Index, index, nullptr);
    TBTreeUpdate update(store, keys);
    action(update);
  }
  void Flush() {
    if (FFlush) FTable.FlushBuffers(false, false, false, false, false);
    FTable.ReleaseWriteLock();
  }

  TDataTable& FTable;
  bool FFlush;
};

// An engine, a session and the folder the test table lives in.
struct TCursorShop {
  // SmallCaches: one record buffer, so that nearly every read misses.
  // QuickRetries: a held table lock is given up on at once.
  explicit TCursorShop(const std::string& path, bool smallCaches = false, bool quickRetries = false) {
    if (smallCaches) {
      engine.SetMaxTableDataBufferSize(1);
      engine.SetMaxTableDataBufferCount(1);
    }
    if (quickRetries) {
      engine.SetTableReadLockRetryCount(3);
      engine.SetTableReadLockWaitTime(1);
      engine.SetTableWriteLockRetryCount(3);
      engine.SetTableWriteLockWaitTime(1);
    }
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  // Creates the table and opens it shared, as cursors of other processes
  // and of this one open it.
  TDataTable& Create() {
    TDataTable& created = folder->CreateTable("t", MakeTableWriter(CursorTable()), false);
    folder->CloseTable(created, false, false, false, false);
    return OpenTable();
  }
  TDataTable& OpenTable() { return folder->OpenTable("t", "", true, false, false, false, false, false); }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

}  // namespace tarn::testing
