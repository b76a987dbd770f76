// The table and the changes the durability tests make and check: a shop
// table with a memo and a binary BLOB field and three indexes (RecordID,
// a unique ByCode, ByName), whose every value follows from the record's
// Code and Generation, so that a reader can tell a value that is whole and
// current from one that is torn, stale or another record's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {
class TDataCursor;
struct TTableStructure;
}  // namespace tarn

namespace tarn::durability {

constexpr const char* kShopTable = "shop";

// An engine of this process over the folder at path. A test that forks
// makes one in each process after the fork and none before it.
struct TShop {
  explicit TShop(const std::string& path, bool forceFlush = false) {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    session->SetForceBufferFlush(forceFlush);
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// Creates the table in folder (replacing one of that name).
void CreateShopTable(TDataDirectory& folder);

// The shop table the administrative requests are cut on: records 1 ..
// kRequestRecords, those of kRequestDeleted deleted, so that optimise has
// slots to drop and the rest keep holes between them.
constexpr std::int32_t kRequestRecords = 24;
inline const std::set<std::int32_t> kRequestDeleted = {3, 10, 11, 19};
// The table whose index rebuild writes many pages, every 7th record deleted.
constexpr std::int32_t kRebuildRecords = 600;
std::set<std::int32_t> EverySeventh(std::int32_t records);
// Creates the shop table with records 1 .. records, then deletes those of
// deleted.
void FillShopTable(TDataDirectory& folder, std::int32_t records, const std::set<std::int32_t>& deleted);

// A cursor of folder on the table, not open.
std::unique_ptr<TDataCursor> ShopCursor(TDataDirectory& folder);

// Alters the closed table as change says to its structure, without a
// data-lost routine: what cannot be kept goes. Throws when the
// alteration stops.
void AlterShopTable(TDataDirectory& folder, const std::function<void(TTableStructure&)>& change);

// The values of the record with code in its generation. Some are null:
// an empty memo or picture is stored as none.
std::string ShopName(std::int32_t code, std::int32_t generation);
std::string ShopNotes(std::int32_t code, std::int32_t generation);
std::string ShopPicture(std::int32_t code, std::int32_t generation);

// One record as read back.
struct TShopRow {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  std::int32_t Code = 0;
  std::int32_t Generation = 0;
  std::int32_t Serial = 0;
  std::string Name;
  std::string Notes;
  std::string Picture;
  // False when an alteration dropped the Picture field.
  bool HasPicture = true;

  // Name, notes and picture are those of its code and generation.
  bool HoldsItsValues() const;
};

// Changes the table through one cursor of folder; every change holds the
// write lock for its post and flushes as the session says. The cursor is
// shared unless exclusive asks for the table alone.
class TShopWriter {
 public:
  explicit TShopWriter(TDataDirectory& folder, bool exclusive = false);
  ~TShopWriter();
  TShopWriter(const TShopWriter&) = delete;
  TShopWriter& operator=(const TShopWriter&) = delete;

  // The new record as stored (its RecordID and Serial assigned).
  TShopRow Append(std::int32_t code, std::int32_t generation);
  // Locks the record of code, reads it and stores its next generation
  // with new values; the row as stored. False when no record has that
  // code. Passes on the refusal of a lock (10258) or a record changed
  // meanwhile (8708), with the edit ended.
  bool Edit(std::int32_t code, TShopRow& stored);
  // False when no record has that code; passes on a refusal as Edit.
  bool Delete(std::int32_t code);

  TDataCursor& Cursor() { return *FCursor; }

 private:
  // Stands on the record of code, its image into FRecord.
  bool Find(std::int32_t code);
  void PutValues(std::int32_t code, std::int32_t generation);
  TShopRow StoredRow() const;

  std::unique_ptr<TDataCursor> FCursor;
  std::vector<std::uint8_t> FRecord;
};

// Every live record of the table in folder, in natural order. Each field is
// found by its name, so that the table read may be one an alteration
// renumbered, retyped (an integer widened) or left without its picture.
std::vector<TShopRow> ReadShopRows(TDataDirectory& folder);

// The physical records an index of the table reaches, in its order (index
// number 255: natural order).
std::vector<std::int32_t> RecordsInOrder(TDataDirectory& folder, std::uint8_t index);

// Walks every index of the table as it stands (those an alteration or an
// added index made too) and compares it with natural order: the same
// records, each once, the primary index in RecordID order and ByCode in
// code order. One line per difference (a raised error too); none when
// every index reaches exactly the records natural order reads.
std::vector<std::string> WalkIndexes(TDataDirectory& folder);

// The checks of RepairTable over the closed table: true when nothing was
// found; the findings go to lines.
bool VerifyShopTable(TDataDirectory& folder, std::vector<std::string>* lines = nullptr);
bool RepairShopTable(TDataDirectory& folder, std::vector<std::string>* lines = nullptr);

}  // namespace tarn::durability
