#include "engine/storage/UnitTable.h"

#include <algorithm>

namespace tarn {

namespace {

constexpr std::size_t kFirstSlotCount = 16;
// Neighbouring units whose slots sit together: eight slots fill a line of
// the processor's cache.
constexpr std::uint32_t kRunUnits = 8;

}  // namespace

std::size_t TUnitTable::Home(std::uint32_t number) const {
  // Units come in runs of kRunUnits neighbours that sit side by side: a
  // walk in unit order (a scan, a result read front to back) meets a new
  // line of the table only at every kRunUnits-th unit, where one slot per
  // unit would make every look-up a miss of the processor's cache. The
  // runs spread over the whole table by Fibonacci hashing.
  const std::uint32_t run = number / kRunUnits;
  const std::size_t first = static_cast<std::size_t>((run * 0x9E3779B9u) >> FShift);
  return (first + number % kRunUnits) & (FSlots.size() - 1);
}

std::size_t TUnitTable::Probe(std::uint32_t number) const {
  std::size_t slot = Home(number);
  while (FSlots[slot].Number != 0 && FSlots[slot].Number != number) slot = Next(slot);
  return slot;
}

TBuffer* TUnitTable::Find(std::uint32_t number) const {
  if (FSlots.empty() || number == 0) return nullptr;
  const TSlot& slot = FSlots[Probe(number)];
  return slot.Number == number ? FItems[slot.Place].get() : nullptr;
}

bool TUnitTable::Insert(std::unique_ptr<TBuffer>& buffer) {
  const std::uint32_t number = buffer->Number;
  if (number == 0) return false;
  if ((FItems.size() + 1) * 2 > FSlots.size()) Resize(FSlots.empty() ? kFirstSlotCount : FSlots.size() * 2);
  TSlot& slot = FSlots[Probe(number)];
  if (slot.Number == number) return false;
  slot.Number = number;
  slot.Place = static_cast<std::uint32_t>(FItems.size());
  FItems.push_back(std::move(buffer));
  return true;
}

std::unique_ptr<TBuffer> TUnitTable::Take(std::uint32_t number) {
  if (FSlots.empty() || number == 0) return nullptr;
  const std::size_t slot = Probe(number);
  if (FSlots[slot].Number != number) return nullptr;
  const std::uint32_t place = FSlots[slot].Place;
  EmptySlot(slot);
  std::unique_ptr<TBuffer> taken = std::move(FItems[place]);
  // The last buffer fills the gap in the list.
  if (place + 1 != FItems.size()) {
    FItems[place] = std::move(FItems.back());
    FSlots[Probe(FItems[place]->Number)].Place = place;
  }
  FItems.pop_back();
  // A cache that grew in a transaction and was trimmed again keeps a table
  // fitting its size: a sparse table spreads every look-up over memory
  // that no processor cache holds.
  if (FSlots.size() > kFirstSlotCount && FItems.size() * 8 < FSlots.size()) Resize(std::max(kFirstSlotCount, FSlots.size() / 4));
  return taken;
}

TUnitTable::TItems TUnitTable::TakeAll() {
  TItems items;
  items.swap(FItems);
  Clear();
  return items;
}

void TUnitTable::Clear() {
  FItems.clear();
  FSlots.clear();
  FShift = 32;
}

void TUnitTable::Resize(std::size_t count) {
  FSlots.assign(count, TSlot());
  FShift = 32;
  for (std::size_t n = count; n > 1; n >>= 1) --FShift;
  for (std::size_t place = 0; place < FItems.size(); ++place) {
    TSlot& slot = FSlots[Probe(FItems[place]->Number)];
    slot.Number = FItems[place]->Number;
    slot.Place = static_cast<std::uint32_t>(place);
  }
}

void TUnitTable::EmptySlot(std::size_t slot) {
  std::size_t hole = slot;
  for (std::size_t next = Next(hole); FSlots[next].Number != 0; next = Next(next)) {
    // A slot may move back into the hole unless its home lies after the
    // hole and up to it (cyclically): it would then sit before its home.
    const std::size_t home = Home(FSlots[next].Number);
    const bool homeBetween = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (homeBetween) continue;
    FSlots[hole] = FSlots[next];
    hole = next;
  }
  FSlots[hole] = TSlot();
}

}  // namespace tarn
