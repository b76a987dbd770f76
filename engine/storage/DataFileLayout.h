// How a data file is laid out as its own bytes show it: how many field
// descriptors follow the header, and how long a record slot is. The header
// states both (field count, record size) and a third value that depends on
// them (the next record number); the descriptors and the file's length
// state them again. One damaged byte makes one of those statements wrong,
// so the layout is never taken from one of them alone: each candidate
// (every field count the file has room for, with the header's record size
// and the size its descriptors give) is weighed by the facts it agrees
// with, and the one that agrees with most is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/DataHeader.h"

namespace tarn {

// What the layout solver reads of a data file.
class TDataFileImage {
 public:
  virtual ~TDataFileImage() = default;
  virtual std::int64_t GetSize() = 0;
  // The first count descriptors as they lie after the header, deciphered
  // (count never reaches past the end of the file).
  virtual std::vector<std::uint8_t> ReadDescriptorBytes(std::size_t count) = 0;
  // The first 16 bytes of the record slot at offset, deciphered (the slot
  // lies wholly inside the file).
  virtual std::array<std::uint8_t, 16> ReadSlotStart(std::int64_t offset) = 0;
};

// One way to lay the file out.
struct TDataFileLayout {
  std::uint16_t FieldCount = 0;
  std::uint16_t RecordSize = 0;
  bool operator==(const TDataFileLayout& other) const = default;
};

// The layout of the file that agrees with most of these facts:
// - the header's field count;
// - the header's record size;
// - the size of the record the descriptors' fields make;
// - the descriptors run up to this count and no further (the last one is
//   numbered or placed as its position says, the one after it is not);
// - the file holds whole record slots after the descriptors,
// - as many as the header's next record number counts;
// - the slots read as records (a first, a middle and a last one: state,
//   RecordID, deleted-slot link).
// On a tie, the one
// whose record size the descriptors give, then the header's field count.
// The header's own values come back when no layout agrees with five of the
// facts (a file cut inside its descriptors, or too short for its header).
TDataFileLayout SolveDataFileLayout(const TDataHeader& header, TDataFileImage& file);

}  // namespace tarn
