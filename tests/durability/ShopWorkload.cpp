/*
 * Builds, changes, reads back and checks a test table whose name, notes and picture are computed
 * from each record's code and generation, so a reader can tell from the record alone whether its
 * contents belong together. TShopWriter makes the changes through one cursor and one record
 * buffer, which each call overwrites. ReadShopRows gathers the rows with fresh cursors, and
 * WalkIndexes checks that the indexes reach the same records as natural order. The table must be
 * created before a writer opens it, and writer and reader must share the same value functions.
 */
#include "tests/durability/ShopWorkload.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCopy.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/RecordImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::durability {

namespace {

// Field numbers count from 1 and must match the order of the fields in CreateShopTable. The writer
// relies on them, while ReadShopRows looks fields up by name.
constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kGeneration = 3;
constexpr std::int16_t kSerial = 4;
constexpr std::int16_t kNotes = 5;
constexpr std::int16_t kPicture = 6;
constexpr std::uint16_t kNameSize = 20;

// A small, well-mixed number from a record's code and generation, so that
// neighbouring records and generations differ in length and content.
std::uint32_t Mix(std::int32_t code, std::int32_t generation, std::uint32_t salt) {
  // The arithmetic is unsigned, so overflow wraps and the result is the same on each run. The salt
  // gives one record several independent numbers: 1 for the name, 2 and 3 for the lengths of notes
  // and picture, 4 and up for the picture's bytes.
  std::uint32_t x = static_cast<std::uint32_t>(code) * 2654435761u ^ static_cast<std::uint32_t>(generation) * 40503u ^
                    salt * 2246822519u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return x;
}

// Gives 0 for a field the table lacks and when GetFieldValue returns true, so a caller can't tell
// these from a stored 0. A field altered to LargeInt is read at its full eight bytes and then
// narrowed, which keeps values in the 32-bit range intact.
std::int32_t IntegerField(const TDataCursor& cursor, std::int32_t field, std::span<const std::uint8_t> record) {
  std::uint8_t value[8] = {};
  if (field == 0 || cursor.GetFieldValue(field, record, value)) return 0;
  if (cursor.GetFieldDesc(field).DataType == dt::LargeInt) return static_cast<std::int32_t>(ReadI64LE(value));
  return ReadI32LE(value);
}

// The table's field of that name, by position; 0 when it has none.
std::int32_t FieldNamed(const TDataCursor& cursor, const std::string& name) {
  for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
    if (cursor.GetFieldDesc(i).FieldName == name) return i;
  }
  return 0;
}

// Writes exactly four bytes, so the field must still be a 32-bit integer.
void SetIntegerField(const TDataCursor& cursor, std::int16_t field, std::span<std::uint8_t> record,
                     std::int32_t number) {
  std::uint8_t value[4];
  WriteI32LE(value, number);
  cursor.SetFieldValue(field, record, false, false, value);
}

}  // namespace

void CreateShopTable(TDataDirectory& folder) {
  using testing::MakeField;
  using testing::MakeIndex;
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, kNameSize, 0),
                      MakeField(kCode, "Code", dt::Integer, 0, 0),
                      MakeField(kGeneration, "Generation", dt::Integer, 0, 0),
                      MakeField(kSerial, "Serial", dt::Integer, 0, 0, st::AutoInc),
                      MakeField(kNotes, "Notes", dt::Blob, 0, 0, st::Memo),
                      MakeField(kPicture, "Picture", dt::Blob, 0, 0)};
  // The position in this list is the index number: WalkIndexes counts on the primary index being 0
  // and ByCode being 1.
  structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode}), MakeIndex("ByName", {kName}, false)};
  // Small pages and blocks: trees split and merge, values take chains.
  CreateTableFiles(folder, kShopTable, {.IndexPageSize = 1024, .BlobBlockSize = 128}, structure, {},
                   {.Replace = true});
}

std::unique_ptr<TDataCursor> ShopCursor(TDataDirectory& folder) {
  auto cursor = std::make_unique<TDataCursor>(folder);
  cursor->SetTableName(kShopTable);
  return cursor;
}

void AlterShopTable(TDataDirectory& folder, const std::function<void(TTableStructure&)>& change) {
  auto cursor = ShopCursor(folder);
  cursor->Open({.Exclusive = true});
  // Locale, page size and block size are carried over from the table as it stands, so the callback
  // changes the structure and nothing else. The cursor is closed once the definition is read, and
  // the alteration then runs through the same cursor.
  TTableCopyDefinition definition = DefineTableCopy(*cursor, true);
  cursor->Close();
  TAlterTableArguments arguments;
  arguments.LocaleID = definition.Properties.LocaleID;
  arguments.IndexPageSize = definition.Properties.IndexPageSize;
  arguments.BlobBlockSize = definition.Properties.BlobBlockSize;
  arguments.Structure = definition.Structure;
  change(arguments.Structure);
  if (!cursor->AlterTable(arguments)) throw std::runtime_error("the alteration stopped");
}

// Code 1 at generation 1 gives "N11 1/1". An edit changes the generation and so the name, which
// moves the record's key in ByName as well. Long numbers are cut to the field's size here, so that
// the stored text and the expected one agree.
std::string ShopName(std::int32_t code, std::int32_t generation) {
  // Few distinct leading letters: ByName holds runs of equal keys.
  std::string name = "N" + std::to_string(Mix(code, generation, 1) % 50) + " " + std::to_string(code) + "/" +
                     std::to_string(generation);
  return name.substr(0, kNameSize);
}

std::string ShopNotes(std::int32_t code, std::int32_t generation) {
  // Lengths run from 0 to 899, and those under 60 become empty, so about one record in fifteen has
  // no notes. Successive generations can therefore grow, shrink, gain or lose the value.
  const std::uint32_t length = Mix(code, generation, 2) % 900;
  if (length < 60) return {};
  std::string text;
  for (std::uint32_t i = 0; text.size() < length; ++i) {
    text += "w" + std::to_string(code) + "." + std::to_string(generation) + "." + std::to_string(i) + " ";
  }
  // The last word usually overshoots the length and is cut; a length of 100 gives exactly 100
  // characters.
  text.resize(length);
  return text;
}

// Works as ShopNotes does, but with lengths up to 1999 and bytes of any value, zero included, so
// the result must be handled by its size and not as a C string.
std::string ShopPicture(std::int32_t code, std::int32_t generation) {
  const std::uint32_t length = Mix(code, generation, 3) % 2000;
  if (length < 100) return {};
  std::string bytes(length, '\0');
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(Mix(code, generation, 4 + i) & 0xFF);
  return bytes;
}

// Tells whether the values fit the row's own code and generation, not whether that generation is
// the expected one, which TShopModel::Compare decides. A table without the picture field is
// excused from that part. It makes sense only for rows from ReadShopRows, as StoredRow leaves the
// values out.
bool TShopRow::HoldsItsValues() const {
  return Name == ShopName(Code, Generation) && Notes == ShopNotes(Code, Generation) &&
         (!HasPicture || Picture == ShopPicture(Code, Generation));
}

TShopWriter::TShopWriter(TDataDirectory& folder, bool exclusive) : FCursor(std::make_unique<TDataCursor>(folder)) {
  FCursor->SetTableName(kShopTable);
  FCursor->Open({.Exclusive = exclusive});
  // Find searches by code and depends on this index staying selected. The buffer is sized after
  // opening, when the record size is known.
  FCursor->SetIndexName("ByCode");
  FRecord.assign(FCursor->GetRecordSize(), 0);
}

TShopWriter::~TShopWriter() = default;

TShopRow TShopWriter::Append(std::int32_t code, std::int32_t generation) {
  // The buffer still holds the record of the previous call; without clearing it, old field
  // contents and blob references could pass into the new record.
  std::fill(FRecord.begin(), FRecord.end(), 0);
  PutValues(code, generation);
  try {
    FCursor->AppendRecord(FRecord.data());
  } catch (...) {
    FCursor->FreeAllBlobs(false);
    throw;
  }
  // RecordID and Serial are given out by the engine during the post, so they are read back from
  // the cursor and not from what was filled in.
  return StoredRow();
}

bool TShopWriter::Edit(std::int32_t code, TShopRow& stored) {
  if (!Find(code)) return false;
  // Find takes no lock, so the record is read again with one before its generation is used. That
  // keeps two writers from both raising the same generation.
  const TEngineErrorCode locked = FCursor->GetCurrentRecord(FRecord.data(), true);
  if (locked != ReadOK) FCursor->RaiseReadResult(locked);
  // Between the lookup and the lock the record may have been changed by another writer, so its
  // code is checked once more. Leaving here must give up the lock first.
  if (IntegerField(*FCursor, kCode, FRecord) != code) {
    FCursor->CancelRecord();
    return false;
  }
  // Whatever fails once the edit holds its record lock ends the edit,
  // which gives the lock back.
  try {
    // An edit of generation 4 writes the complete set of values of generation 5. The caller's row
    // is filled in only after the post succeeded.
    PutValues(code, IntegerField(*FCursor, kGeneration, FRecord) + 1);
    FCursor->ModifyRecord(FRecord.data());
  } catch (...) {
    FCursor->FreeAllBlobs(false);
    FCursor->CancelRecord();
    throw;
  }
  stored = StoredRow();
  return true;
}

bool TShopWriter::Delete(std::int32_t code) {
  if (!Find(code)) return false;
  FCursor->DeleteRecord(FRecord.data(), false);
  return true;
}

// Leaves the record found in FRecord and the cursor on it, which Edit and Delete build on. The key
// is a whole record with only the code set, copied so that the search does not read its key from
// the buffer it writes to.
bool TShopWriter::Find(std::int32_t code) {
  std::fill(FRecord.begin(), FRecord.end(), 0);
  SetIntegerField(*FCursor, kCode, FRecord, code);
  std::vector<std::uint8_t> key = FRecord;
  return FCursor->FindRecordByKey(key.data(), FRecord.data());
}

// Fills FRecord but posts nothing; Append or Edit must follow with the post, or free the blobs
// opened here when that fails.
void TShopWriter::PutValues(std::int32_t code, std::int32_t generation) {
  const std::string name = ShopName(code, generation);
  FCursor->SetFieldValue(kName, FRecord, false, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
  SetIntegerField(*FCursor, kCode, FRecord, code);
  SetIntegerField(*FCursor, kGeneration, FRecord, generation);
  for (const auto& [field, value] : {std::pair{kNotes, ShopNotes(code, generation)},
                                     std::pair{kPicture, ShopPicture(code, generation)}}) {
    FCursor->OpenBlob(field, FRecord, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
    // Emptied first, since a shorter value would otherwise keep the tail of the old one: 200 bytes
    // written over 800 would leave 600 behind. An empty value goes the same way.
    FCursor->TruncateBlob(field, FRecord, 0);
    FCursor->PutBlob(field, FRecord, 0, static_cast<std::int32_t>(value.size()),
                     reinterpret_cast<const std::uint8_t*>(value.data()));
  }
}

// Takes just the numbers that a change note needs from the cursor's current record, so it must run
// right after a post. The slot number stands in the record itself, from its second byte on.
TShopRow TShopWriter::StoredRow() const {
  const std::span<const std::uint8_t> record = FCursor->CurrentRecord();
  TShopRow row;
  row.RecordNumber = ReadI32LE(record.data() + 1);
  row.RecordID = ReadI32LE(record.data() + RecordIDOffset);
  row.Code = IntegerField(*FCursor, kCode, record);
  row.Generation = IntegerField(*FCursor, kGeneration, record);
  row.Serial = IntegerField(*FCursor, kSerial, record);
  return row;
}

std::vector<TShopRow> ReadShopRows(TDataDirectory& folder) {
  TDataCursor cursor(folder);
  cursor.SetTableName(kShopTable);
  cursor.Open({.NaturalOrderOnOpen = true});
  // An alteration may have moved fields, so their positions are looked up for each read. Picture
  // may be gone altogether, whereas Name and Notes are expected to be there.
  const std::int32_t name = FieldNamed(cursor, "Name");
  const std::int32_t code = FieldNamed(cursor, "Code");
  const std::int32_t generation = FieldNamed(cursor, "Generation");
  const std::int32_t serial = FieldNamed(cursor, "Serial");
  const std::int32_t notes = FieldNamed(cursor, "Notes");
  const std::int32_t picture = FieldNamed(cursor, "Picture");
  std::vector<TShopRow> rows;
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    TShopRow row;
    row.RecordNumber = cursor.GetRecordNumber();
    row.RecordID = ReadI32LE(record.data() + RecordIDOffset);
    row.Code = IntegerField(cursor, code, record);
    row.Generation = IntegerField(cursor, generation, record);
    row.Serial = IntegerField(cursor, serial, record);
    // Zeroed and longer than the field, so a name of the full 20 characters still ends in a zero.
    char text[kNameSize + 2] = {};
    if (!cursor.GetFieldValue(name, record, reinterpret_cast<std::uint8_t*>(text))) row.Name = text;
    std::vector<std::uint8_t> value;
    if (cursor.ReadStoredBlob(cursor.GetFieldDesc(notes), record, value)) row.Notes.assign(value.begin(), value.end());
    row.HasPicture = picture != 0;
    if (row.HasPicture && cursor.ReadStoredBlob(cursor.GetFieldDesc(picture), record, value)) {
      row.Picture.assign(value.begin(), value.end());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The physical records an index reaches, in its order (index number 255:
// natural order).
std::vector<std::int32_t> RecordsInOrder(TDataDirectory& folder, std::uint8_t index) {
  TDataCursor cursor(folder);
  cursor.SetTableName(kShopTable);
  cursor.Open({.NaturalOrderOnOpen = index == 255});
  if (index != 255) cursor.SetIndexNumber(index);
  std::vector<std::int32_t> numbers;
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) numbers.push_back(cursor.GetRecordNumber());
  return numbers;
}

// Returns one line for each index that fails, and an empty list when the walks agree. An engine
// error ends the walk and becomes a line itself, with earlier findings kept; other exceptions pass
// through.
std::vector<std::string> WalkIndexes(TDataDirectory& folder) {
  std::vector<std::string> differences;
  try {
    std::map<std::int32_t, TShopRow> rows;
    for (const TShopRow& row : ReadShopRows(folder)) rows[row.RecordNumber] = row;
    std::vector<std::int32_t> natural = RecordsInOrder(folder, 255);
    std::sort(natural.begin(), natural.end());
    std::int32_t indexes = 0;
    {
      TDataCursor cursor(folder);
      cursor.SetTableName(kShopTable);
      cursor.Open();
      indexes = cursor.GetSecondaryIndexCount();
    }
    for (std::int32_t number = 0; number <= indexes; ++number) {
      const std::string name = number == 0 ? "primary" : number == 1 ? "ByCode" : "number " + std::to_string(number);
      const std::vector<std::int32_t> walked = RecordsInOrder(folder, static_cast<std::uint8_t>(number));
      std::vector<std::int32_t> sorted = walked;
      std::sort(sorted.begin(), sorted.end());
      // Comparing sorted lists finds a record that is missing, reached twice or foreign, even when
      // the counts agree. Order is checked only after this, so each slot walked can be looked up
      // in rows.
      if (sorted != natural) {
        differences.push_back("index " + name + " reaches " + std::to_string(walked.size()) +
                              " records, natural order " + std::to_string(natural.size()) + " (or others)");
        continue;
      }
      // Only the primary index and ByCode are checked for order. The comparison is strict, so
      // equal neighbours fail too: with codes 3, 9, 5 the record of 5 is reported, and the walk of
      // that index stops there.
      for (std::size_t i = 1; i < walked.size() && number <= 1; ++i) {
        const TShopRow& before = rows[walked[i - 1]];
        const TShopRow& after = rows[walked[i]];
        const bool ordered = number == 0 ? before.RecordID < after.RecordID : before.Code < after.Code;
        if (!ordered) {
          differences.push_back("index " + name + " has record " + std::to_string(walked[i]) + " out of order");
          break;
        }
      }
    }
  } catch (const ETarnEngineError& error) {
    differences.push_back(std::string("the walk raised ") + error.what());
  }
  return differences;
}

namespace {

bool RunRepair(TDataDirectory& folder, bool verifyOnly, std::vector<std::string>* lines) {
  TDataCursor cursor(folder);
  cursor.SetTableName(kShopTable);
  if (lines != nullptr) {
    // The callback captures nothing and gets the list through its data pointer, so lines must
    // outlive the cursor. A null list means no log is kept.
    cursor.SetLogCallback(lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
  }
  return cursor.RepairTable(verifyOnly, false);
}

}  // namespace

bool VerifyShopTable(TDataDirectory& folder, std::vector<std::string>* lines) { return RunRepair(folder, true, lines); }

bool RepairShopTable(TDataDirectory& folder, std::vector<std::string>* lines) {
  return RunRepair(folder, false, lines);
}

// For 20 records this gives 7 and 14, and for fewer than 7 an empty set.
std::set<std::int32_t> EverySeventh(std::int32_t records) {
  std::set<std::int32_t> codes;
  for (std::int32_t code = 7; code <= records; code += 7) codes.insert(code);
  return codes;
}

// Replaces whatever table was there. Deletions come after the last append, so their slots are not
// taken again by this fill; 20 records with EverySeventh(20) leave 18. A code in deleted that was
// not appended is passed over, as Delete just returns false.
void FillShopTable(TDataDirectory& folder, std::int32_t records, const std::set<std::int32_t>& deleted) {
  CreateShopTable(folder);
  TShopWriter writer(folder, true);
  for (std::int32_t code = 1; code <= records; ++code) writer.Append(code, 1);
  for (const std::int32_t code : deleted) writer.Delete(code);
}

}  // namespace tarn::durability
