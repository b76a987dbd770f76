/*
 * Keeps a table's index trees in step with its records by building a record's key for each index
 * and adding, removing or replacing it in that index's B-tree. The constructor sets up one TIndex
 * for each index, and Describes tells whether that set still fits the table. An insert runs
 * PrepareKeys, CheckUniquePreparedKeys where wanted, then InsertPreparedKeys; InsertKeys does the
 * work in one call. These steps share the key buffers in TIndex, and TUndoGuard takes changes back
 * from them, so DeleteKeys and ReplaceKeys, which overwrite them, must not come between preparing
 * and inserting.
 */
#include "engine/cursor/RecordWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/base/KeyEncoders.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BTreeUpdate.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/KeyFieldShape.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldKey.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// Name counts because key violations are reported with the kept copy's name. A new descriptor
// member that affects keys or their order has to be compared here too, or Describes would accept
// an outdated set.
bool SameDefinition(const TIndexDescriptor& a, const TIndexDescriptor& b) {
  return a.KeyLength == b.KeyLength && a.Descending == b.Descending && a.CaseInsensitive == b.CaseInsensitive &&
         a.Unique == b.Unique && a.Compression == b.Compression && a.KeyFieldCount == b.KeyFieldCount &&
         a.NoKeyCounts == b.NoKeyCounts && a.KeyFields == b.KeyFields && a.FieldDescending == b.FieldDescending &&
         a.Name == b.Name;
}

}  // namespace

// What is kept for one index from operation to operation. Fields points at descriptors the table
// handed out and does not own them; Shapes records how they looked at that time, for Describes to
// compare.
struct TRecordIndexes::TIndex {
  TIndexDescriptor Definition;
  std::vector<const TFieldDescriptor*> Fields;
  std::vector<TKeyFieldShape> Shapes;
  std::unique_ptr<TIndexKeyComparer> Keys;
  std::unique_ptr<TIndexFilePageStore> Store;
  // The record's key of the operation in progress, and the other key of a
  // change (the key the record had before).
  TKeyBuffer Key;
  TKeyBuffer OtherKey;
  // Where Key goes, when the unique check of the operation found it (held
  // until the insert, or until the operation ends).
  TBTreeUpdate::TInsertPlace Place;
  // True while Place belongs to the present Key. InsertPrepared then goes without a descent of its
  // own, so the flag must be cleared when Key is built anew.
  bool Placed = false;
};

// The key changes one operation made, taken back in reverse order unless
// the operation completes. Taking a change back can fail only on damage
// that the first failure already met; that second failure is not raised
// over the first. The keys are the indexes' own buffers, which hold them
// until the operation ends.
class TRecordIndexes::TUndoGuard {
 public:
  explicit TUndoGuard(TRecordIndexes& indexes) : FIndexes(indexes) {}
  ~TUndoGuard() {
    if (FDone) return;
    // The test reads c before lowering it: with three changes the body sees 2, 1, 0, and the
    // unsigned counter never indexes below zero.
    for (std::size_t c = FCount; c-- > 0;) {
      const TChange& change = FChanges[c];
      TIndex& index = *FIndexes.FIndexes[change.Index];
      // This destructor runs while another exception passes, and one leaving it would end the
      // program. The try stands inside the loop so that a change that cannot be taken back does
      // not stop the attempt on the others.
      try {
        TBTreeUpdate update(*index.Store, *index.Keys);
        switch (change.Kind) {
          case TKind::Added:
            update.DeleteKey(index.Key.data());
            break;
          case TKind::Removed:
            update.InsertKey(index.Key.data(), change.RecordNumber);
            break;
          case TKind::Replaced:
            // The arguments are the reverse of those in ReplaceKeys: the new Key gives way to
            // OtherKey again.
            update.ReplaceKey(index.Key.data(), index.OtherKey.data(), change.RecordNumber);
            break;
        }
      } catch (...) {
      }
    }
  }
  TUndoGuard(const TUndoGuard&) = delete;
  TUndoGuard& operator=(const TUndoGuard&) = delete;

  // The index's Key was added; removed; replaced its OtherKey.
  void Added(std::uint8_t index, std::int32_t recordNumber) { Note(TKind::Added, index, recordNumber); }
  void Removed(std::uint8_t index, std::int32_t recordNumber) { Note(TKind::Removed, index, recordNumber); }
  void Replaced(std::uint8_t index, std::int32_t recordNumber) { Note(TKind::Replaced, index, recordNumber); }
  void Done() { FDone = true; }

 private:
  enum class TKind : std::uint8_t { Added, Removed, Replaced };
  struct TChange {
    TKind Kind;
    std::uint8_t Index;
    std::int32_t RecordNumber;
  };
  // One change an index at most: the primary, 30 secondary indexes.
  void Note(TKind kind, std::uint8_t index, std::int32_t recordNumber) {
    if (FCount >= FChanges.size()) RaiseError(err::IndexBuffersCorrupt, FIndexes.FErrorArgs);
    FChanges[FCount++] = {kind, index, recordNumber};
  }

  TRecordIndexes& FIndexes;
  // Left uninitialised; only the first FCount entries are read.
  std::array<TChange, IndexSlotCount> FChanges;
  std::size_t FCount = 0;
  bool FDone = false;
};

TRecordIndexes::TRecordIndexes(TDataTable& table, TCacheCursor* cursor, TLocaleId locale, TErrorArgs errorArgs)
    : FTable(table), FCursor(cursor), FLocale(locale), FErrorArgs(std::move(errorArgs)) {
  const auto findField = [this](std::int16_t n) -> const TFieldDescriptor* { return FTable.GetFieldDef(n); };
  // The primary index is number 0, so three secondary indexes give four entries, 0 to 3, and an
  // index's number is also its place in FIndexes.
  const std::uint8_t count = static_cast<std::uint8_t>(table.GetSecondaryIndexCount() + 1);
  FIndexes.reserve(count);
  for (std::uint8_t number = 0; number < count; ++number) {
    auto index = std::make_unique<TIndex>();
    index->Definition = table.GetIndexDef(number);
    // Limits how far KeyFields is read, whatever count the definition carries.
    const std::size_t fieldCount = std::min<std::size_t>(index->Definition.KeyFieldCount, MaxIndexKeyFields);
    index->Fields.reserve(fieldCount);
    index->Shapes.reserve(fieldCount);
    for (std::size_t k = 0; k < fieldCount; ++k) {
      const TFieldDescriptor* field = table.GetFieldDef(index->Definition.KeyFields[k]);
      // Raising here lets BuildKey use Fields without null tests.
      if (field == nullptr) RaiseError(err::HeaderCorrupt, FErrorArgs);
      index->Fields.push_back(field);
      index->Shapes.push_back(TKeyFieldShape::Of(field));
    }
    index->Keys = std::make_unique<TIndexKeyComparer>(
        TIndexKeyComparer::ForIndex(number, index->Definition, findField, locale, FErrorArgs));
    index->Store = std::make_unique<TIndexFilePageStore>(table.Standard().Index, number, cursor);
    FIndexes.push_back(std::move(index));
  }
}

bool TRecordIndexes::Describes(TDataTable& table, const TCacheCursor* cursor, TLocaleId locale) const {
  if (&table != &FTable || cursor != FCursor || locale != FLocale) return false;
  // Comparing the counts first means the loop asks the table only for indexes it has.
  if (table.GetSecondaryIndexCount() + 1u != FIndexes.size()) return false;
  for (std::uint8_t number = 0; number < Count(); ++number) {
    const TIndex& index = *FIndexes[number];
    if (!index.Store->Serves(table.Standard().Index)) return false;
    if (!SameDefinition(index.Definition, table.GetIndexDef(number))) return false;
    for (const TKeyFieldShape& shape : index.Shapes) {
      // The field is looked up again by number, since a field of another shape would make the kept
      // Fields build different keys.
      const TFieldDescriptor* field = table.GetFieldDef(shape.Field->FieldNumber);
      if (field == nullptr || !(TKeyFieldShape::Of(field) == shape)) return false;
    }
  }
  return true;
}

// Defined here because destroying the owned entries needs the complete TIndex.
TRecordIndexes::~TRecordIndexes() = default;

// Each key field takes one flag byte (1 for a value, 0 for null) and then GetFieldKeySize bytes,
// left zero for a null. Two fields of key size 4 have their flags at 0 and 5 and end at 10; a
// non-unique index then adds the encoded RecordID at 10 to 13. The record therefore needs its
// final RecordID before its keys are built.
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
    // A system field has no null flag in the record: at Offset 40 its value starts at 40, that of
    // any other field at 41.
    const std::size_t valueOffset = system ? field->Offset : field->Offset + 1u;
    // Tested before either buffer is used: the value must lie inside the record and its slot
    // inside the key buffer.
    if (valueOffset + field->PhysicalSize > record.size() || offset + 1 + keySize > KeyBufferSize) {
      RaiseError(err::DataBuffersCorrupt, FErrorArgs);
    }
    // For a system field the byte at Offset is part of the value, so it must not be read as a null
    // flag.
    const bool hasValue = system || record[field->Offset] != 0;
    key[offset] = hasValue ? 1 : 0;
    if (hasValue) {
      BuildFieldKey(*field, record.data() + valueOffset, key + offset, FLocale, index.Definition.CaseInsensitive);
    }
    offset += 1 + keySize;
  }
  // The RecordID tells records with equal field values apart; DeleteKey gets nothing but the key
  // to find the right entry by.
  if (!index.Keys->IsUnique() && offset + 4 <= KeyBufferSize) {
    // The cast only meets the TRecordImage constructor; the record is read, not changed.
    EncodeIntegerKey(TRecordImage(const_cast<std::uint8_t*>(record.data())).GetRecordID(), key + offset);
  }
}

void TRecordIndexes::CheckUniqueKeys(std::span<const std::uint8_t> record, const std::uint8_t* oldRecord) const {
  for (std::uint8_t number = 0; number < Count(); ++number) {
    const TIndex& index = *FIndexes[number];
    if (!index.Keys->IsUnique()) continue;
    // Local buffers leave any keys prepared in the indexes as they are.
    TKeyBuffer key;
    BuildKey(number, record, key.data());
    if (oldRecord != nullptr) {
      TKeyBuffer oldKey;
      // The old record is taken to be as long as the new one, so oldRecord must point at that many
      // bytes.
      BuildKey(number, std::span<const std::uint8_t>(oldRecord, record.size()), oldKey.data());
      // An unchanged key is in the tree already as the record's own; searching for it would report
      // the record as its own duplicate.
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

void TRecordIndexes::PrepareKeys(std::span<const std::uint8_t> record) {
  // Places kept from an earlier record belong to the keys about to be overwritten.
  DropInsertPlaces();
  for (std::uint8_t number = 0; number < Count(); ++number) BuildKey(number, record, FIndexes[number]->Key.data());
}

void TRecordIndexes::CheckUniquePreparedKeys() {
  for (std::uint8_t number = 0; number < Count(); ++number) {
    TIndex& index = *FIndexes[number];
    if (!index.Keys->IsUnique()) continue;
    // The check's descent is the insert's: its place is kept for it.
    index.Placed = false;
    // A true result means the key is already in the tree. No insert will follow then, so the
    // places found for earlier indexes are dropped before raising.
    if (TBTreeUpdate(*index.Store, *index.Keys).FindInsertPlace(index.Key.data(), index.Place)) {
      DropInsertPlaces();
      RaiseKeyViolation(index.Definition.Name, FErrorArgs);
    }
    index.Placed = true;
  }
}

void TRecordIndexes::DropInsertPlaces() {
  for (const std::unique_ptr<TIndex>& index : FIndexes) {
    index->Place.Clear();
    index->Placed = false;
  }
}

void TRecordIndexes::InsertPreparedKeys(std::int32_t recordNumber, std::optional<std::uint8_t> except) {
  // Nothing is checked for uniqueness on this path; a caller that needs it runs
  // CheckUniquePreparedKeys first.
  InsertPrepared(recordNumber, false, except);
}

// The span points into the index's own buffer, so its bytes last only until the next operation
// that builds keys. A number past the last index throws from at().
std::span<const std::uint8_t> TRecordIndexes::PreparedKey(std::uint8_t number) const {
  const TIndex& index = *FIndexes.at(number);
  return {index.Key.data(), std::min<std::size_t>(index.Keys->GetKeyLength(), KeyBufferSize)};
}

const TIndexKeyComparer& TRecordIndexes::Comparer(std::uint8_t number) const { return *FIndexes.at(number)->Keys; }

// Works on the caller's key, leaves the prepared one alone, and is noted by no TUndoGuard: if a
// later step fails, this key stays.
void TRecordIndexes::InsertKey(std::uint8_t number, const std::uint8_t* key, std::int32_t recordNumber) {
  TIndex& index = *FIndexes.at(number);
  TBTreeUpdate(*index.Store, *index.Keys).InsertKey(key, recordNumber);
}

void TRecordIndexes::InsertKeys(std::span<const std::uint8_t> record, std::int32_t recordNumber, bool checkUnique,
                                std::optional<std::uint8_t> except) {
  PrepareKeys(record);
  InsertPrepared(recordNumber, checkUnique, except);
}

void TRecordIndexes::InsertPrepared(std::int32_t recordNumber, bool checkUnique, std::optional<std::uint8_t> except) {
  // Whatever happens, no place outlives the operation (an index left out,
  // a failure half way).
  struct TPlacesDrop {
    TRecordIndexes& Indexes;
    ~TPlacesDrop() { Indexes.DropInsertPlaces(); }
  } drop{*this};
  TUndoGuard guard(*this);
  for (std::uint8_t number = 0; number < Count(); ++number) {
    // An empty except equals no number, so then every index is handled.
    if (number == except) continue;
    TIndex& index = *FIndexes[number];
    TBTreeUpdate update(*index.Store, *index.Keys);
    // FindInsertPlace also fills Place, which the insert below needs, so its call has to stand
    // before the checkUnique test that could cut the condition short. A place already kept saves
    // the descent.
    if (!index.Placed && update.FindInsertPlace(index.Key.data(), index.Place) && checkUnique &&
        index.Keys->IsUnique()) {
      RaiseKeyViolation(index.Definition.Name, FErrorArgs);
    }
    // The insert changes the tree, so the place is good for this one use.
    index.Placed = false;
    update.InsertKeyAt(index.Key.data(), recordNumber, index.Place);
    // Noted only after the insert succeeded, so that the guard does not try to delete a key that
    // never went in.
    guard.Added(number, recordNumber);
  }
  guard.Done();
}

void TRecordIndexes::DeleteKeys(std::span<const std::uint8_t> record, std::int32_t recordNumber,
                                std::optional<std::uint8_t> except) {
  TUndoGuard guard(*this);
  for (std::uint8_t number = 0; number < Count(); ++number) {
    if (number == except) continue;
    TIndex& index = *FIndexes[number];
    // Built in the index's own buffer because the guard inserts it again from there if a later
    // index fails. The record must still hold the values, and the RecordID, that its keys were
    // built from.
    BuildKey(number, record, index.Key.data());
    TBTreeUpdate(*index.Store, *index.Keys).DeleteKey(index.Key.data());
    // DeleteKey works by key alone; the record number is needed only to put the key back.
    guard.Removed(number, recordNumber);
  }
  guard.Done();
}

bool TRecordIndexes::ReplaceKeys(std::span<const std::uint8_t> oldRecord, std::span<const std::uint8_t> newRecord,
                                 std::int32_t recordNumber) {
  TUndoGuard guard(*this);
  bool changed = false;
  for (std::uint8_t number = 0; number < Count(); ++number) {
    TIndex& index = *FIndexes[number];
    BuildKey(number, oldRecord, index.OtherKey.data());
    BuildKey(number, newRecord, index.Key.data());
    // A change to fields outside this index leaves its key equal, and the tree is not touched. If
    // that holds for all indexes, the method returns false.
    if (std::memcmp(index.OtherKey.data(), index.Key.data(), index.Keys->GetKeyLength()) == 0) continue;
    TBTreeUpdate(*index.Store, *index.Keys).ReplaceKey(index.OtherKey.data(), index.Key.data(), recordNumber);
    // Both buffers must stay as they are from here on, since taking this back swaps Key for
    // OtherKey.
    guard.Replaced(number, recordNumber);
    changed = true;
  }
  guard.Done();
  return changed;
}

}  // namespace tarn
