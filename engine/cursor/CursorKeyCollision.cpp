// TDataCursor: before a repair rebuilds the indexes, the unique indexes in
// which two records whose digests held share a key. Sound records never
// share a key under the definition they were written under, so such an
// index is not that definition (a damaged flag or field the header check
// could not tell): it goes, rather than a sound record as a duplicate.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexKey.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/cursor/RepairRun.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

struct TRecordKey {
  std::vector<std::uint8_t> Key;
  std::int32_t Record = 0;
};

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> TDataCursor::FindSoundRecordsSharingKey(TRepairRun& run,
                                                                                           std::uint8_t index) {
  const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); };
  const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(index, Table().GetIndexDef(index), field, FLocale,
                                                             ErrorArgs());
  const TRecordIndexes indexes(Table(), this, FLocale, ErrorArgs());
  std::vector<TRecordKey> found;
  std::vector<std::uint8_t> record;
  for (std::uint32_t r = 1; r < run.ChecksumHeld.size(); ++r) {
    if (!run.ChecksumHeld[r]) continue;
    const auto number = static_cast<std::int32_t>(r);
    try {
      if (!ReadRunRecord(run, r, record)) continue;
      // A verify run changed nothing: the RecordID repair gives counts.
      if (const auto slot = run.Slots.find(number); slot != run.Slots.end()) {
        if (slot->second.Free) continue;
        if (slot->second.NewRecordID != 0) WriteI32LE(record.data() + RecordIDOffset, slot->second.NewRecordID);
      }
      TKeyBuffer key{};
      indexes.BuildKey(index, record, key.data());
      found.push_back({std::vector<std::uint8_t>(key.begin(), key.begin() + keys.GetKeyLength()), number});
    } catch (const ETarnEngineError&) {
      // A record whose key cannot be built is the rebuild's to report.
    }
  }
  std::sort(found.begin(), found.end(), [&keys](const TRecordKey& a, const TRecordKey& b) {
    const int order = keys.Compare(a.Key.data(), b.Key.data());
    return order != 0 ? order < 0 : a.Record < b.Record;
  });
  for (std::size_t i = 1; i < found.size(); ++i) {
    if (keys.Compare(found[i - 1].Key.data(), found[i].Key.data()) == 0) {
      return std::pair{found[i - 1].Record, found[i].Record};
    }
  }
  return std::nullopt;
}

void TDataCursor::DropIndexesSoundRecordsShareKeysIn(TRepairRun& run) {
  std::uint8_t n = PrimaryIndexNumber;
  while (n <= Table().GetSecondaryIndexCount()) {
    const TIndexDescriptor definition = Table().GetIndexDef(n);
    std::optional<std::pair<std::int32_t, std::int32_t>> shared;
    // The RecordIDs were made unique by the record pass.
    if (definition.Unique && !(n == PrimaryIndexNumber && IsRecordIDPrimaryIndex(definition))) {
      try {
        shared = FindSoundRecordsSharingKey(run, n);
      } catch (const ETarnEngineError&) {
        // A definition no key can be built under is the rebuild's to report.
      }
    }
    if (!shared) {
      ++n;
      continue;
    }
    const std::string index = n == PrimaryIndexNumber ? "the primary index" : "index " + definition.Name;
    ReportLog("Sound physical records # " + std::to_string(shared->first) + " and # " +
              std::to_string(shared->second) + " share a key in " + index +
              (run.VerifyOnly ? "" : ", error fixed and index removed"));
    run.Result = false;
    if (run.VerifyOnly) {
      ++n;
      continue;
    }
    // A secondary index removed moves the later ones down into its place.
    Table().Standard().Index.DeleteIndex(n, n != PrimaryIndexNumber);
    if (n == PrimaryIndexNumber) ++n;
  }
}

}  // namespace tarn
