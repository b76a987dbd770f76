#include "engine/cursor/RecordWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/KeyEncoders.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BTreeUpdate.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldKey.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

struct TRecordIndexes::TIndex {
  TIndexDescriptor Definition;
  std::vector<const TFieldDescriptor*> Fields;
  std::unique_ptr<TIndexKeyComparer> Keys;
  std::unique_ptr<TIndexFilePageStore> Store;
};

// The key changes one operation made, taken back in reverse order unless
// the operation completes. Taking a change back can fail only on damage
// that the first failure already met; that second failure is not raised
// over the first.
class TRecordIndexes::TUndoGuard {
 public:
  explicit TUndoGuard(TRecordIndexes& indexes) : FIndexes(indexes) { FChanges.reserve(indexes.Count()); }
  ~TUndoGuard() {
    if (FDone) return;
    for (auto change = FChanges.rbegin(); change != FChanges.rend(); ++change) {
      try {
        TBTreeUpdate update(*FIndexes.FIndexes[change->Index]->Store, *FIndexes.FIndexes[change->Index]->Keys);
        if (change->Removed.empty()) {
          update.DeleteKey(change->Added.data());
        } else if (change->Added.empty()) {
          update.InsertKey(change->Removed.data(), change->RecordNumber);
        } else {
          update.ReplaceKey(change->Added.data(), change->Removed.data(), change->RecordNumber);
        }
      } catch (...) {
      }
    }
  }
  TUndoGuard(const TUndoGuard&) = delete;
  TUndoGuard& operator=(const TUndoGuard&) = delete;

  // Only the key length of each key is kept: a key buffer is some 4 KB, a
  // key mostly a few dozen bytes.
  void Added(std::uint8_t index, const TKeyBuffer& key, std::int32_t recordNumber) {
    FChanges.push_back({index, recordNumber, Copy(index, key), {}});
  }
  void Removed(std::uint8_t index, const TKeyBuffer& key, std::int32_t recordNumber) {
    FChanges.push_back({index, recordNumber, {}, Copy(index, key)});
  }
  void Replaced(std::uint8_t index, const TKeyBuffer& oldKey, const TKeyBuffer& newKey, std::int32_t recordNumber) {
    FChanges.push_back({index, recordNumber, Copy(index, newKey), Copy(index, oldKey)});
  }
  void Done() { FDone = true; }

 private:
  std::vector<std::uint8_t> Copy(std::uint8_t index, const TKeyBuffer& key) const {
    const std::size_t length = std::min<std::size_t>(FIndexes.FIndexes[index]->Keys->GetKeyLength(), key.size());
    return std::vector<std::uint8_t>(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
  }

  struct TChange {
    std::uint8_t Index;
    std::int32_t RecordNumber;
    std::vector<std::uint8_t> Added;
    std::vector<std::uint8_t> Removed;
  };
  TRecordIndexes& FIndexes;
  std::vector<TChange> FChanges;
  bool FDone = false;
};

TRecordIndexes::TRecordIndexes(TDataTable& table, TCacheCursor* cursor, TLocaleId locale, TErrorArgs errorArgs)
    : FTable(table), FLocale(locale), FErrorArgs(std::move(errorArgs)) {
  const auto findField = [this](std::int16_t n) -> const TFieldDescriptor* { return FTable.GetFieldDef(n); };
  const std::uint8_t count = static_cast<std::uint8_t>(table.GetSecondaryIndexCount() + 1);
  FIndexes.reserve(count);
  for (std::uint8_t number = 0; number < count; ++number) {
    auto index = std::make_unique<TIndex>();
    index->Definition = table.GetIndexDef(number);
    const std::size_t fieldCount = std::min<std::size_t>(index->Definition.KeyFieldCount, MaxIndexKeyFields);
    index->Fields.reserve(fieldCount);
    for (std::size_t k = 0; k < fieldCount; ++k) {
      const TFieldDescriptor* field = table.GetFieldDef(index->Definition.KeyFields[k]);
      if (field == nullptr) RaiseError(err::HeaderCorrupt, FErrorArgs);
      index->Fields.push_back(field);
    }
    index->Keys = std::make_unique<TIndexKeyComparer>(
        TIndexKeyComparer::ForIndex(number, index->Definition, findField, locale, FErrorArgs));
    index->Store = std::make_unique<TIndexFilePageStore>(table.Standard().Index, number, cursor);
    FIndexes.push_back(std::move(index));
  }
}

TRecordIndexes::~TRecordIndexes() = default;

void TRecordIndexes::BuildKey(std::uint8_t number, std::span<const std::uint8_t> record, std::uint8_t* key) const {
  const TIndex& index = *FIndexes[number];
  // The fields fill exactly the key length; whatever lies past it is never
  // read, and clearing a whole key buffer for each key of each write costs
  // more than building the key.
  std::memset(key, 0, std::min<std::size_t>(index.Keys->GetKeyLength(), KeyBufferSize));
  std::size_t offset = 0;
  for (const TFieldDescriptor* field : index.Fields) {
    const std::size_t keySize = GetFieldKeySize(*field);
    const bool system = IsSystemField(*field);
    const std::size_t valueOffset = system ? field->Offset : field->Offset + 1u;
    if (valueOffset + field->PhysicalSize > record.size() || offset + 1 + keySize > KeyBufferSize) {
      RaiseError(err::DataBuffersCorrupt, FErrorArgs);
    }
    const bool hasValue = system || record[field->Offset] != 0;
    key[offset] = hasValue ? 1 : 0;
    if (hasValue) {
      BuildFieldKey(*field, record.data() + valueOffset, key + offset, FLocale, index.Definition.CaseInsensitive);
    }
    offset += 1 + keySize;
  }
  if (!index.Keys->IsUnique() && offset + 4 <= KeyBufferSize) {
    EncodeIntegerKey(TRecordImage(const_cast<std::uint8_t*>(record.data())).GetRecordID(), key + offset);
  }
}

void TRecordIndexes::CheckUniqueKeys(std::span<const std::uint8_t> record, const std::uint8_t* oldRecord) const {
  for (std::uint8_t number = 0; number < Count(); ++number) {
    const TIndex& index = *FIndexes[number];
    if (!index.Keys->IsUnique()) continue;
    TKeyBuffer key;
    BuildKey(number, record, key.data());
    if (oldRecord != nullptr) {
      TKeyBuffer oldKey;
      BuildKey(number, std::span<const std::uint8_t>(oldRecord, record.size()), oldKey.data());
      if (std::memcmp(key.data(), oldKey.data(), index.Keys->GetKeyLength()) == 0) continue;
    }
    CheckUniqueKey(number, key.data());
  }
}

void TRecordIndexes::CheckUniqueKey(std::uint8_t number, const std::uint8_t* key) const {
  const TIndex& index = *FIndexes[number];
  TBTreeSearch search(*index.Store, *index.Keys);
  const TSeekResult result = search.KeyExists(key);
  // The write lock is held: nobody can have changed the tree meanwhile.
  if (result.Restart) RaiseError(err::IndexBuffersCorrupt, FErrorArgs);
  if (result.Found) RaiseKeyViolation(index.Definition.Name, FErrorArgs);
}

void TRecordIndexes::InsertKeys(std::span<const std::uint8_t> record, std::int32_t recordNumber, bool checkUnique,
                                std::optional<std::uint8_t> except) {
  TUndoGuard guard(*this);
  for (std::uint8_t number = 0; number < Count(); ++number) {
    if (number == except) continue;
    TKeyBuffer key;
    BuildKey(number, record, key.data());
    if (checkUnique && FIndexes[number]->Keys->IsUnique()) CheckUniqueKey(number, key.data());
    TBTreeUpdate(*FIndexes[number]->Store, *FIndexes[number]->Keys).InsertKey(key.data(), recordNumber);
    guard.Added(number, key, recordNumber);
  }
  guard.Done();
}

void TRecordIndexes::DeleteKeys(std::span<const std::uint8_t> record, std::int32_t recordNumber,
                                std::optional<std::uint8_t> except) {
  TUndoGuard guard(*this);
  for (std::uint8_t number = 0; number < Count(); ++number) {
    if (number == except) continue;
    TKeyBuffer key;
    BuildKey(number, record, key.data());
    TBTreeUpdate(*FIndexes[number]->Store, *FIndexes[number]->Keys).DeleteKey(key.data());
    guard.Removed(number, key, recordNumber);
  }
  guard.Done();
}

bool TRecordIndexes::ReplaceKeys(std::span<const std::uint8_t> oldRecord, std::span<const std::uint8_t> newRecord,
                                 std::int32_t recordNumber) {
  TUndoGuard guard(*this);
  bool changed = false;
  for (std::uint8_t number = 0; number < Count(); ++number) {
    TKeyBuffer oldKey;
    TKeyBuffer newKey;
    BuildKey(number, oldRecord, oldKey.data());
    BuildKey(number, newRecord, newKey.data());
    if (std::memcmp(oldKey.data(), newKey.data(), FIndexes[number]->Keys->GetKeyLength()) == 0) continue;
    TBTreeUpdate(*FIndexes[number]->Store, *FIndexes[number]->Keys)
        .ReplaceKey(oldKey.data(), newKey.data(), recordNumber);
    guard.Replaced(number, oldKey, newKey, recordNumber);
    changed = true;
  }
  guard.Done();
  return changed;
}

}  // namespace tarn
