// TDataCursor: adding indexes to a table that holds records, and deleting
// them again.
//
// A build reads every live record once, in physical order, and puts its key
// into the new index, in a copy of the index file that takes the old one's
// place once it is whole (IndexChangeGuards.h). A record whose key cannot
// go in (taken already in a unique index, or a key that cannot be built) is
// only noted while the walk runs: the records left out are deleted once the
// walk has succeeded, in copies of the data and BLOB files. A build that
// stops therefore never leaves a key that points at a freed slot: the
// copies go and the table's files were never touched.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BTreeUpdate.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FreeIndexPages.h"
#include "engine/cursor/IndexChangeGuards.h"
#include "engine/cursor/RecordPin.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/cursor/TableValidation.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

const std::string PrimaryIndexDisplayName = "Primary";

}  // namespace

void TDataCursor::AddPrimaryIndex(const TIndexDescriptor& definition, bool allowDataLoss) {
  AddIndex(definition, true, allowDataLoss);
}

void TDataCursor::AddSecondaryIndex(const TIndexDescriptor& definition, bool allowDataLoss) {
  AddIndex(definition, false, allowDataLoss);
}

void TDataCursor::AddIndex(TIndexDescriptor definition, bool primary, bool allowDataLoss) {
  CommitPendingTransaction();
  RequireExclusive();
  RequireWritable();
  if (primary) {
    definition.Name.clear();
    definition.Unique = true;
  }
  CompleteIndexKey(definition, FFieldDescs, primary ? PrimaryIndexDisplayName : definition.Name,
                   Table().GetIndexPageSize(), ErrorArgs());

  RunIndexChange(FIndexNumber, [&] {
    TIndexChangeFiles files(Table(), FDirectory.Path);
    std::uint8_t number = PrimaryIndexNumber;
    if (primary) {
      // The RecordID index gives way: its pages go back to the free chain
      // rather than stay in the file with nothing pointing at them.
      if (Table().HasRecordIDPrimaryIndex()) {
        TIndexFilePageStore store(Table().Standard().Index, PrimaryIndexNumber, this);
        FreeIndexPages(store, Table().GetIndexRoot(PrimaryIndexNumber));
      }
      Table().AddPrimaryIndex(definition);
    } else {
      Table().AddSecondaryIndex(definition);
      number = Table().GetSecondaryIndexCount();
    }
    std::vector<std::int32_t> lost;
    BuildIndexKeys(number, allowDataLoss, lost);
    if (!lost.empty()) files.IncludeRecords(Table().HasBlobFields());
    for (const std::int32_t recordNumber : lost) DropLostRecord(recordNumber, number);
    // The new files take the old ones' places only once they are on disk.
    FlushBuffers({.Force = true,
                  .DataHeaderChanged = true,
                  .IndexHeaderChanged = true,
                  .BlobHeaderChanged = !lost.empty() && Table().HasBlobFields()});
    files.Commit();
  });
}

void TDataCursor::RunIndexChange(std::uint8_t afterwards, const std::function<void()>& change) {
  // The trees change under the active index: the cursor stands in natural
  // order until the change is over.
  FRange.Clear();
  SwitchIndex(NaturalOrderIndex);
  try {
    TIndexChangeLock lock(*this);
    change();
  } catch (...) {
    try {
      ReselectIndexAfterChange(afterwards);
    } catch (...) {
      // The change's failure is the one to report.
    }
    throw;
  }
  ReselectIndexAfterChange(afterwards);
}

void TDataCursor::BuildIndexKeys(std::uint8_t number, bool allowDataLoss, std::vector<std::int32_t>& lost) {
  TDataLostAsker asker = NewDataLostAsker(allowDataLoss);
  BuildIndexKeys(number, asker, lost);
}

void TDataCursor::BuildIndexKeys(std::uint8_t number, TDataLostAsker& asker, std::vector<std::int32_t>& lost) {
  const TRecordIndexes indexes(Table(), this, FLocale, ErrorArgs());
  const TIndexDescriptor definition = Table().GetIndexDef(number);
  const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); };
  const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(number, definition, field, FLocale, ErrorArgs());
  TIndexFilePageStore store(Table().Standard().Index, number, this);
  TBTreeSearch search(store, keys);
  TBTreeUpdate update(store, keys);

  const std::uint32_t count = Table().GetPhysicalRecordCount();
  TProgressReporter progress = NewProgressReporter(count);
  std::vector<std::uint8_t> record;
  TKeyBuffer key{};
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (ReadPhysicalRecord(r, record)) {
      const auto recordNumber = static_cast<std::int32_t>(r);
      try {
        indexes.BuildKey(number, record, key.data());
        if (keys.IsUnique()) {
          const TSeekResult existing = search.KeyExists(key.data());
          // The write lock is held: nobody can have changed the tree.
          if (existing.Restart) Raise(err::IndexBuffersCorrupt);
          if (existing.Found) RaiseKeyViolation(definition.Name, ErrorArgs());
        }
        update.InsertKey(key.data(), recordNumber);
      } catch (const ETarnEngineError& error) {
        const bool goOn = error.ErrorCode == err::DuplicateKey
                              ? asker.Ask(TDataLossCause::dlKeyViolation, error.ErrorIndexName)
                              : asker.Ask(TDataLossCause::dlUnknown, "");
        if (!goOn) throw;
        lost.push_back(recordNumber);
      } catch (...) {
        if (!asker.Ask(TDataLossCause::dlUnknown, "")) throw;
        lost.push_back(recordNumber);
      }
    }
    progress.Advance(r);
  }
  progress.Finish();
}

void TDataCursor::DropLostRecord(std::int32_t recordNumber, std::uint8_t builtIndex) {
  TRecordIndexes indexes(Table(), this, FLocale, ErrorArgs());
  TRecordPin pin(Table());
  if (recordNumber <= 0 ||
      !Table().GetRecordBuffer(this, static_cast<std::uint32_t>(recordNumber), false, 0, pin.Record) ||
      pin.Record == nullptr) {
    Raise(err::DataBuffersCorrupt);
  }
  std::vector<std::uint8_t> record(FRecordSize, 0);
  std::copy_n(pin.Record->Bytes(), std::min<std::size_t>(pin.Record->Size, record.size()), record.begin());
  if (record[RecordStateOffset] == RecordStateDeleted) return;
  RemoveStoredRecord(record, recordNumber, *pin.Record, indexes, builtIndex);
}

bool TDataCursor::ReadPhysicalRecord(std::uint32_t number, std::vector<std::uint8_t>& record) {
  record.assign(FRecordSize, 0);
  TRecordPin pin(Table());
  // Refused only when another process changed the table, which the write
  // lock (or exclusive use) rules out; asking again is safe.
  while (!Table().GetRecordBuffer(this, number, true, 1, pin.Record)) {
  }
  if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
  std::copy_n(pin.Record->Bytes(), std::min<std::size_t>(pin.Record->Size, record.size()), record.begin());
  return record[RecordStateOffset] != RecordStateDeleted;
}

void TDataCursor::DeleteIndex(const std::string& name) {
  RequireExclusive();
  RequireWritable();
  const std::string wanted = TrimText(name);
  const std::uint8_t count = Table().GetSecondaryIndexCount();
  std::uint8_t found = 0;
  bool any = false;
  for (std::uint8_t n = 0; n <= count && !any; ++n) {
    if (CompareShortText(TrimText(Table().GetIndexDef(n).Name), wanted) == 0) {
      found = n;
      any = true;
    }
  }
  if (!any) RaiseError(err::InvalidIndexName, {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Index = name});
  RunIndexChange(PrimaryIndexNumber, [&] {
    DeleteIndexNumber(found, true, true);
    FlushBuffers({.DataHeaderChanged = true, .IndexHeaderChanged = true});
  });
}

void TDataCursor::DeleteAllIndexes() {
  RequireExclusive();
  RequireWritable();
  RunIndexChange(PrimaryIndexNumber, [&] {
    for (int n = Table().GetSecondaryIndexCount(); n >= 0; --n) {
      DeleteIndexNumber(static_cast<std::uint8_t>(n), true, true);
    }
    FlushBuffers({.DataHeaderChanged = true, .IndexHeaderChanged = true});
  });
}

void TDataCursor::DeleteIndexNumber(std::uint8_t number, bool rebuild, bool remove) {
  const bool definedPrimary = number == PrimaryIndexNumber && !Table().HasRecordIDPrimaryIndex();
  if (number != PrimaryIndexNumber || definedPrimary) {
    TIndexFilePageStore store(Table().Standard().Index, number, this);
    FreeIndexPages(store, Table().GetIndexRoot(number));
  }
  Table().DeleteIndex(number, remove);
  if (definedPrimary && rebuild) BuildDefaultPrimaryIndex();
}

void TDataCursor::ReselectIndexAfterChange(std::uint8_t index) {
  FRange.Clear();
  FFilterSetsValid = false;
  SwitchIndex(index);
  SetToBegin();
}

}  // namespace tarn
