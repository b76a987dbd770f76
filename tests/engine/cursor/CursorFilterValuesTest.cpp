// What filter trees and the full-text index see of the columns that are not
// plain bytes of the record: a memo's stored value and a wide string's text
// in the table's code page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/expr/TokenValues.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::MakeField;

// Builds a three-column table in a temporary directory, fills it through a cursor and checks which
// records equality filters return and which words the text index holds. Append lays out a raw
// record image, and CodesWhere hangs a hand-made expression tree on the same cursor, scans it and
// returns the codes found. The cursor is shared within a test, so records go in before the queries
// and each query removes its own filter.
constexpr std::int16_t kCodeField = 1;
constexpr std::int16_t kWideField = 2;
constexpr std::int16_t kMemoField = 3;

class CursorFilterValuesTest : public ::testing::Test {
 protected:
  CursorFilterValuesTest() : Shop(Dir.Path().string()) {
    TTableStructure structure;
    structure.Fields = {MakeField(kCodeField, "Code", dt::Integer, 0, 0),
                        MakeField(kWideField, "Wide", dt::String, 20, 0, st::WideString),
                        MakeField(kMemoField, "Memo", dt::Blob, 0, 0, st::Memo)};
    TIndexDescriptor primary;
    primary.KeyFieldCount = 1;
    primary.KeyFields[0] = kCodeField;
    primary.Unique = true;
    structure.Indexes = {primary};
    structure.TextIndex.KeyFields = {kWideField};
    // Created as "t" but opened as "T" below, so the fixture relies on table names matching
    // regardless of case.
    CreateTableFiles(*Shop.folder, "t", {}, structure, {}, {});
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open();
  }

  const TFieldDescriptor& Field(std::int16_t number) const { return Cursor->GetFieldDesc(number); }

  void Append(std::int32_t code, const std::u16string& wide, const std::string& memo) {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    // A field starts with a flag byte, 1 when it has a value, and its data follows at Offset + 1.
    // The image starts zeroed, so an empty wide or memo argument leaves that column null.
    image[Field(kCodeField).Offset] = 1;
    WriteI32LE(image.data() + Field(kCodeField).Offset + 1, code);
    if (!wide.empty()) {
      image[Field(kWideField).Offset] = 1;
      for (std::size_t i = 0; i < wide.size(); ++i) {
        // Two bytes per UTF-16 unit: "cafe" takes eight bytes after the flag.
        WriteU16LE(image.data() + Field(kWideField).Offset + 1 + 2 * i, wide[i]);
      }
    }
    if (!memo.empty()) {
      // The blob calls work on this image, so the memo must be written before the image is
      // appended.
      Cursor->OpenBlob(kMemoField, image, {.Mode = TBlobOpenMode::ReadWrite});
      Cursor->PutBlob(kMemoField, image, 0, static_cast<std::int32_t>(memo.size()),
                      reinterpret_cast<const std::uint8_t*>(memo.data()));
    }
    Cursor->AppendRecord(image.data());
  }

  // The codes of the records a filter "column = text" shows.
  std::vector<std::int32_t> CodesWhere(std::int16_t field, TEngineDataType type, const std::string& text) {
    auto column = std::make_unique<TExpToken>();
    column->Kind = tk::ColumnName;
    column->Name = Field(field).FieldName;
    column->FieldNumber = field;
    column->DataType = type;
    auto constant = std::make_unique<TExpToken>();
    // The constant stays a string even when the column is a blob, so memos are compared with plain
    // text.
    constant->Kind = tk::ConstantValue;
    constant->DataType = dt::String;
    SetTokenText(*constant, text);
    auto equal = std::make_unique<TExpToken>();
    equal->Kind = tk::BinaryOperator;
    equal->Opcode = op::Equal;
    equal->DataType = dt::Boolean;
    equal->SetLeft(std::move(column));
    equal->SetRight(std::move(constant));
    // The filter takes ownership of the root and, through it, both operands.
    TFilter& filter = Cursor->AddFilter({.Expression = equal.release(), .OwnsExpression = true});
    Cursor->ActivateFilter(&filter);
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    // Any result other than ReadOK ends the scan, so a read error would show up as missing codes.
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      codes.push_back(ReadI32LE(record.data() + Field(kCodeField).Offset + 1));
    }
    Cursor->DropFilter(&filter);
    return codes;
  }

  // Declaration order matters: Shop is built from Dir's path and Cursor from Shop's folder, and
  // destruction runs the other way.
  TempDir Dir;
  testing::TCursorShop Shop;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(CursorFilterValuesTest, MemoColumnsCompareByTheirStoredValue) {
  Append(1, u"", "first memo");
  // A null memo, which must turn up in none of the results below.
  Append(2, u"", "");
  Append(3, u"", std::string(3000, 'x'));  // a value over several blocks
  EXPECT_EQ(CodesWhere(kMemoField, dt::Blob, "first memo"), std::vector<std::int32_t>{1});
  EXPECT_EQ(CodesWhere(kMemoField, dt::Blob, std::string(3000, 'x')), std::vector<std::int32_t>{3});
  EXPECT_EQ(CodesWhere(kMemoField, dt::Blob, "other"), std::vector<std::int32_t>{});
}

TEST_F(CursorFilterValuesTest, WideStringsCompareInTheTablesCodePage) {
  Append(1, u"caf\u00e9", "");
  Append(2, u"cafe", "");
  // The constant holds the single byte E9 where the record stores the unit 00E9, so only converted
  // text can match.
  EXPECT_EQ(CodesWhere(kWideField, dt::String, "caf\xe9"), std::vector<std::int32_t>{1});
  EXPECT_EQ(CodesWhere(kWideField, dt::String, "cafe"), std::vector<std::int32_t>{2});
}

TEST_F(CursorFilterValuesTest, WideStringsAreIndexedByTheirWords) {
  Append(1, u"cafe bar", "");
  EXPECT_TRUE(Cursor->CheckWords(kWideField, "Wide", 1, 1, "cafe bar"));
  // Read as plain bytes, the stored text would end at the zero after its first letter, leaving "c"
  // as the word.
  EXPECT_FALSE(Cursor->CheckWords(kWideField, "Wide", 1, 1, "c"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
