/*
 * Walks the entries of the position's index page in one direction and asks the table for each
 * record not yet cached, ending at the page's edge, at the maximum or at the first record the
 * table does not give.
 */
#include "engine/cursor/IndexReadAhead.h"

#include "engine/cursor/RecordPin.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/IndexPage.h"

namespace tarn {

void ReadAheadIndexRecords(TDataTable& table, const TCursorPosition& position, std::int32_t maximum, bool forwards) {
  if (!position.HasEntry() || maximum < 2 || table.InTransaction()) return;
  const TIndexPageData& page = position.GetPage();
  TDataFile& data = table.Standard().Data;
  const std::int64_t records = data.GetBufferCount();
  std::uint32_t entry = position.GetEntryIndex();
  for (std::int32_t read = 1; read < maximum; ++read) {
    // Entries count from 1: backwards from entry 3 with a maximum of 8, entries 2 and 1 are
    // visited.
    if (forwards ? entry >= page.GetKeyCount() : entry <= 1) break;
    entry = forwards ? entry + 1 : entry - 1;
    const std::int64_t number = page.GetEntryReference(entry);
    if (number < 1 || number > records || data.CachedBuffer(static_cast<std::uint32_t>(number)) != nullptr) continue;
    TRecordPin pin(table);
    if (!table.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(number), false, 0, pin.Record)) break;
  }
}

}  // namespace tarn
