/*
 * Collects first-block and stamp pairs from BLOB fields by reading record slots directly with Seek
 * and Read, not through cached buffers. The field descriptors give the offsets to look at. Slots
 * spread over the file are then read one at a time, decrypted if the file has a cipher, and
 * filtered for live records and filled, unseen values.
 */
#include "engine/storage/BlobReferenceSample.h"

#include <algorithm>
#include <set>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// Enough values to tell every size apart, few enough that the sizes are
// all tried in a moment; the slots read to find them.
constexpr std::size_t kReferences = 64;
constexpr std::int64_t kSlotsRead = 512;
// A BLOB field in a record: value flag, first block, version stamp.
constexpr std::size_t kBlobSlotSize = 9;

}  // namespace

std::vector<TBlobValueReference> SampleBlobReferences(TDataFile& Data) {
  std::vector<TBlobValueReference> references;
  const std::int64_t recordSize = Data.GetHeader().RecordSize;
  // A zero or negative record size also ends here, before it can divide the file length below.
  if (recordSize < static_cast<std::int64_t>(RecordHashOffset + RecordHashSize) || recordSize % 8 != 0) {
    return references;
  }
  std::vector<std::size_t> offsets;
  for (std::int32_t i = 1; i <= Data.GetFieldCount(); ++i) {
    const TFieldDescriptor* field = Data.GetFieldDef(i);
    if (field != nullptr && field->DataType == dt::Blob && static_cast<std::int64_t>(field->Offset + kBlobSlotSize) <= recordSize) {
      offsets.push_back(field->Offset);
    }
  }
  const std::int64_t start = Data.GetHeaderSize();
  // Rounds down, so a partial record at the end of the file is not counted.
  const std::int64_t slots = std::max<std::int64_t>(0, Data.GetSize() - start) / recordSize;
  if (offsets.empty() || slots == 0) return references;
  const std::int64_t read = std::min(slots, kSlotsRead);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
  std::set<std::int32_t> seen;
  for (std::int64_t i = 0; i < read && references.size() < kReferences; ++i) {
    // Spreads the reads evenly: with 10000 slots and 512 reads, i = 1 gives slot 19 and i = 511
    // gives 9980. With 512 slots or fewer, slot equals i.
    const std::int64_t slot = i * slots / read;
    {
      TFileSectionGuard guard(Data);
      Data.Seek(kSeekStart, start + slot * recordSize);
      Data.Read(record.data(), recordSize);
    }
    // Must come before the state byte is tested, since the cipher covers the whole record.
    if (TTableCipher* cipher = Data.GetCipher()) cipher->DecryptBuffer(record.data(), record.size());
    if (record[RecordStateOffset] == RecordStateDeleted) continue;
    for (const std::size_t offset : offsets) {
      const std::int32_t first = ReadI32LE(record.data() + offset + 1);
      if (record[offset] == 0 || first <= 0 || !seen.insert(first).second) continue;
      references.push_back({.FirstBlock = first, .Stamp = ReadI32LE(record.data() + offset + 5)});
    }
  }
  return references;
}

}  // namespace tarn
