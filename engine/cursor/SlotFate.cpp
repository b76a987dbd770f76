#include "engine/cursor/SlotFate.h"

namespace tarn {

TSlotFate DecideSlotFate(const TSlotEvidence& evidence, const TSlotReading& slot) {
  if (slot.Deleted) return {TSlotFateKind::Relink, {}};
  if (slot.DigestHeld) return {TSlotFateKind::Keep, {}};
  if (slot.Number > evidence.CountedSlots) {
    return {TSlotFateKind::Drop,
            "its slot lies past the " + std::to_string(evidence.CountedSlots) + " the header counted"};
  }
  if (slot.RecordID > evidence.LastRecordID) {
    return {TSlotFateKind::Drop,
            "its RecordID lies past " + std::to_string(evidence.LastRecordID) + ", the last one handed out"};
  }
  const auto named = [&evidence](std::int32_t number) {
    return number >= 1 && static_cast<std::size_t>(number) < evidence.Indexed->size() &&
           (*evidence.Indexed)[static_cast<std::size_t>(number)];
  };
  if (evidence.Indexed && !named(slot.Number)) {
    return {TSlotFateKind::Drop, "no index entry names its slot"};
  }
  return {TSlotFateKind::Restamp, {}};
}

}  // namespace tarn
