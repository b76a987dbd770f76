// What a BLOB field's stored values show of their compression, for the
// header repair of a descriptor whose compression level was lost.
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/BlobBuffer.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/BlobFile.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"

namespace tarn {

namespace {

// The slots looked at: enough to meet a stored value in any table that
// has them, few enough that a repair of a large table does not wait on it.
constexpr std::uint32_t kProbedSlots = 4096;

}  // namespace

std::optional<bool> TDataTable::StoredValuesCompressed(const TFieldDescriptor& Field) {
  if (!IsFileOpen(TTableFileKind::Blob)) return std::nullopt;
  TDataFile& data = Standard().Data;
  const std::uint32_t recordSize = data.GetHeader().RecordSize;
  // The header's record size and count may be damaged themselves: only
  // slots the file holds whole, with the field inside them, are read.
  if (!IsDataHeaderInBounds(data.GetHeader()) || Field.Offset + 9u > recordSize) return std::nullopt;
  const std::int64_t bytes = std::max<std::int64_t>(0, data.GetSize() - data.GetHeaderSize());
  const auto slots = static_cast<std::uint32_t>(
      std::min<std::int64_t>({bytes / recordSize, static_cast<std::int64_t>(data.GetHeader().NextRecordNumber) - 1,
                              static_cast<std::int64_t>(kProbedSlots)}));
  TBlobFileStore store(Standard().Blob);
  std::vector<std::uint8_t> stored;
  for (std::uint32_t r = 1; r <= slots; ++r) {
    std::uint8_t slot[9] = {};
    bool live = false;
    TRecord* record = nullptr;
    while (!GetRecordBuffer(nullptr, r, false, 0, record)) {
    }
    if (record == nullptr) return std::nullopt;
    live = record->GetRecordState() != RecordStateDeleted;
    std::copy_n(record->Bytes() + Field.Offset, sizeof slot, slot);
    ReleaseRecordBuffer(record);
    const std::int32_t first = ReadI32LE(slot + 1);
    if (!live || slot[0] == 0 || first <= 0) continue;
    try {
      if (ReadBlobValue(store, first, ReadI32LE(slot + 5), stored) != TBlobReadResult::Read || stored.empty()) continue;
    } catch (const ETarnEngineError&) {
      continue;
    }
    try {
      TByteBuffer plain;
      Engine().DecompressWithin(stored.data(), stored.size(), MaxBlobValueSize, plain);
      return true;
    } catch (const ETarnEngineError&) {
      return false;
    }
  }
  return std::nullopt;
}

}  // namespace tarn
