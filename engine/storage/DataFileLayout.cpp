#include "engine/storage/DataFileLayout.h"

#include <algorithm>
#include <tuple>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptorImage.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// What the descriptors after the header say, for every count of them.
class TDescriptorRun {
 public:
  TDescriptorRun(TDataFileImage& file, std::size_t available) {
    const std::vector<std::uint8_t> bytes = file.ReadDescriptorBytes(available);
    Running.push_back(RecordFieldsOffset);
    for (std::size_t i = 0; i < available; ++i) {
      TFieldDescriptor field;
      ReadFieldDescriptor(bytes.data() + FieldDescriptorSize * i, field);
      // A type the engine knows gives the size its values take; a damaged
      // one leaves the size the descriptor stored.
      if (IsTableFieldType(field.DataType)) SetFieldPhysicalSize(field);
      // Descriptor i + 1 is in its place when it carries its number or
      // begins where the fields before it end.
      Placed.push_back(field.FieldNumber == static_cast<std::int64_t>(i + 1) || field.Offset == Running.back());
      Running.push_back(Running.back() + field.PhysicalSize + 1);
    }
  }

  std::size_t Available() const { return Placed.size(); }
  // The record the first count fields make, rounded to whole 8-byte blocks.
  std::uint64_t RecordSize(std::size_t count) const { return (Running[count] + 7) & ~std::uint64_t{7}; }
  bool EndsAt(std::size_t count) const {
    return (count == 0 || Placed[count - 1]) && (count == Placed.size() || !Placed[count]);
  }

 private:
  std::vector<std::uint64_t> Running;
  std::vector<bool> Placed;
};

// Of the seven facts a layout is weighed by.
constexpr int kLeastSupport = 5;

bool IsRecordSize(std::uint64_t size) { return size >= 32 && size % 8 == 0 && size <= MaxRecordSize; }

// Whether the slot at offset holds a record or a deleted slot of a file of
// slots slots.
bool ReadsAsRecord(TDataFileImage& file, std::int64_t offset, std::int64_t slots) {
  const std::array<std::uint8_t, 16> start = file.ReadSlotStart(offset);
  const std::int32_t link = ReadI32LE(start.data() + RecordLinkOffset);
  switch (start[RecordStateOffset]) {
    case 0:
      return ReadI32LE(start.data() + RecordIDOffset) >= 1;
    case RecordStateDeleted:
      return link >= 0 && link <= slots;
    default:
      return false;
  }
}

struct TCandidate {
  std::size_t Count = 0;
  std::uint64_t RecordSize = 0;
  int Facts = 0;
  bool GivenByDescriptors = false;
  bool HeaderCount = false;
  // Better on more facts, then as the header's description of a tie says.
  auto Rank() const { return std::make_tuple(Facts, GivenByDescriptors, HeaderCount); }
};

}  // namespace

TDataFileLayout SolveDataFileLayout(const TDataHeader& header, TDataFileImage& file) {
  TDataFileLayout stated{.FieldCount = header.FieldCount, .RecordSize = header.RecordSize};
  const std::int64_t size = file.GetSize();
  if (size < static_cast<std::int64_t>(DataHeaderSize)) return stated;
  const auto room = static_cast<std::size_t>((size - static_cast<std::int64_t>(DataHeaderSize)) /
                                             static_cast<std::int64_t>(FieldDescriptorSize));
  const TDescriptorRun run(file, std::min<std::size_t>(room, MaxTableFieldCount));

  std::vector<TCandidate> candidates;
  for (std::size_t count = 0; count <= run.Available(); ++count) {
    const std::int64_t area = static_cast<std::int64_t>(DataHeaderSize + FieldDescriptorSize * count);
    for (const std::uint64_t recordSize : {run.RecordSize(count), std::uint64_t{header.RecordSize}}) {
      if (!IsRecordSize(recordSize)) continue;
      if (std::any_of(candidates.begin(), candidates.end(), [&](const TCandidate& c) {
            return c.Count == count && c.RecordSize == recordSize;
          })) {
        continue;
      }
      const auto slotSize = static_cast<std::int64_t>(recordSize);
      TCandidate candidate{.Count = count,
                           .RecordSize = recordSize,
                           .GivenByDescriptors = recordSize == run.RecordSize(count),
                           .HeaderCount = count == header.FieldCount};
      candidate.Facts = int{candidate.HeaderCount} + int{recordSize == header.RecordSize} +
                        int{candidate.GivenByDescriptors} + int{run.EndsAt(count)} +
                        int{(size - area) % slotSize == 0} +
                        int{header.NextRecordNumber >= 1 &&
                            size - area == static_cast<std::int64_t>(header.NextRecordNumber - 1) * slotSize};
      candidates.push_back(candidate);
    }
  }
  if (candidates.empty()) return stated;
  // Reading the slots costs a read each: only candidates the fact can still
  // carry to the top are asked.
  int best = 0;
  for (const TCandidate& c : candidates) best = std::max(best, c.Facts);
  for (TCandidate& c : candidates) {
    if (c.Facts + 1 < best) continue;
    const std::int64_t area = static_cast<std::int64_t>(DataHeaderSize + FieldDescriptorSize * c.Count);
    const auto slotSize = static_cast<std::int64_t>(c.RecordSize);
    const std::int64_t slots = (size - area) / slotSize;
    std::vector<std::int64_t> sample = {1, (slots + 1) / 2, slots};
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    std::int64_t sampled = 0;
    std::int64_t records = 0;
    for (const std::int64_t slot : sample) {
      if (slot < 1 || slot > slots) continue;
      ++sampled;
      if (ReadsAsRecord(file, area + (slot - 1) * slotSize, slots)) ++records;
    }
    if (records * 2 > sampled || sampled == 0) ++c.Facts;
  }
  const auto kept = std::max_element(candidates.begin(), candidates.end(),
                                     [](const TCandidate& a, const TCandidate& b) { return a.Rank() < b.Rank(); });
  // One damage leaves the true layout at most one fact short, a file cut
  // short two: a layout with less support than that says nothing.
  if (kept->Facts < kLeastSupport) return stated;
  return {.FieldCount = static_cast<std::uint16_t>(kept->Count),
          .RecordSize = static_cast<std::uint16_t>(kept->RecordSize)};
}

}  // namespace tarn
