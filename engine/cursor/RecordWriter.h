// The keys a stored record has in every index of its table, kept in step
// with the record as it is added, changed and deleted. Each operation is
// all or nothing over the cached index pages: when one index fails (a page
// that cannot be had, a damaged tree) the keys the operation already put in
// or took out of the other indexes are put back, so a later flush never
// writes indexes that disagree with the records.
//
// Runs under the table write lock or on a table opened exclusively.
//
// An operation builds each index's key of a record once (PrepareKeys) and
// every step after it (the unique checks, the inserts, taking them back)
// works on those keys. A cursor keeps one for its writes as long as it
// still describes the table's indexes (Describes): building it takes a
// comparer and a page store for every index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/IndexKey.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/DataTable.h"

namespace tarn {

class TRecordIndexes {
 public:
  TRecordIndexes(TDataTable& table, TCacheCursor* cursor, TLocaleId locale, TErrorArgs errorArgs);
  ~TRecordIndexes();
  TRecordIndexes(const TRecordIndexes&) = delete;
  TRecordIndexes& operator=(const TRecordIndexes&) = delete;

  // The primary index and every secondary one, in that order.
  std::uint8_t Count() const { return static_cast<std::uint8_t>(FIndexes.size()); }
  // Whether this was made for table, cursor and locale and the table's
  // indexes and their key fields are still those it was made for: another
  // cursor may have added, dropped or rebuilt one meanwhile.
  bool Describes(TDataTable& table, const TCacheCursor* cursor, TLocaleId locale) const;
  // The key of record in index number (a key buffer, of which the key
  // length is written); a key that is not unique ends with the record's
  // RecordID.
  void BuildKey(std::uint8_t number, std::span<const std::uint8_t> record, std::uint8_t* key) const;

  // Raises 9729 naming the first unique index (primary first) where the
  // key of record is present already. With oldRecord (a change) an index
  // whose key stays the same is not checked.
  void CheckUniqueKeys(std::span<const std::uint8_t> record, const std::uint8_t* oldRecord) const;

  // The keys of record in every index, kept for the calls below until the
  // next PrepareKeys.
  void PrepareKeys(std::span<const std::uint8_t> record);
  // CheckUniqueKeys and InsertKeys over the prepared keys. The check keeps
  // each unique index's place of the key for the insert: nothing may
  // change those indexes between the two.
  void CheckUniquePreparedKeys();
  // Index except (one whose keys are held back, TDeferredIndexKeys) is left
  // alone.
  void InsertPreparedKeys(std::int32_t recordNumber, std::optional<std::uint8_t> except = std::nullopt);
  // Index number's prepared key, its key length long, and its comparer.
  std::span<const std::uint8_t> PreparedKey(std::uint8_t number) const;
  const TIndexKeyComparer& Comparer(std::uint8_t number) const;
  // Puts key of recordNumber into index number alone.
  void InsertKey(std::uint8_t number, const std::uint8_t* key, std::int32_t recordNumber);
  // Gives up the places the last check kept (the operation ended without
  // its insert); their pages are unpinned.
  void DropInsertPlaces();

  // With checkUnique each unique index refuses a key it holds already
  // (9729), and the keys put into the indexes before it are taken out.
  // Index except (an index being built, which never held the record's key)
  // is left alone.
  void InsertKeys(std::span<const std::uint8_t> record, std::int32_t recordNumber, bool checkUnique = false,
                  std::optional<std::uint8_t> except = std::nullopt);
  void DeleteKeys(std::span<const std::uint8_t> record, std::int32_t recordNumber,
                  std::optional<std::uint8_t> except = std::nullopt);
  // Replaces the keys that differ between the two images; true when any
  // did.
  bool ReplaceKeys(std::span<const std::uint8_t> oldRecord, std::span<const std::uint8_t> newRecord,
                   std::int32_t recordNumber);

 private:
  struct TIndex;
  void CheckUniqueKey(std::uint8_t number, const std::uint8_t* key) const;
  void InsertPrepared(std::int32_t recordNumber, bool checkUnique, std::optional<std::uint8_t> except);
  class TUndoGuard;

  TDataTable& FTable;
  const TCacheCursor* FCursor;
  TLocaleId FLocale;
  TErrorArgs FErrorArgs;
  std::vector<std::unique_ptr<TIndex>> FIndexes;
};

}  // namespace tarn
