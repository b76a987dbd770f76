// The engine, session and folder a fuzz program works in, and the small
// table it fuzzes against: every kind of field a filter compares, three
// indexes, a text index, and BLOB values long enough to take chains.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::fuzzing {

using tarn::testing::MakeField;

// Field numbers, in the order SampleStructure lists the fields. Indexes, PutField, PutBlob and the
// cursor calls all address a field by them, so a new field needs a constant and an entry there.
constexpr std::int16_t kId = 1;
constexpr std::int16_t kName = 2;
constexpr std::int16_t kAmount = 3;
constexpr std::int16_t kPrice = 4;
constexpr std::int16_t kDay = 5;
constexpr std::int16_t kAt = 6;
constexpr std::int16_t kStamp = 7;
constexpr std::int16_t kPaid = 8;
constexpr std::int16_t kSerial = 9;
constexpr std::int16_t kNotes = 10;
constexpr std::int16_t kPhoto = 11;
// Counts the records appended, Ids 0 to 23. Two are deleted afterwards, so a full walk of the
// finished table gives 22.
constexpr int kSampleRecords = 24;

// Keeps the engine alive for as long as the folder opened through it is used. Copying is barred
// because a copy's FFolder would still point into the first shop's engine.
class TFuzzShop {
 public:
  explicit TFuzzShop(const std::string& path) {
    FEngine.Start("tarn.lck");
    FFolder = &FEngine.CreateSession().OpenDataDirectory("Shop", path, false, false);
  }
  TFuzzShop(const TFuzzShop&) = delete;
  TFuzzShop& operator=(const TFuzzShop&) = delete;

  // Cursors are built on this reference, so declare them after the shop; they are then destroyed
  // before the engine.
  TDataDirectory& Folder() { return *FFolder; }

 private:
  TDataEngine FEngine;
  TDataDirectory* FFolder = nullptr;
};

// Describes a single-field index that allows duplicate keys unless the caller sets Unique. Only
// slot 0 of the key arrays is filled, matching KeyFieldCount.
inline TIndexDescriptor SampleIndex(const std::string& name, std::int16_t field, bool descending,
                                    bool caseInsensitive) {
  TIndexDescriptor index;
  index.Name = name;
  index.KeyFieldCount = 1;
  index.KeyFields[0] = field;
  index.FieldDescending[0] = descending ? 1 : 0;
  index.CaseInsensitive = caseInsensitive;
  return index;
}

inline TTableStructure SampleStructure() {
  TTableStructure structure;
  structure.Fields = {MakeField(kId, "Id", dt::Integer, 0, 0),
                      MakeField(kName, "Name", dt::String, 20, 0),
                      MakeField(kAmount, "Amount", dt::Integer, 0, 0),
                      MakeField(kPrice, "Price", dt::Float, 0, 0, st::Money),
                      MakeField(kDay, "Day", dt::Date, 0, 0),
                      MakeField(kAt, "At", dt::Time, 0, 0),
                      MakeField(kStamp, "Stamp", dt::Timestamp, 0, 0),
                      MakeField(kPaid, "Paid", dt::Boolean, 0, 0),
                      MakeField(kSerial, "Serial", dt::Integer, 0, 0, st::AutoInc),
                      MakeField(kNotes, "Notes", dt::Blob, 0, 0, st::Memo),
                      MakeField(kPhoto, "Photo", dt::Blob, 0, 0, st::Graphic)};
  // Id is the unique key; CreateSampleTable gives each Id once, so no append collides.
  TIndexDescriptor primary;
  primary.Unique = true;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = kId;
  // ByName ascends and ignores case, so "Rose" and "rose" have equal keys; ByAmount descends.
  structure.Indexes = {primary, SampleIndex("ByName", kName, false, true),
                       SampleIndex("ByAmount", kAmount, true, false)};
  structure.TextIndex.KeyFields[0] = kName;
  structure.TextIndex.KeyFields[1] = kNotes;
  return structure;
}

inline std::string SampleNotes(int id) {
  std::string text;
  // Adds whole phrases until the text reaches 40, 90, 140 or 190 bytes, by id % 4. Id 0 stops
  // after three phrases of 17 bytes, at 51; Id 3 needs twelve and ends at 206, more than three
  // 64-byte blocks.
  for (int i = 0; text.size() < 40 + static_cast<std::size_t>(id % 4) * 50; ++i)
    text += "lipstick" + std::to_string(id) + " rouge" + std::to_string(i) + " ";
  return text;
}

// Writes a value into a record image; value null leaves the field NULL.
inline void PutField(TDataCursor& cursor, std::vector<std::uint8_t>& image, std::int16_t field,
                     const void* value, std::size_t size) {
  // Size may be at most 64, the buffer's length. For a NULL field the buffer stays zero and only
  // the flag passed to SetFieldValue tells the two apart.
  std::uint8_t buffer[64] = {};
  if (value != nullptr) std::memcpy(buffer, value, size);
  cursor.SetFieldValue(field, image, value == nullptr, false, buffer);
}

inline void PutBlob(TDataCursor& cursor, std::vector<std::uint8_t>& image, std::int16_t field,
                    const std::string& bytes) {
  // The BLOB must be open before it is written. FreeAfterWrite takes the place of a FreeBlob call,
  // and the whole exchange comes before the image is appended.
  cursor.OpenBlob(field, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
  cursor.PutBlob(field, image, 0, static_cast<std::int32_t>(bytes.size()),
                 reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// Creates table Name: records with Id 0 .. 23, some fields NULL, every
// third with notes, every fifth with a photo; Ids 7 and 19 deleted again,
// so the data and BLOB files hold free units too.
inline void CreateSampleTable(TDataDirectory& folder, const std::string& name) {
  TTableStructure structure = SampleStructure();
  // Small units make a small table use many of them: every photo, at 90 bytes or more, is longer
  // than one BLOB block.
  CreateTableFiles(folder, name, {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
  TDataCursor cursor(folder);
  cursor.SetTableName(name);
  cursor.Open({.Exclusive = true, .NaturalOrderOnOpen = true});
  // Pairs that differ only in case, a literal '*', an apostrophe and a non-ASCII letter give
  // filters something to tell apart. The empty entry, number 3, is stored as NULL.
  static const char* const kNames[] = {"Rose", "rose", "Amber", "", "Lila*", "O'Hara", "Zoë"};
  for (std::int32_t id = 0; id < kSampleRecords; ++id) {
    // A fresh zeroed image per record keeps values, and BLOB fields above all, from carrying over
    // from the one before.
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    PutField(cursor, image, kId, &id, 4);
    const std::string nameText = kNames[id % 7];
    PutField(cursor, image, kName, id % 7 == 3 ? nullptr : nameText.c_str(), nameText.size() + 1);
    // Runs through -5 to 5 out of order and repeats after 11 records: Ids 0, 1, 2 and 3 give -5,
    // -1, 3 and -4.
    const std::int32_t amount = (id * 37) % 11 - 5;
    PutField(cursor, image, kAmount, id % 6 == 5 ? nullptr : &amount, 4);
    const double price = id * 1.25 - 3;
    PutField(cursor, image, kPrice, &price, 8);
    const std::int32_t day = 730119 + id * 40;
    PutField(cursor, image, kDay, id % 4 == 1 ? nullptr : &day, 4);
    // One hour per Id in milliseconds, plus 250. Id 23 gives 82800250, still below the 86400000 of
    // a full day.
    const std::int32_t at = id * 3600000 + 250;
    PutField(cursor, image, kAt, &at, 4);
    // The double factor keeps the product out of 32-bit arithmetic, which it would overflow. Day's
    // number is used even where the Day field is NULL, so Id 1 has a stamp but no day.
    const double stamp = day * 86400000.0 + at;
    PutField(cursor, image, kStamp, id % 5 == 2 ? nullptr : &stamp, 8);
    const std::uint16_t paid = id % 2;
    PutField(cursor, image, kPaid, &paid, 2);
    if (id % 3 == 0) PutBlob(cursor, image, kNotes, SampleNotes(id));
    // Id 0 gets 90 zero bytes and Id 20 gets 230 bytes of value 20, so length and content both
    // tell which record a photo belongs to.
    if (id % 5 == 0) PutBlob(cursor, image, kPhoto, std::string(90 + id * 7, static_cast<char>(id)));
    cursor.AppendRecord(image.data());
  }
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    std::uint8_t id[4] = {};
    cursor.GetFieldValue(kId, record, id);
    // The walk goes on after a deletion, so one pass reaches both Ids.
    if (ReadI32LE(id) == 7 || ReadI32LE(id) == 19) cursor.DeleteRecord(record.data(), false);
  }
  cursor.Close();
}

}  // namespace tarn::fuzzing
