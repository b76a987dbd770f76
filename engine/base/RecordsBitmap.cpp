/*
 * Stores a set of record numbers in 32-bit words, record n being bit (n - 1) % 32 of word (n - 1)
 * / 32. SetSize fixes the word count and tail width that the other methods work from. Stored bits
 * above the size stay zero, because whatever could set or strand them masks the last word;
 * counting and stepping can therefore take whole words without checking the size. The vector may
 * hold spare words after a shrink, so loops end at FWordCount rather than at its length.
 */
#include "engine/base/RecordsBitmap.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace tarn {

namespace {
constexpr std::uint32_t kAllOnes = ~0u;
}

void TRecordsBitmap::SetSize(std::int32_t NewSize) {
  if (NewSize < 0) throw std::invalid_argument("record bitmap size must not be negative");
  const std::uint32_t newSize = static_cast<std::uint32_t>(NewSize);
  if (newSize == FSize) return;
  const std::uint32_t oldWordCount = FWordCount;

  FSize = newSize;
  FTailBits = newSize % 32;
  FWordCount = newSize / 32 + (FTailBits != 0 ? 1 : 0);
  FAlignedBits = FWordCount * 32;  // at most 2^31: NewSize is a positive int32

  if (newSize == 0) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint32_t>().swap(FBits);
    return;
  }
  if (FBits.size() < FWordCount) FBits.resize(FWordCount, 0);
  if (FWordCount < oldWordCount || FTailBits != 0) {
    // Shrinking: clear what lies above the new size, up to the old last word.
    std::fill(FBits.begin() + FWordCount, FBits.begin() + std::max(FWordCount, oldWordCount), 0u);
    // Going from 70 records to 40 zeroes word 2 and leaves word 1 its low 8 bits (mask 0xFF). A
    // later growth counts on these zeros, since resize fills only the words it adds.
    FBits[FWordCount - 1] &= TailMask();
  }
}

bool TRecordsBitmap::TestBit(std::int32_t RecNo) const {
  if (RecNo <= 0 || static_cast<std::uint32_t>(RecNo) > FSize) return false;
  // Zero has to be turned away before this line: subtracting 1 would wrap to the largest unsigned
  // value.
  const std::uint32_t bit = static_cast<std::uint32_t>(RecNo) - 1;
  return (FBits[bit / 32] >> (bit % 32)) & 1u;
}

void TRecordsBitmap::SetBit(std::int32_t RecNo) {
  if (RecNo <= 0) return;
  if (static_cast<std::uint32_t>(RecNo) > FSize) throw std::out_of_range("record number above the bitmap's size");
  // Record 33 becomes bit 32, which is bit 0 of word 1.
  const std::uint32_t bit = static_cast<std::uint32_t>(RecNo) - 1;
  FBits[bit / 32] |= 1u << (bit % 32);
}

void TRecordsBitmap::ClearBit(std::int32_t RecNo) {
  if (RecNo <= 0 || static_cast<std::uint32_t>(RecNo) > FSize) return;
  const std::uint32_t bit = static_cast<std::uint32_t>(RecNo) - 1;
  FBits[bit / 32] &= ~(1u << (bit % 32));
}

std::uint32_t TRecordsBitmap::CountSetBits() const {
  std::uint32_t count = 0;
  for (std::uint32_t w = 0; w < FWordCount; ++w) {
    const std::uint32_t word = FBits[w];
    if (word == 0) continue;
    count += word == kAllOnes ? 32 : static_cast<std::uint32_t>(std::popcount(word));
  }
  return count;
}

bool TRecordsBitmap::StepForward(std::int32_t& RecNo, std::int32_t Count) const {
  if (Count < 1) return false;
  // Widened to 64 bits so that the largest record number plus 1 does not overflow.
  std::int64_t start = static_cast<std::int64_t>(RecNo) + 1;
  // A RecNo of zero or below starts the search at record 1.
  if (start < 1) start = 1;
  if (start > static_cast<std::int64_t>(FSize)) return false;

  const std::int64_t wanted = Count;
  std::int64_t found = 0;
  const std::uint32_t first = static_cast<std::uint32_t>(start - 1);
  std::uint32_t w = first / 32;
  for (std::uint32_t b = first % 32; b < 32; ++b) {
    if ((FBits[w] >> b) & 1u) {
      if (++found == wanted) {
        RecNo = static_cast<std::int32_t>(w * 32 + b + 1);
        return true;
      }
    }
  }
  // The first word was scanned bit by bit because the search may begin in its middle; from here on
  // empty and full words are handled in one step.
  for (++w; w < FWordCount; ++w) {
    const std::uint32_t word = FBits[w];
    if (word == 0) continue;
    if (word == kAllOnes) {
      if (wanted - found <= 32) {
        // In a full word the position follows by arithmetic: with w = 2, wanted 5 and found 3, the
        // second record of the word is 64 + 2 = 66.
        RecNo = static_cast<std::int32_t>(w * 32 + (wanted - found));
        return true;
      }
      found += 32;
      continue;
    }
    for (std::uint32_t b = 0; b < 32; ++b) {
      if ((word >> b) & 1u) {
        if (++found == wanted) {
          RecNo = static_cast<std::int32_t>(w * 32 + b + 1);
          return true;
        }
      }
    }
  }
  return false;
}

bool TRecordsBitmap::StepBackward(std::int32_t& RecNo, std::int32_t Count) const {
  if (Count < 1) return false;
  std::int64_t start = static_cast<std::int64_t>(RecNo) - 1;
  if (start <= 0) return false;
  // Nothing lies above the size: start from its last record.
  if (start > static_cast<std::int64_t>(FSize)) start = FSize;
  // Catches an empty bitmap, where the cap above has just made start 0 and no word exists to read.
  if (start <= 0) return false;

  const std::int64_t wanted = Count;
  std::int64_t found = 0;
  const std::uint32_t first = static_cast<std::uint32_t>(start - 1);
  std::uint32_t w = first / 32;
  // The bit index is signed so that the loop can end by passing below 0.
  for (std::int32_t b = static_cast<std::int32_t>(first % 32); b >= 0; --b) {
    if ((FBits[w] >> b) & 1u) {
      if (++found == wanted) {
        RecNo = static_cast<std::int32_t>(w * 32 + static_cast<std::uint32_t>(b) + 1);
        return true;
      }
    }
  }
  while (w > 0) {
    --w;
    const std::uint32_t word = FBits[w];
    if (word == 0) continue;
    if (word == kAllOnes) {
      if (wanted - found <= 32) {
        const std::int64_t top = static_cast<std::int64_t>(w) * 32 + 32;
        // Counts down from the word's highest record: with w = 1, wanted 3 and found 1, top is 64
        // and the result is 64 - 2 + 1 = 63.
        RecNo = static_cast<std::int32_t>(top - (wanted - found) + 1);
        return true;
      }
      found += 32;
      continue;
    }
    for (std::int32_t b = 31; b >= 0; --b) {
      if ((word >> b) & 1u) {
        if (++found == wanted) {
          RecNo = static_cast<std::int32_t>(w * 32 + static_cast<std::uint32_t>(b) + 1);
          return true;
        }
      }
    }
  }
  return false;
}

// Equal sizes mean equal word counts, so the callers can index both vectors with one counter. They
// call this before changing a word, so a refusal leaves the set as it was.
void TRecordsBitmap::CheckSameSize(const TRecordsBitmap& Other) const {
  if (Other.FSize != FSize) throw std::invalid_argument("record bitmaps of different sizes cannot be combined");
}

void TRecordsBitmap::IntersectWith(const TRecordsBitmap& Other) {
  CheckSameSize(Other);
  for (std::uint32_t w = 0; w < FWordCount; ++w) FBits[w] &= Other.FBits[w];
}

void TRecordsBitmap::UnionWith(const TRecordsBitmap& Other) {
  CheckSameSize(Other);
  // Both keep their bits above the size clear, so the union does too.
  for (std::uint32_t w = 0; w < FWordCount; ++w) FBits[w] |= Other.FBits[w];
}

void TRecordsBitmap::Invert() {
  // With no words, FWordCount - 1 below would wrap around.
  if (FWordCount == 0) return;
  for (std::uint32_t w = 0; w < FWordCount; ++w) FBits[w] = ~FBits[w];
  // For 40 records the flip also sets the 24 unused bits of word 1; left there, they would be
  // counted and stepped onto as records.
  FBits[FWordCount - 1] &= TailMask();
}

void TRecordsBitmap::ClearAll() { std::fill(FBits.begin(), FBits.end(), 0u); }

void TRecordsBitmap::SetAll() {
  if (FWordCount == 0) return;
  // Stops at FWordCount because spare words must stay zero for a later SetSize that grows into
  // them.
  std::fill(FBits.begin(), FBits.begin() + FWordCount, kAllOnes);
  FBits[FWordCount - 1] = TailMask();
}

void TRecordsBitmap::CopyFrom(const TRecordsBitmap& Other) {
  if (&Other == this) return;
  // Sizing comes first so that FBits has room for the copy. Other may carry spare words, hence the
  // copy's end at FWordCount.
  SetSize(static_cast<std::int32_t>(Other.FSize));
  std::copy(Other.FBits.begin(), Other.FBits.begin() + FWordCount, FBits.begin());
}

}  // namespace tarn
