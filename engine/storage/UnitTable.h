// The buffers a file's cache holds, found by unit number. The cache looks a
// unit up on every fetch and moves a buffer from one unit to another on
// every miss, so both are a few steps whatever the cache's size: the
// buffers sit in a plain list (in no order) and an open-addressing table
// of power-of-two size maps each unit number to its place in the list.
//
// Invariants: every buffer of the list has a distinct number other than
// 0, and the table holds exactly one slot per buffer, naming its place;
// the table is never more than half full, and once past its first size
// never less than an eighth full after a removal; a slot's probe run from its
// home slot to it holds no empty slot.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/Buffer.h"

namespace tarn {

class TUnitTable {
 public:
  using TItems = std::vector<std::unique_ptr<TBuffer>>;

  std::size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  // The buffers, in no particular order.
  TItems::const_iterator begin() const { return FItems.begin(); }
  TItems::const_iterator end() const { return FItems.end(); }

  // The buffer of unit number, or null.
  TBuffer* Find(std::uint32_t number) const;
  // Adds buffer under its number; false, with buffer left to the caller,
  // when that unit has a buffer already or the number is 0.
  bool Insert(std::unique_ptr<TBuffer>& buffer);
  // Takes the buffer of unit number out; null when there is none.
  std::unique_ptr<TBuffer> Take(std::uint32_t number);
  // Empties the table, handing its buffers to the caller.
  TItems TakeAll();
  void Clear();

 private:
  struct TSlot {
    std::uint32_t Number = 0;  // 0: empty
    std::uint32_t Place = 0;   // in FItems
  };

  std::size_t Home(std::uint32_t number) const;
  std::size_t Next(std::size_t slot) const { return (slot + 1) & (FSlots.size() - 1); }
  // The slot holding number, or the empty slot where it would go.
  std::size_t Probe(std::uint32_t number) const;
  // Rebuilds the table with count slots (a power of two above twice the
  // buffers).
  void Resize(std::size_t count);
  // Empties a slot, moving the later slots of its run back so that every
  // run stays unbroken.
  void EmptySlot(std::size_t slot);

  TItems FItems;
  std::vector<TSlot> FSlots;
  int FShift = 32;  // 32 - log2(slot count)
};

}  // namespace tarn
