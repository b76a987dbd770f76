// A set of physical record numbers, one bit per record: the records a table
// holds locked, the records a filter lets through, the records inside a
// cursor's range.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  // Covers records 1 to NewSize. Growing keeps the bits and adds clear ones;
  // shrinking clears every bit above NewSize and keeps the allocation; 0
  // releases the storage. A negative size throws std::invalid_argument.
  void SetSize(std::int32_t NewSize);

  // Records outside 1 to Size read as clear.
  bool TestBit(std::int32_t RecNo) const;
  // Nothing for RecNo <= 0. A record above Size throws std::out_of_range:
  // every bit above Size stays 0, and a set the caller thinks it made must
  // not be lost silently.
  void SetBit(std::int32_t RecNo);
  // Nothing for RecNo <= 0 or above Size (those bits are clear already).
  void ClearBit(std::int32_t RecNo);

  std::uint32_t CountSetBits() const;

  // Moves RecNo to the Count-th member after (before) it and answers true;
  // answers false and leaves RecNo alone when there are fewer than Count.
  bool StepForward(std::int32_t& RecNo, std::int32_t Count) const;
  bool StepBackward(std::int32_t& RecNo, std::int32_t Count) const;

  // Both operands must have the same Size, else std::invalid_argument.
  void IntersectWith(const TRecordsBitmap& Other);
  void UnionWith(const TRecordsBitmap& Other);

  void Invert();
  void ClearAll();
  void SetAll();
  void CopyFrom(const TRecordsBitmap& Other);

  std::uint32_t Size() const { return FSize; }
  std::uint32_t AlignedBits() const { return FAlignedBits; }
  std::uint32_t TailBits() const { return FTailBits; }
  std::uint32_t WordCount() const { return FWordCount; }
  std::uint32_t AllocatedBytes() const { return static_cast<std::uint32_t>(FBits.size() * 4); }
  // The words of records 1 to AlignedBits, bit 0 of word 0 being record 1.
  const std::uint32_t* Bits() const { return FBits.empty() ? nullptr : FBits.data(); }

 private:
  // Mask of the used bits of the last word.
  std::uint32_t TailMask() const { return FTailBits == 0 ? ~0u : (1u << FTailBits) - 1; }
  void CheckSameSize(const TRecordsBitmap& Other) const;

  // Never shorter than FWordCount; does not shrink while the size is above 0.
  std::vector<std::uint32_t> FBits;
  std::uint32_t FSize = 0;
  std::uint32_t FAlignedBits = 0;
  std::uint32_t FTailBits = 0;
  std::uint32_t FWordCount = 0;
};

}  // namespace tarn
