/*
 * Keeps the records of many keys in one growing array of words and finds them through a table of
 * 64-bit slots, probed linearly. Find and Add hash the key and let SlotOf walk the slots; the slot
 * gives an index into the store, which RecordsAt turns into a span. Slots hold indices, not
 * pointers, so they stay right when the store reallocates.
 */
#include "engine/sql/ProbeMemo.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tarn {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kPlaceMask = 0xFFFFFFFFull;

// The shifts bring high bits down, which matters because SlotOf starts from the low bits and tags
// with the upper 32.
std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 32;
  value *= kMultiplier;
  return value ^ (value >> 29);
}

// Rounds up: 5 bytes take (5 + 3) / 4 = 2 words, an empty key none.
std::size_t WordsFor(std::size_t bytes) { return (bytes + sizeof(std::int32_t) - 1) / sizeof(std::int32_t); }

}  // namespace

std::uint64_t TProbeMemo::HashOf(std::string_view key) {
  // The length is mixed in because the tail is padded with zeros: without it the one-byte key 1
  // and the two-byte key 1, 0 would hash alike.
  std::uint64_t hash = key.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    hash = Mix(hash ^ word);
  }
  if (at < key.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, key.size() - at);
    hash = Mix(hash ^ word);
  }
  return Mix(hash);
}

std::uint64_t TProbeMemo::EntryHash(std::size_t at) const {
  std::uint64_t hash;
  std::memcpy(&hash, FStore.data() + at, sizeof hash);
  return hash;
}

std::span<const std::int32_t> TProbeMemo::RecordsAt(std::size_t at) const {
  const auto length = static_cast<std::size_t>(FStore[at + 2]);
  const auto count = static_cast<std::size_t>(FStore[at + 3]);
  return {FStore.data() + at + kHeadWords + WordsFor(length), count};
}

// Needs a table with at least one empty slot, or a search for a new key would never end; Add sees
// to that through Grow.
std::size_t TProbeMemo::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = FSlots.size() - 1;
  const std::uint64_t tag = hash & ~kPlaceMask;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = FSlots[slot];
    if (held == 0) return slot;
    if ((held & ~kPlaceMask) != tag) continue;
    const std::size_t at = static_cast<std::size_t>(held & kPlaceMask) - 1;
    if (EntryHash(at) == hash && static_cast<std::size_t>(FStore[at + 2]) == key.size() &&
        std::memcmp(FStore.data() + at + kHeadWords, key.data(), key.size()) == 0)
      return slot;
  }
}

std::span<const std::int32_t> TProbeMemo::Find(std::string_view key, bool& found) const {
  found = false;
  if (FSlots.empty()) return {};
  const std::uint64_t held = FSlots[SlotOf(key, HashOf(key))];
  if (held == 0) return {};
  found = true;
  return RecordsAt(static_cast<std::size_t>(held & kPlaceMask) - 1);
}

void TProbeMemo::Grow() {
  // Half full at most, so that a search ends soon at an empty slot.
  std::vector<std::uint64_t> slots(FSlots.empty() ? 64 : FSlots.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t held : FSlots) {
    if (held == 0) continue;
    // A slot keeps only the upper half of the hash, so the low bits that choose the new position
    // are read from the entry.
    std::size_t slot = static_cast<std::size_t>(EntryHash(static_cast<std::size_t>(held & kPlaceMask) - 1)) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = held;
  }
  FSlots.swap(slots);
}

// Key and records must not point into the store, since the resize may move it before they are
// copied.
std::span<const std::int32_t> TProbeMemo::Add(std::string_view key, std::span<const std::int32_t> records) {
  const std::size_t at = FStore.size();
  const std::size_t words = kHeadWords + WordsFor(key.size()) + records.size();
  // An entry's place + 1, its key's length and its record count each fit
  // in a word.
  if (at + words >= kPlaceMask || key.size() > INT32_MAX || records.size() > INT32_MAX) {
    throw std::length_error("probe memo full");
  }
  // Done before SlotOf, because growing moves the slots. With 64 slots the 32nd key still fits (64
  // > 64 is false); the 33rd doubles them to 128.
  if ((FKeyCount + 1) * 2 > FSlots.size()) Grow();
  const std::uint64_t hash = HashOf(key);
  const std::size_t slot = SlotOf(key, hash);
  FStore.resize(at + words, 0);
  std::memcpy(FStore.data() + at, &hash, sizeof hash);
  FStore[at + 2] = static_cast<std::int32_t>(key.size());
  FStore[at + 3] = static_cast<std::int32_t>(records.size());
  if (!key.empty()) std::memcpy(FStore.data() + at + kHeadWords, key.data(), key.size());
  if (!records.empty()) {
    std::memcpy(FStore.data() + at + kHeadWords + WordsFor(key.size()), records.data(),
                records.size() * sizeof(std::int32_t));
  }
  // Set after the entry is complete, so a failed resize leaves no slot pointing at it. The + 1
  // keeps the entry at place 0 from reading as an empty slot when its hash has an upper half of 0.
  FSlots[slot] = (hash & ~kPlaceMask) | static_cast<std::uint64_t>(at + 1);
  ++FKeyCount;
  FRecordCount += records.size();
  return RecordsAt(at);
}

void TProbeMemo::Clear() {
  FStore.clear();
  FSlots.assign(FSlots.size(), 0);
  FKeyCount = 0;
  FRecordCount = 0;
}

}  // namespace tarn
