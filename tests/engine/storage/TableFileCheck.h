// Walks a table's data and BLOB files as they lie on disk, through an
// engine of its own, and reports every fault a crash must never leave: a
// block owned by two records, or by a record and the free chain; a record
// pointing past the end of the BLOB file or at a block stamped for another
// value; a free chain that leaves its file, loops, or lists a live slot.
// Leaked units (neither free nor owned) are no fault: verify reports them,
// units written past the count in the header among them, and repair fixes
// them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"

namespace tarn::testing {

// One live record as the check found it.
struct TCheckedRecord {
  std::int32_t Slot = 0;
  std::vector<std::uint8_t> Image;
  // The stored bytes of each BLOB field, in field order; empty when the
  // field has no value or its chain is faulty.
  std::vector<std::vector<std::uint8_t>> Blobs;
};

struct TTableFileCheck {
  std::vector<std::string> Faults;
  std::map<std::int32_t, TCheckedRecord> Records;  // by RecordID
  std::size_t FreeSlots = 0;
  std::size_t FreeBlocks = 0;
  // The verify of the headers at open, 0 when it passed.
  int VerifyError = 0;

  std::string Report() const {
    std::string text;
    for (const std::string& fault : Faults) text += fault + "\n";
    return text;
  }
};

namespace detail {

inline void CheckFreeSlots(TDataTable& Table, TTableFileCheck& Check) {
  const std::int32_t count = static_cast<std::int32_t>(Table.GetPhysicalRecordCount());
  std::set<std::int32_t> visited;
  for (std::int32_t n = static_cast<std::int32_t>(Table.GetDataHeader().FreeRecordHead); n != 0;) {
    if (n < 1 || n > count) {
      Check.Faults.push_back("the free-slot chain leaves the file at " + std::to_string(n));
      return;
    }
    if (!visited.insert(n).second) {
      Check.Faults.push_back("the free-slot chain loops at slot " + std::to_string(n));
      return;
    }
    TRecord* record = nullptr;
    Table.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(n), false, 0, record);
    const bool deleted = record->GetRecordState() == RecordStateDeleted;
    const std::int32_t next = record->GetNextFreeRecord();
    Table.ReleaseRecordBuffer(record);
    if (!deleted) {
      Check.Faults.push_back("the free-slot chain lists live slot " + std::to_string(n));
      return;
    }
    n = next;
  }
  Check.FreeSlots = visited.size();
}

// Walks one value's chain, claiming its blocks for Slot.
inline void ClaimChain(TBlobFileStore& Store, std::int32_t Slot, std::int32_t First, std::int32_t Version,
                       std::map<std::int32_t, std::int32_t>& Owners, TTableFileCheck& Check) {
  const std::int32_t count = Store.GetBlockCount();
  TBlockData block(Store.GetBlockSize());
  std::int64_t total = -1;
  std::int64_t seen = 0;
  for (std::int32_t n = First; n != 0;) {
    const std::string where = "record in slot " + std::to_string(Slot) + " ";
    if (n < 1 || n > count) {
      Check.Faults.push_back(where + "points past the BLOB file at block " + std::to_string(n));
      return;
    }
    const auto [owner, fresh] = Owners.emplace(n, Slot);
    if (!fresh) {
      Check.Faults.push_back("block " + std::to_string(n) + " is shared by the records in slots " +
                             std::to_string(owner->second) + " and " + std::to_string(Slot));
      return;
    }
    Store.ReadBlock(n, block);
    if (block.GetBlobVersion() != Version) {
      Check.Faults.push_back(where + "points at block " + std::to_string(n) + " holding another value");
      return;
    }
    if (total < 0) total = block.GetBlobSize();
    seen += block.GetDataSize();
    if (seen >= total) return;
    n = block.GetNextBlock();
  }
  Check.Faults.push_back("the chain of the record in slot " + std::to_string(Slot) + " ends early");
}

inline void CheckFreeBlocks(TBlobFileStore& Store, std::int32_t Head,
                            const std::map<std::int32_t, std::int32_t>& Owners, TTableFileCheck& Check) {
  const std::int32_t count = Store.GetBlockCount();
  std::set<std::int32_t> visited;
  TBlockData block(Store.GetBlockSize());
  // The block the next append makes ends the chain as 0 does: the engine
  // takes nothing from such a chain, it appends. A power cut that keeps a
  // header but not the block appended and freed after the last sync leaves
  // one.
  for (std::int32_t n = Head; n != 0 && n != count + 1;) {
    if (n < 1 || n > count) {
      Check.Faults.push_back("the free-block chain leaves the file at " + std::to_string(n));
      return;
    }
    if (!visited.insert(n).second) {
      Check.Faults.push_back("the free-block chain loops at block " + std::to_string(n));
      return;
    }
    if (auto owner = Owners.find(n); owner != Owners.end()) {
      Check.Faults.push_back("block " + std::to_string(n) + " is free and owned by the record in slot " +
                             std::to_string(owner->second));
    }
    Store.ReadBlock(n, block);
    n = block.GetNextBlock();
  }
  Check.FreeBlocks = visited.size();
}

}  // namespace detail

namespace detail {

inline void CheckOpenTable(const std::string& Path, const std::string& Name, TTableFileCheck& check);

}  // namespace detail

// Checks table Name in the folder Path. A table that does not open, or
// whose units cannot be read, is a fault too.
inline TTableFileCheck CheckTableFiles(const std::string& Path, const std::string& Name) {
  TTableFileCheck check;
  try {
    detail::CheckOpenTable(Path, Name, check);
  } catch (const ETarnEngineError& error) {
    check.Faults.push_back(error.what());
  }
  return check;
}

inline void detail::CheckOpenTable(const std::string& Path, const std::string& Name, TTableFileCheck& check) {
  TDataEngine engine;
  engine.Start("tarn.lck");
  TDataSession& session = engine.CreateSession();
  TDataDirectory& folder = session.OpenDataDirectory("Check", Path, false, false);
  TDataTable& table = folder.OpenTable(Name, "", false, false, false, false, false, false);
  table.AcquireReadLock();
  try {
    table.VerifyHeaders();
  } catch (const ETarnEngineError& error) {
    check.VerifyError = error.ErrorCode;
  }
  auto& files = static_cast<TStandardTableFiles&>(table.FileSet());
  TBlobFileStore store(files.Blob);

  std::vector<const TFieldDescriptor*> blobFields;
  for (std::int32_t i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDescriptor* field = table.GetFieldDef(i);
    if (field->DataType == dt::Blob) blobFields.push_back(field);
  }
  CheckFreeSlots(table, check);
  std::set<std::int32_t> freeSlots;
  std::map<std::int32_t, std::int32_t> owners;
  const std::uint32_t slots = table.GetPhysicalRecordCount();
  for (std::uint32_t n = 1; n <= slots; ++n) {
    TRecord* record = nullptr;
    table.GetRecordBuffer(nullptr, n, false, 0, record);
    TCheckedRecord live;
    live.Slot = static_cast<std::int32_t>(n);
    live.Image.assign(record->Bytes(), record->Bytes() + record->Size);
    const bool deleted = record->GetRecordState() == RecordStateDeleted;
    table.ReleaseRecordBuffer(record);
    if (deleted) continue;
    for (const TFieldDescriptor* field : blobFields) {
      const std::uint8_t* value = live.Image.data() + field->Offset;
      const std::int32_t first = ReadI32LE(value + 1);
      const std::int32_t version = ReadI32LE(value + 5);
      std::vector<std::uint8_t> stored;
      if (value[0] != 0 && first != 0) {
        const std::size_t faults = check.Faults.size();
        ClaimChain(store, live.Slot, first, version, owners, check);
        if (check.Faults.size() == faults &&
            ReadBlobValue(store, first, version, stored) != TBlobReadResult::Read) {
          check.Faults.push_back("the value of the record in slot " + std::to_string(n) + " changed underneath");
        }
      }
      live.Blobs.push_back(std::move(stored));
    }
    const std::int32_t id = TRecordImage(live.Image.data()).GetRecordID();
    if (!check.Records.emplace(id, std::move(live)).second) {
      check.Faults.push_back("RecordID " + std::to_string(id) + " is stored twice");
    }
  }
  if (table.HasBlobFields()) CheckFreeBlocks(store, table.GetBlobHeader().FreeBlockHead, owners, check);
  table.ReleaseReadLock();
  folder.CloseTable(table, false, false, false, false);
}

}  // namespace tarn::testing
