// TDataCursor: the free chains and the owners of BLOB blocks in a verify or
// repair run. A chain that leaves the file, loops or lists a unit in use
// would make the next append fail or overwrite a value; a unit nothing uses
// and no chain lists (left by a crash) is space lost for good; a block that
// two values hold makes a change of one overwrite the other. Verify reports
// each; repair relinks the chains from the free units and keeps a block
// shared by two values for one of them, decided before any chain is mended.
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
  bool complete = true;
  for (const std::int32_t slot : run.DeletedSlots) {
    if (chain.count(slot) == 0) {
      run.Finding(*this, "Deleted physical record # " + std::to_string(slot) + " is not in the chain of free records");
      complete = false;
    }
  }
  run.FreeChainSound = complete;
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

void TDataCursor::DecideBlobBlockOwners(TRepairRun& run) {
  std::vector<TBlobClaim> claims;
  claims.reserve(run.Values.size());
  for (const auto& [owner, value] : run.Values) {
    claims.push_back({.Owner = owner,
                      .DigestHeld = run.ChecksumHeld[static_cast<std::size_t>(owner.Record)],
                      .Chain = &value.Chain});
  }
  run.LostValues = DecideBlobOwners(std::move(claims));
  for (const TLostBlobValue& lost : run.LostValues) {
    const TBlobValueSurvey& value = run.Values.at(lost.Owner);
    TSlotRepair& repair = run.Slots[lost.Owner.Record];
    repair.RecordID = value.RecordID;
    repair.EmptyFields.insert(value.Field);
    // The emptied value's words leave the full-text index with the rebuild.
    run.IndexesValid = false;
  }
  for (const TLostBlobValue& lost : run.LostValues) run.Values.erase(lost.Owner);
  for (const auto& [owner, value] : run.Values) {
    run.OwnedBlocks.insert(value.Chain.Blocks.begin(), value.Chain.Blocks.end());
  }
}

void TDataCursor::CheckFreeBlobBlocks(TRepairRun& run) {
  TBlobFileStore store(Table().Standard().Blob, this);
  const std::int32_t count = run.WalkableBlocks;
  // The free chain lists free blocks only, each once, inside the file.
  std::set<std::int32_t> chain;
  bool damaged = false;
  TBlockData block(store.GetBlockSize());
  for (std::int32_t n = Table().GetBlobHeader().FreeBlockHead; n != 0 && n != store.GetBlockCount() + 1;) {
    if (n < 1 || n > count || !chain.insert(n).second || run.OwnedBlocks.count(n) != 0) {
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
  run.RelinkFreeBlocks = damaged || !run.LostValues.empty();
  if (damaged) {
    run.Finding(*this, "Invalid free BLOB block pointer in header");
    return;
  }
  for (std::int32_t n = 1; n <= count; ++n) {
    if (run.OwnedBlocks.count(n) != 0 || chain.count(n) != 0) continue;
    run.Finding(*this, "Unused BLOB block # " + std::to_string(n) + " is not in the chain of free blocks");
    run.RelinkFreeBlocks = true;
  }
}

}  // namespace tarn
