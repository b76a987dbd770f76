// TDataCursor: the built-in indexes a table falls back on. A table whose
// index file had to be made anew at open (it was missing, or plainly no
// index file of this engine) has only the RecordID primary index, empty,
// and the default text-index descriptor; Open builds the primary index
// from the records before anything reads through it.
#include <algorithm>

#include "engine/cursor/BTreeUpdate.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

void TDataCursor::ResetDefaultIndexes() {
  // The build reads outside a read bracket: a cache miss may take the read
  // lock for the cursor, which goes back with the write lock.
  const auto release = [this] {
    if (FReadDepth == 0) ReleaseReadLock();
    ReleaseWriteLock();
  };
  AcquireWriteLock();
  try {
    Table().SetIndexDef(PrimaryIndexNumber, MakeRecordIDPrimaryIndex());
    BuildDefaultPrimaryIndex();
    Table().SetIndexDef(TextIndexNumber, MakeTextIndexDescriptor());
    FlushBuffers({.Force = true, .DataHeaderChanged = true, .IndexHeaderChanged = true});
  } catch (...) {
    try {
      release();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  release();
}

void TDataCursor::BuildDefaultPrimaryIndex() {
  Table().SetRecordCount(0);
  TRecordIndexes indexes(Table(), this, FLocale, ErrorArgs());
  const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); };
  const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(PrimaryIndexNumber, Table().GetIndexDef(PrimaryIndexNumber),
                                                             field, FLocale, ErrorArgs());
  TIndexFilePageStore store(Table().Standard().Index, PrimaryIndexNumber, this);
  TBTreeUpdate update(store, keys);
  std::vector<std::uint8_t> record;
  TKeyBuffer key{};
  const std::uint32_t count = Table().GetPhysicalRecordCount();
  for (std::uint32_t number = 1; number <= count; ++number) {
    if (!ReadPhysicalRecord(number, record)) continue;
    Table().IncRecordCount();
    indexes.BuildKey(PrimaryIndexNumber, record, key.data());
    update.InsertKey(key.data(), static_cast<std::int32_t>(number));
  }
  if (FIndexNumber != NaturalOrderIndex && FSearch != nullptr) SwitchIndex(NaturalOrderIndex);
}

}  // namespace tarn
