// TDataCursor: the free chains and the owners of BLOB blocks in a verify or
// repair run. A chain that leaves the file, loops or lists a unit in use
// would make the next append fail or overwrite a value; a unit nothing uses
// and no chain lists (left by a crash) is space lost for good; a block that
// two values hold makes a change of one overwrite the other. Verify reports
// each; repair relinks the chains from the free units and keeps a block
// shared by two values for one of them.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/RecordPin.h"
#include "engine/cursor/RepairRun.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/BlobFile.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/IndexPage.h"
#include "engine/storage/RecordImage.h"

namespace tarn {


void TDataCursor::CheckDeletedRecordChain(TRepairRun& run) {
  const auto count = static_cast<std::int32_t>(WalkableRecordCount());
  // A head outside the file was reported by the header step.
  if (run.FreeRecordHeadAtStart < 0 || run.FreeRecordHeadAtStart > count) return;
  std::set<std::int32_t> chain;
  bool damaged = false;
  std::vector<std::uint8_t> record;
  for (std::int32_t n = run.FreeRecordHeadAtStart; n != 0;) {
    // Only deleted slots, each once, inside the file.
    if (n < 1 || n > count || !chain.insert(n).second || run.DeletedSlots.count(n) == 0) {
      damaged = true;
      break;
    }
    ReadRunRecord(run, static_cast<std::uint32_t>(n), record);
    n = ReadI32LE(record.data() + RecordLinkOffset);
  }
  if (damaged) {
    // The slots the chain would have listed are relinked all the same.
    run.Finding(*this, "Invalid next free record pointer");
    return;
  }
  for (const std::int32_t slot : run.DeletedSlots) {
    if (chain.count(slot) == 0) {
      run.Finding(*this, "Deleted physical record # " + std::to_string(slot) + " is not in the chain of free records");
    }
  }
}

void TDataCursor::CheckFreeIndexPageChain(TRepairRun& run) {
  // Indexes found invalid already are rebuilt on an emptied file, which
  // starts the chain afresh; their pages may lie past the file's end.
  if (!run.IndexesValid) return;
  const auto count = static_cast<std::int32_t>(Table().GetIndexPageCount());
  std::set<std::int32_t> chain;
  for (std::int32_t n = Table().GetIndexHeader().FreePageHead; n != 0;) {
    bool sound = n >= 1 && n <= count && chain.insert(n).second;
    std::int32_t next = 0;
    if (sound) {
      try {
        TPage* page = nullptr;
        while (!Table().GetIndexPage(this, PrimaryIndexNumber, static_cast<std::uint32_t>(n), page)) {
        }
        if (page == nullptr) Raise(err::IndexBuffersCorrupt);
        // A free page holds no keys.
        sound = page->Contents().GetKeyCount() == 0;
        next = page->Contents().GetNextPage();
        Table().ReleaseIndexPage(page);
      } catch (const ETarnEngineError& error) {
        // A page whose header the cache cannot take is no free page.
        if (error.ErrorCode != err::IndexBuffersCorrupt) throw;
        sound = false;
      }
    }
    if (!sound) {
      // Emptying the index file for the rebuild starts the chain afresh.
      run.Finding(*this, "Invalid free index page pointer");
      run.IndexesValid = false;
      return;
    }
    n = next;
  }
  run.FreePages = std::move(chain);
}

void TDataCursor::CheckIndexPageOwners(TRepairRun& run, const std::map<std::int32_t, int>& treePages) {
  const auto count = static_cast<std::int32_t>(Table().GetIndexPageCount());
  std::map<std::int32_t, int> owners = treePages;
  for (const std::int32_t page : run.FreePages) ++owners[page];
  // The parameter pages of each index, chained by their next links.
  for (std::uint8_t n = 0; n < IndexSlotCount; ++n) {
    std::set<std::int32_t> chain;
    for (std::int32_t page = Table().GetIndexParamsPage(n); page != 0;) {
      if (page < 1 || page > count || !chain.insert(page).second) {
        // A parameter chain that leaves the file or loops: the rebuild
        // writes the parameters afresh.
        run.IndexesValid = false;
        return;
      }
      ++owners[page];
      TPage* pinned = nullptr;
      while (!Table().GetIndexPage(this, PrimaryIndexNumber, static_cast<std::uint32_t>(page), pinned)) {
      }
      if (pinned == nullptr) Raise(err::IndexBuffersCorrupt);
      page = pinned->Contents().GetNextPage();
      Table().ReleaseIndexPage(pinned);
    }
  }
  for (std::int32_t page = 1; page <= count; ++page) {
    const auto held = owners.find(page);
    const int times = held == owners.end() ? 0 : held->second;
    if (times == 0) {
      run.Finding(*this, "Unused index page # " + std::to_string(page) + " is not in the chain of free pages");
    } else if (times > 1) {
      run.Finding(*this, "Index page # " + std::to_string(page) + " is held by more than one index or chain");
    }
    // The rebuild empties the index file and writes fresh trees: no page
    // is left out or shared.
    if (times != 1) run.IndexesValid = false;
  }
}

void TDataCursor::CheckBlobBlockOwners(TRepairRun& run) {
  if (!Table().HasBlobFields()) return;
  TBlobFileStore store(Table().Standard().Blob, this);
  const std::int32_t count = run.WalkableBlocks;

  // A block two values hold stays with one: the value of the record whose
  // digest held, else of the lower record number. The others are emptied.
  std::map<std::int32_t, std::vector<TBlobValueOwner>> holders;
  for (const auto& [owner, blocks] : run.ValueBlocks) {
    for (const std::int32_t block : blocks) holders[block].push_back(owner);
  }
  std::set<TBlobValueOwner> losers;
  for (const auto& [block, owners] : holders) {
    if (owners.size() < 2) continue;
    const auto keeper = std::min_element(owners.begin(), owners.end(), [&](const auto& a, const auto& b) {
      const bool heldA = run.ChecksumHeld[static_cast<std::size_t>(a.Record)];
      const bool heldB = run.ChecksumHeld[static_cast<std::size_t>(b.Record)];
      if (heldA != heldB) return heldA;
      return a < b;
    });
    for (const TBlobValueOwner& owner : owners) {
      if (owner != *keeper && losers.insert(owner).second) EmptySharedBlobValue(run, owner, block);
    }
  }
  std::set<std::int32_t> owned;
  for (const auto& [owner, blocks] : run.ValueBlocks) {
    if (losers.count(owner) == 0) owned.insert(blocks.begin(), blocks.end());
  }

  // The free chain lists free blocks only, each once, inside the file.
  std::set<std::int32_t> chain;
  bool damaged = false;
  TBlockData block(store.GetBlockSize());
  for (std::int32_t n = Table().GetBlobHeader().FreeBlockHead; n != 0 && n != store.GetBlockCount() + 1;) {
    if (n < 1 || n > count || !chain.insert(n).second || owned.count(n) != 0) {
      damaged = true;
      break;
    }
    try {
      store.ReadBlock(n, block);
    } catch (const ETarnEngineError& error) {
      // A block whose header the cache cannot take is no free block.
      if (error.ErrorCode != err::BlobBuffersCorrupt) throw;
      damaged = true;
      break;
    }
    n = block.GetNextBlock();
  }
  bool relink = damaged || !losers.empty();
  if (damaged) {
    run.Finding(*this, "Invalid free BLOB block pointer in header");
  } else {
    for (std::int32_t n = 1; n <= count; ++n) {
      if (owned.count(n) != 0 || chain.count(n) != 0) continue;
      run.Finding(*this, "Unused BLOB block # " + std::to_string(n) + " is not in the chain of free blocks");
      relink = true;
    }
  }
  if (run.VerifyOnly || !relink) return;
  // The chain runs from the lowest free block up.
  store.SetFreeBlockNumber(0);
  for (std::int32_t n = count; n >= 1; --n) {
    if (owned.count(n) == 0) FreeBlock(store, n);
  }
}

void TDataCursor::EmptySharedBlobValue(TRepairRun& run, const TBlobValueOwner& owner, std::int32_t block) {
  TRecordPin pin(Table());
  while (!Table().GetRecordBuffer(this, static_cast<std::uint32_t>(owner.Record), false, 0, pin.Record)) {
  }
  if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
  run.Finding(*this, "BLOB block # " + std::to_string(block) + " of physical record # " +
                         std::to_string(owner.Record) + " (logical record ID of " +
                         std::to_string(pin.Record->GetRecordID()) + ") is also held by another value");
  if (run.VerifyOnly) return;
  const TFieldDescriptor* field = Table().GetFieldDefByNumber(owner.Field);
  if (field == nullptr) Raise(err::DataBuffersCorrupt);
  ClearBlobReference(*field, std::span<std::uint8_t>(pin.Record->Bytes(), pin.Record->Size));
  pin.Record->Dirty = true;
  // The emptied value's words leave the full-text index with the rebuild.
  run.IndexesValid = false;
}

}  // namespace tarn
