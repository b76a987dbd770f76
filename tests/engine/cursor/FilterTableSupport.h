// A small stock table for the filter optimiser's tests: which indexes it has
// and its locale are the test's choice. Filters are made from texts the way
// the cursor makes them from filter texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/TokenValues.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn::testing {

// Field numbers count from 1 in the order StockStructure lists the fields. Append, IdOf and the
// indexes address columns by them, so a number and its place in that list must change together.
constexpr std::int16_t kStockId = 1;
constexpr std::int16_t kStockName = 2;
constexpr std::int16_t kStockQuantity = 3;
constexpr std::int16_t kStockAmount = 4;
constexpr std::int16_t kStockPrice = 5;
constexpr std::int16_t kStockWide = 6;
constexpr std::int16_t kStockNotes = 7;
constexpr std::int16_t kStockMemo = 8;

// A secondary index over one field.
inline TIndexDescriptor IndexOn(const std::string& name, std::int16_t field, bool descending = false,
                                bool caseInsensitive = false) {
  TIndexDescriptor index;
  index.Name = name;
  index.KeyFieldCount = 1;
  // Slot 0 of both arrays describes the one key field: a descending index on Amount gets
  // KeyFields[0] = 4 and FieldDescending[0] = 1.
  index.KeyFields[0] = field;
  index.FieldDescending[0] = descending ? 1 : 0;
  index.CaseInsensitive = caseInsensitive;
  return index;
}

// Id Integer, Name String(12), Quantity Integer, Amount Integer, Price
// Float, Wide a wide String(10), Notes String(40) and Memo a memo, the last
// two in the text index unless textIndex is false.
inline TTableStructure StockStructure(const std::vector<TIndexDescriptor>& indexes, bool textIndex = true) {
  TTableStructure structure;
  structure.Fields = {MakeField(kStockId, "Id", dt::Integer, 0, 0),         MakeField(kStockName, "Name", dt::String, 12, 0),
                      MakeField(kStockQuantity, "Quantity", dt::Integer, 0, 0), MakeField(kStockAmount, "Amount", dt::Integer, 0, 0),
                      MakeField(kStockPrice, "Price", dt::Float, 0, 0),      MakeField(kStockWide, "Wide", dt::String, 10, 0, st::WideString),
                      MakeField(kStockNotes, "Notes", dt::String, 40, 0), MakeField(kStockMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
  // The RecordID primary index stands first and the test's own follow in the order given, so the
  // first of those is at position 1.
  structure.Indexes = {MakeRecordIDPrimaryIndex()};
  for (const TIndexDescriptor& index : indexes) structure.Indexes.push_back(index);
  // With textIndex false the text index's key fields keep their default values.
  if (textIndex) {
    structure.TextIndex.KeyFields[0] = kStockNotes;
    structure.TextIndex.KeyFields[1] = kStockMemo;
  }
  return structure;
}

// An empty optional stands for NULL, which differs from an empty text: a Name of "" is a present
// value without characters. Id is no optional, so each row has one.
struct TStockRow {
  std::int32_t Id = 0;
  std::optional<std::string> Name;
  std::optional<std::int32_t> Quantity;
  std::optional<std::int32_t> Amount;
  std::optional<double> Price;
  std::optional<std::u16string> Wide;
  std::optional<std::string> Notes;
  std::optional<std::string> Memo;
};

// Creates the table's files and keeps one open cursor on them. Delete, Select and Evaluate all
// walk with that cursor, so a caller that needs a position must set it again after them.
class TStockTable {
 public:
  TStockTable(TDataDirectory& folder, const std::string& name, const std::vector<TIndexDescriptor>& indexes,
              TLocaleId locale = 0, const TTextIndexSettings& words = {}, bool textIndex = true) {
    TTableStructure structure = StockStructure(indexes, textIndex);
    CreateTableFiles(folder, name, {.LocaleID = locale, .IndexPageSize = 1024}, structure, words, {});
    Cursor = std::make_unique<TDataCursor>(folder);
    Cursor->SetTableName(name);
    Cursor->Open({.NaturalOrderOnOpen = true});
  }

  // The new record's number.
  std::int32_t Append(const TStockRow& row) {
    // Starts as zeros, so a field that is never set, such as an absent memo, holds zero bytes.
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    std::uint8_t value[64];
    // Stores the field from value, or as NULL without data, then clears value for the next one.
    // Without the clearing, a Name of "Al" written after an Id of 0x01010101 would carry two bytes
    // of that Id behind it.
    auto put = [&](std::int16_t field, bool present) {
      Cursor->SetTableFieldValue(field, image, !present, present ? value : nullptr);
      std::memset(value, 0, sizeof value);
    };
    std::memset(value, 0, sizeof value);
    WriteI32LE(value, row.Id);
    put(kStockId, true);
    // Longer texts are cut to the column's length, here 12 bytes. Even Notes with its 40 leaves
    // zeros behind the text in the 64-byte buffer.
    if (row.Name) std::memcpy(value, row.Name->data(), std::min<std::size_t>(row.Name->size(), 12));
    put(kStockName, row.Name.has_value());
    if (row.Quantity) WriteI32LE(value, *row.Quantity);
    put(kStockQuantity, row.Quantity.has_value());
    if (row.Amount) WriteI32LE(value, *row.Amount);
    put(kStockAmount, row.Amount.has_value());
    if (row.Price) std::memcpy(value, &*row.Price, 8);
    put(kStockPrice, row.Price.has_value());
    if (row.Wide) {
      // Each UTF-16 unit takes two bytes, low byte first, so unit i goes to byte 2 * i and ten
      // units fill 20 bytes.
      for (std::size_t i = 0; i < row.Wide->size() && i < 10; ++i) WriteU16LE(value + 2 * i, (*row.Wide)[i]);
    }
    put(kStockWide, row.Wide.has_value());
    if (row.Notes) std::memcpy(value, row.Notes->data(), std::min<std::size_t>(row.Notes->size(), 40));
    put(kStockNotes, row.Notes.has_value());
    // The memo's content goes through the blob calls instead of value: opened on this image,
    // emptied, then written from offset 0, all before the record is appended. The blob is freed
    // only after the append. An empty memo still takes this path, with length 0.
    if (row.Memo) {
      Cursor->OpenBlob(kStockMemo, image, {.Mode = TBlobOpenMode::ReadWrite});
      Cursor->TruncateBlob(kStockMemo, image, 0);
      Cursor->PutBlob(kStockMemo, image, 0, static_cast<std::int32_t>(row.Memo->size()),
                      reinterpret_cast<const std::uint8_t*>(row.Memo->data()));
    }
    Cursor->AppendRecord(image.data(), {.Reposition = false});
    if (row.Memo) Cursor->FreeBlob(kStockMemo, image);
    // The record number is in bytes 1 to 4 of the image, which began as zeros, so it can be read
    // only after AppendRecord.
    return ReadI32LE(image.data() + 1);
  }

  // Deletes the record with the Id.
  void Delete(std::int32_t id) {
    // Walks from the first record and deletes the first one with this Id. An Id that is not found
    // marks the test as failed but does not stop it.
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      if (IdOf(record) != id) continue;
      Cursor->DeleteRecord(record.data(), false);
      return;
    }
    ADD_FAILURE() << "no record " << id;
  }

  std::int32_t IdOf(const std::vector<std::uint8_t>& record) const {
    std::uint8_t value[8] = {};
    Cursor->GetTableFieldValue(kStockId, record, value);
    return ReadI32LE(value);
  }

  // Only NoPartialCompare and CaseInsensitive are taken from options. The reference is good until
  // the filter is passed to DropFilter, which callers do when they are finished with it.
  TFilter& AddFilter(const std::string& text, bool estimate = false, const TPrepareOptions& options = {}) {
    return Cursor->AddFilter({.FilterText = text, .NoPartialCompare = options.NoPartialCompare,
                              .CaseInsensitive = options.CaseInsensitive, .EstimateCosts = estimate});
  }

  // The Ids the filter lets through, in record order, and the records
  // building its bitmap read.
  std::set<std::int32_t> Select(const std::string& text, std::int64_t* reads = nullptr,
                                const TPrepareOptions& options = {}) {
    TFilter& filter = AddFilter(text, false, options);
    const std::int64_t before = Cursor->GetRecordsReadCount();
    Cursor->ActivateFilter(&filter);
    const std::int64_t activated = Cursor->GetRecordsReadCount();
    // Activating stands the cursor before the first record, which reads it:
    // what that takes is not the filter's.
    Cursor->SetToBegin();
    const std::int64_t positioning = Cursor->GetRecordsReadCount() - activated;
    // With 100 reads before, 131 after activating and 132 after positioning again, positioning
    // took 1 and the filter itself 131 - 100 - 1 = 30.
    if (reads != nullptr) *reads = activated - before - positioning;
    std::set<std::int32_t> ids;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) ids.insert(IdOf(record));
    // Dropped before returning, so that the next walk over this table is not narrowed by it.
    Cursor->DropFilter(&filter);
    return ids;
  }

  // The Ids of the records for which the filter's condition is true,
  // evaluated record by record.
  std::set<std::int32_t> Evaluate(const std::string& text, const TPrepareOptions& options = {}) {
    // The filter is added but not activated, so the walk also meets the records it would hide, and
    // Test decides on each. The result therefore does not depend on the bitmap and can be compared
    // with what Select gives.
    TFilter& filter = AddFilter(text, false, options);
    std::set<std::int32_t> ids;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      if (filter.Test(record, Cursor->GetRecordNumber())) ids.insert(IdOf(record));
    }
    Cursor->DropFilter(&filter);
    return ids;
  }

  // Public because tests also call it directly, for instance to probe a filter or build its
  // bitmap.
  std::unique_ptr<TDataCursor> Cursor;
};

}  // namespace tarn::testing
