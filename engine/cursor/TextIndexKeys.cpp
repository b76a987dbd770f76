/*
 * Builds the keys of word entries and searches or changes the index tree with them. Each tree
 * operation runs through a short-lived search or update object over the shared FStore and FKeys.
 * Insert and DeleteIfPresent append to FChanges once the tree call has returned, and TakeBack goes
 * through that list in reverse with the opposite operation. A caller builds a key, applies it, and
 * calls Keep before the object goes away if the changes are to last.
 */
#include "engine/cursor/TextIndexKeys.h"

#include <algorithm>
#include <cstring>

#include "engine/base/KeyEncoders.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BTreeUpdate.h"
#include "engine/cursor/CursorPosition.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

namespace {

constexpr std::size_t kNullFlagOffset = 0;
constexpr std::size_t kFieldOffset = 1;
constexpr std::size_t kWordOffset = 3;
constexpr std::size_t kWordSize = 61;  // the word and its terminating zero
constexpr std::size_t kRecordIDOffset = kWordOffset + kWordSize;  // 64

static_assert(kRecordIDOffset + 4 == TextIndexKeyLength);
static_assert(kWordSize == MaxIndexWordLength + 1, "the splitter keeps as much of a word as a key holds");

}  // namespace

TTextIndexKeys::TTextIndexKeys(TIndexFile& file, TCacheCursor* cursor, TLocaleId locale)
    : FLocale(locale), FKeys(TIndexKeyComparer::ForTextIndex(locale)), FStore(file, TextIndexNumber, cursor) {}

TTextIndexKeys::~TTextIndexKeys() {
  if (!FKept) TakeBack();
}

void TTextIndexKeys::BuildWordKey(TLocaleId locale, std::int16_t field, const std::string& word,
                                  std::int32_t recordID, std::uint8_t* key) {
  // Zeroing first makes the unused bytes the same in every key of a word and ends the word: of a
  // 70-character word, 60 characters go to bytes 3 to 62 and byte 63 stays zero.
  std::memset(key, 0, TextIndexKeyLength);
  key[kNullFlagOffset] = 1;
  EncodeWordKey(static_cast<std::uint16_t>(field), key + kFieldOffset);
  // The slot's last byte stays zero: case mapping ends there.
  std::memcpy(key + kWordOffset, word.data(), std::min(word.size(), MaxIndexWordLength));
  LocaleStrUpper(locale, reinterpret_cast<char*>(key + kWordOffset));
  EncodeIntegerKey(recordID, key + kRecordIDOffset);
}

void TTextIndexKeys::Insert(const std::uint8_t* key, std::int32_t recordNumber) {
  TBTreeUpdate(FStore, FKeys).InsertKey(key, recordNumber);
  FChanges.push_back({true, recordNumber, std::vector<std::uint8_t>(key, key + TextIndexKeyLength)});
}

bool TTextIndexKeys::DeleteIfPresent(const std::uint8_t* key) {
  TCursorPosition position;
  const TSeekResult seek = TBTreeSearch(FStore, FKeys).SeekKey(key, {}, position);
  // The write lock is held: nobody can have changed the tree meanwhile.
  if (seek.Restart) RaiseDamaged();
  if (!seek.Found) return false;
  // The number is read while the entry still exists, because TakeBack needs it to insert the key
  // again.
  const std::int32_t recordNumber = position.GetCurrentRecordNumber();
  TBTreeUpdate(FStore, FKeys).DeleteKey(key);
  FChanges.push_back({false, recordNumber, std::vector<std::uint8_t>(key, key + TextIndexKeyLength)});
  return true;
}

bool TTextIndexKeys::Contains(const std::uint8_t* key, std::int32_t recordNumber) {
  const TSeekResult seek = TBTreeSearch(FStore, FKeys).KeyHasRecord(key, recordNumber);
  if (seek.Restart) RaiseDamaged();
  return seek.Found;
}

// Taking a change back can fail only on damage that the first failure met
// already; that second failure is not raised over the first.
void TTextIndexKeys::TakeBack() noexcept {
  // Order matters when a key was deleted for record 5 and then inserted for record 9: the insert
  // is undone first, then the old entry returns.
  for (auto change = FChanges.rbegin(); change != FChanges.rend(); ++change) {
    // Each change has its own try, so one that fails does not keep the older ones from being
    // undone.
    try {
      TBTreeUpdate update(FStore, FKeys);
      if (change->Inserted) {
        update.DeleteKey(change->Key.data());
      } else {
        update.InsertKey(change->Key.data(), change->RecordNumber);
      }
    } catch (...) {
    }
  }
  FChanges.clear();
}

void TTextIndexKeys::RaiseDamaged() const { RaiseError(err::IndexBuffersCorrupt, FStore.ErrorArgs()); }

}  // namespace tarn
