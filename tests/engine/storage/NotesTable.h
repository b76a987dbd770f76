// A small table for the tests of the flush order: a record holds its
// generation in Code and, in the memo Notes, a value whose bytes follow
// from its record and generation; a writer that changes records the way the
// record cursor does, through what the storage layer offers it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "tests/engine/storage/CutFiles.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::testing {

constexpr std::size_t kCode = 37;   // Integer: null flag, then the value
constexpr std::size_t kNotes = 42;  // memo BLOB: null flag, first block, version

// Name String(10) at 25, Code Integer at 37, Notes memo at 42; 128-byte
// blocks (110 usable) so that values span several.
inline TTableDefinition Notes() {
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 10, 25), MakeField(2, "Code", dt::Integer, 0, 37),
                       MakeField(3, "Notes", dt::Blob, 0, 42, st::Memo)};
  definition.IndexPageSize = 1024;
  definition.BlobBlockSize = 128;
  return definition;
}

// The length of generation Generation of record Id's value.
inline std::size_t ValueSize(std::int32_t id, std::int32_t generation) {
  static const std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> sizes = {
      {{1, 1}, 200}, {{2, 1}, 500}, {{3, 1}, 400}, {{4, 1}, 300}, {{5, 1}, 350}, {{6, 1}, 250},
      {{3, 2}, 90},  {{1, 2}, 700}, {{4, 2}, 0},   {{7, 1}, 450}, {{6, 2}, 250}, {{3, 3}, 300}, {{3, 4}, 200}};
  auto it = sizes.find({id, generation});
  return it != sizes.end() ? it->second : static_cast<std::size_t>((id * 31 + generation * 17) % 8) * 100;
}

// The value of generation Generation of record Id.
inline std::vector<std::uint8_t> Value(std::int32_t id, std::int32_t generation) {
  std::vector<std::uint8_t> value(ValueSize(id, generation));
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(id * 31 + generation * 7 + i);
  return value;
}

// Appends, rewrites and deletes records, their values with them.
class TNotesWriter {
 public:
  explicit TNotesWriter(TDataTable& table) : Table(table) {}

  std::int32_t Append(std::int32_t generation) {
    TRecord* record = nullptr;
    EXPECT_TRUE(Table.AllocRecordSlot(nullptr, record));
    const std::int32_t number = static_cast<std::int32_t>(record->Number);
    std::fill(record->Bytes(), record->Bytes() + record->Size, 0);
    record->SetRecordNumber(number);
    const std::int32_t id = Table.NextRecordID();
    record->SetRecordID(id);
    Put(*record, id, generation, 0);
    Table.IncRecordCount();
    Table.ReleaseRecordBuffer(record);
    return id;
  }

  void Rewrite(std::int32_t id, std::int32_t generation) {
    TRecord* record = Find(id);
    Put(*record, id, generation, ReadI32LE(record->Bytes() + kNotes + 1));
    Table.ReleaseRecordBuffer(record);
  }

  // The generation of every live record, by id.
  std::map<std::int32_t, std::int32_t> Generations() {
    std::map<std::int32_t, std::int32_t> generations;
    for (std::uint32_t n = 1; n <= Table.GetPhysicalRecordCount(); ++n) {
      TRecord* record = nullptr;
      EXPECT_TRUE(Table.GetRecordBuffer(nullptr, n, false, 0, record));
      if (record->GetRecordState() != RecordStateDeleted) {
        generations[record->GetRecordID()] = ReadI32LE(record->Bytes() + kCode + 1);
      }
      Table.ReleaseRecordBuffer(record);
    }
    return generations;
  }

  void Delete(std::int32_t id) {
    TRecord* record = Find(id);
    Table.FreeBlobChain(nullptr, ReadI32LE(record->Bytes() + kNotes + 1));
    Table.FreeRecordSlot(*record);
    Table.DecRecordCount();
    Table.ReleaseRecordBuffer(record);
  }

 private:
  TRecord* Find(std::int32_t id) {
    for (std::uint32_t n = 1; n <= Table.GetPhysicalRecordCount(); ++n) {
      TRecord* record = nullptr;
      EXPECT_TRUE(Table.GetRecordBuffer(nullptr, n, false, 0, record));
      if (record->GetRecordState() != RecordStateDeleted && record->GetRecordID() == id) return record;
      Table.ReleaseRecordBuffer(record);
    }
    ADD_FAILURE() << "no record " << id;
    throw std::logic_error("missing record");
  }

  void Put(TRecord& record, std::int32_t id, std::int32_t generation, std::int32_t oldFirst) {
    const std::int32_t version = Table.NextBlobVersion();
    const std::int32_t first = Table.WriteBlobValue(nullptr, oldFirst, version, Value(id, generation));
    std::uint8_t* bytes = record.Bytes();
    bytes[kCode] = 1;
    WriteI32LE(bytes + kCode + 1, generation);
    bytes[kNotes] = first != 0 ? 1 : 0;
    WriteI32LE(bytes + kNotes + 1, first);
    WriteI32LE(bytes + kNotes + 5, version);
    record.Dirty = true;
  }

  TDataTable& Table;
};

struct TNotesShop {
  // SmallCaches: the fewest buffers the engine allows (16 records, 32 blocks).
  explicit TNotesShop(const std::string& path, TFileCut* cut = nullptr, bool smallCaches = false) {
    if (cut != nullptr) cut->Install(engine);
    if (smallCaches) {
      engine.SetMaxTableDataBufferSize(1);
      engine.SetMaxTableDataBufferCount(1);
      engine.SetMaxTableBlobBufferSize(1);
      engine.SetMaxTableBlobBufferCount(1);
    }
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    session->SetForceBufferFlush(true);
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  TDataTable& Open(bool verify = true) {
    return folder->OpenTable("notes", "", verify, false, false, false, false, false);
  }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

}  // namespace tarn::testing
