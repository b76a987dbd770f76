#include "engine/sql/ProbeMemo.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tarn {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 32;
  value *= kMultiplier;
  return value ^ (value >> 29);
}

}  // namespace

std::uint64_t TProbeMemo::HashOf(std::string_view key) {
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

std::size_t TProbeMemo::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = FSlots[slot];
    if (held == 0) return slot;
    const TEntry& entry = FEntries[held - 1];
    if (entry.Hash == hash && entry.KeyLength == key.size() &&
        std::memcmp(FKeys.data() + entry.KeyOffset, key.data(), key.size()) == 0)
      return slot;
  }
}

std::span<const std::int32_t> TProbeMemo::Find(std::string_view key, bool& found) const {
  found = false;
  if (FSlots.empty()) return {};
  const std::uint32_t held = FSlots[SlotOf(key, HashOf(key))];
  if (held == 0) return {};
  found = true;
  const TEntry& entry = FEntries[held - 1];
  return {FRecords.data() + entry.First, entry.Count};
}

void TProbeMemo::Grow() {
  // Half full at most, so that a search ends soon at an empty slot.
  std::vector<std::uint32_t> slots(FSlots.empty() ? 64 : FSlots.size() * 2, 0);
  FSlots.swap(slots);
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    std::size_t slot = static_cast<std::size_t>(FEntries[i].Hash) & mask;
    while (FSlots[slot] != 0) slot = (slot + 1) & mask;
    FSlots[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::span<const std::int32_t> TProbeMemo::Add(std::string_view key, std::span<const std::int32_t> records) {
  constexpr std::size_t kMost = UINT32_MAX;
  if (FKeys.size() + key.size() > kMost || FRecords.size() + records.size() > kMost) {
    throw std::length_error("probe memo full");
  }
  if ((FEntries.size() + 1) * 2 > FSlots.size()) Grow();
  const std::uint64_t hash = HashOf(key);
  const std::size_t slot = SlotOf(key, hash);
  const TEntry entry{hash, static_cast<std::uint32_t>(FKeys.size()), static_cast<std::uint32_t>(key.size()),
                     static_cast<std::uint32_t>(FRecords.size()), static_cast<std::uint32_t>(records.size())};
  FKeys.append(key);
  FRecords.insert(FRecords.end(), records.begin(), records.end());
  FEntries.push_back(entry);
  FSlots[slot] = static_cast<std::uint32_t>(FEntries.size());
  return {FRecords.data() + entry.First, entry.Count};
}

void TProbeMemo::Clear() {
  FKeys.clear();
  FRecords.clear();
  FEntries.clear();
  FSlots.assign(FSlots.size(), 0);
}

}  // namespace tarn
