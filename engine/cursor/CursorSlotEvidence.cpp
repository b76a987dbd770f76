// TDataCursor: the slots the indexes name, read for a verify or repair run
// before it changes anything (SlotFate.h).
#include <vector>

#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"

namespace tarn {

std::optional<std::vector<bool>> TDataCursor::ReadIndexedSlots(std::uint32_t slots) {
  std::vector<std::uint8_t> numbers;
  for (std::uint8_t n = 0; n <= Table().GetSecondaryIndexCount(); ++n) numbers.push_back(n);
  if (HasTextIndex()) numbers.push_back(TextIndexNumber);
  const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); };
  TIndexFile& file = Table().Standard().Index;
  // No sound index holds more entries than its pages have room for: a walk
  // past that goes round in circles.
  const std::int64_t bound = static_cast<std::int64_t>(file.GetBufferCount()) * file.GetPageSize();
  std::vector<bool> named(static_cast<std::size_t>(slots) + 1, false);
  try {
    for (const std::uint8_t n : numbers) {
      const TIndexKeyComparer keys =
          TIndexKeyComparer::ForIndex(n, Table().GetIndexDef(n), field, FLocale, ErrorArgs());
      TIndexFilePageStore store(file, n, this);
      TBTreeSearch search(store, keys);
      TCursorPosition position;
      const TSeekResult first = search.MoveToFirst(position);
      if (first.Restart) return std::nullopt;
      if (!first.Found) continue;
      for (std::int64_t steps = 0;; ++steps) {
        const std::int32_t record = position.GetCurrentRecordNumber();
        if (record >= 1 && static_cast<std::uint32_t>(record) <= slots) named[static_cast<std::size_t>(record)] = true;
        const TStepResult step = search.StepNext(position);
        if (step.Restart || steps > bound) return std::nullopt;
        if (!step.Moved) break;
      }
    }
  } catch (const ETarnEngineError&) {
    return std::nullopt;
  }
  return named;
}

}  // namespace tarn
