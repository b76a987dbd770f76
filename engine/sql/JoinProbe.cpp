#include "engine/sql/JoinProbe.h"

#include <cstring>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/Filter.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/storage/DataTable.h"

namespace tarn {

bool TJoinProbe::Serves(const TDataCursor& cursor, const TFilter& filter) {
  return !filter.IsCallback() && !filter.IsActive() && cursor.GetFilterCount() == 1 && !cursor.IsRangeActive() &&
         cursor.IsNaturalOrder();
}

void TJoinProbe::Refresh(TDataQuery& query) {
  FQuery = &query;
  Build();
  Restart(true);
}

void TJoinProbe::Build() {
  FCursor.RefreshDetachedFilter(FFilter, nullptr, TColumnValues(*FQuery).SourceRowContext().FieldCallback, FQuery);
  FBuiltStamp = FCursor.GetTable().GetDataChangeCount();
}

void TJoinProbe::Restart(bool forwards) {
  FNumber = forwards ? 0 : static_cast<std::int32_t>(FFilter.Records().Size()) + 1;
}

TEngineErrorCode TJoinProbe::Step(std::uint8_t* buffer, bool forwards) {
  for (;;) {
    const TRecordsBitmap& records = FFilter.Records();
    const std::int32_t from = FNumber;
    const bool found = forwards ? records.StepForward(FNumber, 1) : records.StepBackward(FNumber, 1);
    if (!found) {
      FNumber = forwards ? static_cast<std::int32_t>(records.Size()) + 1 : 0;
      return forwards ? err::EndOfTable : err::BeginningOfTable;
    }
    ReadRecord(buffer);
    if (FCursor.GetTable().GetDataChangeCount() == FBuiltStamp) return ReadOK;
    // Another process changed the table while the walk let go of it (the
    // rows of a result give the read lock back now and then): its records
    // are found again, and the walk goes on from where it stood, as a
    // cursor's would.
    Build();
    FNumber = from;
  }
}

TEngineErrorCode TJoinProbe::Current(std::uint8_t* buffer) {
  const TRecordsBitmap& records = FFilter.Records();
  if (FNumber < 1) return err::NoCurrentRecord;
  if (static_cast<std::uint32_t>(FNumber) > records.Size()) return err::EndOfTable;
  ReadRecord(buffer);
  return ReadOK;
}

void TJoinProbe::CheckKeptImages() {
  const std::int32_t stamp = FCursor.GetTable().GetDataChangeCount();
  const std::size_t slots = FFilter.Records().Size();
  if (stamp == FKeptStamp && slots == FKeptSlots) return;
  const std::size_t size = FCursor.GetRecordSize();
  FKeptStamp = stamp;
  FKeptSlots = slots;
  FKeeps = size > 0 && slots <= kMaxKeptBytes / size;
  FKept.assign(FKeeps ? slots : 0, false);
  FImages.resize(FKeeps ? slots * size : 0);
}

void TJoinProbe::ReadRecord(std::uint8_t* buffer) {
  CheckKeptImages();
  const auto slot = static_cast<std::size_t>(FNumber - 1);
  if (!FKeeps || slot >= FKept.size()) {
    FCursor.ReadRecordAt(FNumber, buffer);
    return;
  }
  const std::size_t size = FCursor.GetRecordSize();
  std::uint8_t* const image = FImages.data() + slot * size;
  if (!FKept[slot]) {
    FCursor.ReadRecordAt(FNumber, image);
    FKept[slot] = true;
  }
  std::memcpy(buffer, image, size);
}

}  // namespace tarn
