/*
 * Settles a slot's fate by a fixed sequence of tests in which the first match returns, using only
 * the evidence and the reading passed in. The index lookup serves deleted and live slots alike.
 */
#include "engine/cursor/SlotFate.h"

namespace tarn {

bool IndexesNameSlot(const TSlotEvidence& evidence, std::int32_t number) {
  // Also false when Indexed is empty, so a caller taking absence as proof must test Indexed first.
  return evidence.Indexed && number >= 1 && static_cast<std::size_t>(number) < evidence.Indexed->size() &&
         (*evidence.Indexed)[static_cast<std::size_t>(number)];
}

TSlotFate DecideSlotFate(const TSlotEvidence& evidence, const TSlotReading& slot) {
  if (slot.Deleted) {
    if (slot.DigestHeld && IndexesNameSlot(evidence, slot.Number)) {
      return {TSlotFateKind::Revive, "its digest holds and an index entry names its slot"};
    }
    // With 2 uncounted records, 2 such slots are both revived, but 3 are relinked, as the count
    // cannot tell which.
    if (slot.DigestHeld && evidence.DeletedWithDigest > 0 &&
        evidence.DeletedWithDigest <= evidence.UncountedRecords) {
      return {TSlotFateKind::Revive, "its digest holds and the header's record count counts it"};
    }
    return {TSlotFateKind::Relink, {}};
  }
  if (slot.DigestHeld) return {TSlotFateKind::Keep, {}};
  if (slot.Number > evidence.CountedSlots) {
    return {TSlotFateKind::Drop,
            "its slot lies past the " + std::to_string(evidence.CountedSlots) + " the header counted"};
  }
  if (slot.RecordID > evidence.LastRecordID) {
    return {TSlotFateKind::Drop,
            "its RecordID lies past " + std::to_string(evidence.LastRecordID) + ", the last one handed out"};
  }
  if (evidence.Indexed && !IndexesNameSlot(evidence, slot.Number)) {
    return {TSlotFateKind::Drop, "no index entry names its slot"};
  }
  return {TSlotFateKind::Restamp, {}};
}

}  // namespace tarn
