// A cursor's own field list, as a live SQL result installs its select list
// on the table's cursor: table columns read at their record offsets,
// computed columns evaluated after the table's record image for every
// record read and after every field written, the table lookups, keys,
// digests and filters staying on the table; and the evaluation services a
// filter or a computed field is given instead of the cursor's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/DataSession.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;

constexpr std::int16_t kId = 1;
constexpr std::int16_t kName = 2;
constexpr std::int16_t kAmount = 3;
constexpr std::int16_t kNotes = 4;

// Positions of the select list the tests install.
constexpr std::int32_t kListName = 1;
constexpr std::int32_t kListRecordID = 2;
constexpr std::int32_t kListTwice = 3;
constexpr std::int32_t kListSmall = 4;
constexpr std::int32_t kListCopy = 5;
constexpr std::int32_t kListNotes = 6;

struct TRow {
  std::int32_t Id;
  std::string Name;
  std::optional<std::int32_t> Amount;
  std::optional<std::string> Notes;
};

const TRow kRows[] = {
    {1, "Smith", 10, "red apple"},
    {2, "Jones", std::nullopt, std::nullopt},
    {3, "Brown", 30, "blue"},
};

TExpTokenPtr Column(const std::string& name, std::int16_t number, TEngineDataType type, std::int32_t size) {
  auto column = std::make_unique<TExpToken>();
  column->Kind = tk::ColumnName;
  column->Name = name;
  column->FieldNumber = number;
  column->DataType = type;
  column->SetDataSize(size);
  return column;
}

TExpTokenPtr IntConstant(std::int32_t value) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = tk::ConstantValue;
  constant->DataType = dt::Integer;
  WriteTokenInt32(*constant, value);
  return constant;
}

TExpTokenPtr TextConstant(const std::string& text) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = tk::ConstantValue;
  constant->DataType = dt::String;
  constant->SetStringValue(text);
  return constant;
}

TExpTokenPtr Binary(TOpcode opcode, TExpTokenPtr left, TExpTokenPtr right, TEngineDataType type) {
  auto tree = std::make_unique<TExpToken>();
  tree->Kind = tk::BinaryOperator;
  tree->Opcode = opcode;
  tree->DataType = type;
  tree->SetLeft(std::move(left));
  tree->SetRight(std::move(right));
  return tree;
}

// TEXTSEARCH or TEXTOCCURS (search IN column).
TExpTokenPtr TextFunction(TOpcode opcode, const std::string& search, TExpTokenPtr column) {
  auto call = std::make_unique<TExpToken>();
  call->Kind = tk::FunctionName;
  call->Opcode = opcode;
  call->DataType = opcode == op::TextSearch ? dt::Boolean : dt::Integer;
  call->AddArgument(TextConstant(search));
  call->AddArgument(std::move(column));
  return call;
}

// Services of a query: TEXTSEARCH finds exactly the value Wanted, TEXTOCCURS
// answers Occurs. With WriteBack set, TEXTOCCURS also writes Amount into
// that record through the cursor, as a custom function of the host might.
class TQueryServices : public IExprEvaluationServices {
 public:
  std::int64_t CountSubQueryRecords(IExprQuery*, TExpToken&) override { return 0; }
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view) override {
    ++Calls;
    return !column.IsNull && TokenText(column) == Wanted;
  }
  std::optional<std::int32_t> TextOccurs(const TExpToken&, std::string_view) override {
    ++Calls;
    if (WriteBack != nullptr) {
      std::uint8_t value[4];
      WriteI32LE(value, 99);
      Cursor->SetTableFieldValue(kAmount, *WriteBack, false, value);
    }
    return Occurs;
  }
  std::int64_t GetLastAutoIncValue(TSourceTable*) override { return 0; }
  std::string GetSourceName(const TTokenSource&) override { return {}; }
  const TCustomFunctionDecl* FindCustomFunction(const std::string&) override { return nullptr; }
  std::optional<TByteBuffer> CallCustomFunction(const TCustomFunctionCall&) override { return std::nullopt; }

  std::string Wanted;
  std::int32_t Occurs = 0;
  TDataCursor* Cursor = nullptr;
  std::vector<std::uint8_t>* WriteBack = nullptr;
  int Calls = 0;
};

class CursorResultFieldsTest : public ::testing::Test {
 protected:
  CursorResultFieldsTest() : Shop(Dir.Path().string()) {
    TTableStructure structure;
    structure.Fields = {MakeField(kId, "Id", dt::Integer, 0, 0), MakeField(kName, "Name", dt::String, 20, 0),
                        MakeField(kAmount, "Amount", dt::Integer, 0, 0),
                        MakeField(kNotes, "Notes", dt::Blob, 0, 0, st::Memo)};
    TIndexDescriptor primary;
    primary.KeyFieldCount = 1;
    primary.KeyFields[0] = kId;
    primary.Unique = true;
    structure.Indexes = {primary};
    CreateTableFiles(*Shop.folder, "t", {.IndexPageSize = 1024}, structure, {}, {});
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open();
    TableSize = Cursor->GetRecordSize();
    for (const TRow& row : kRows) Append(row);
  }

  void Append(const TRow& row) {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    Cursor->InitRecord(image);
    PutInt(image, kId, row.Id);
    PutText(image, kName, row.Name);
    if (row.Amount) PutInt(image, kAmount, *row.Amount);
    if (row.Notes) {
      Cursor->OpenBlob(kNotes, image, {.Mode = TBlobOpenMode::ReadWrite, .TableNumbering = true});
      Cursor->PutBlob(kNotes, image, 0, static_cast<std::int32_t>(row.Notes->size()),
                      reinterpret_cast<const std::uint8_t*>(row.Notes->data()), true);
    }
    Cursor->AppendRecord(image.data());
  }

  void PutInt(std::vector<std::uint8_t>& image, std::int16_t field, std::int32_t value) {
    std::uint8_t bytes[4];
    WriteI32LE(bytes, value);
    Cursor->SetTableFieldValue(field, image, false, bytes);
  }

  void PutText(std::vector<std::uint8_t>& image, std::int16_t field, const std::string& text) {
    std::vector<std::uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    Cursor->SetTableFieldValue(field, image, false, value.data());
  }

  // A table field as a column of the list: the table's descriptor with the
  // column's number and name and the field as its origin.
  TFieldDescriptor TableColumn(std::int16_t tableField, std::int16_t number, const std::string& name) {
    TFieldDescriptor column = Cursor->GetTableFieldDesc(tableField);
    column.FieldNumber = number;
    column.FieldName = name;
    column.OriginFieldNumber = tableField;
    column.OriginName = "t." + name;
    return column;
  }

  TFieldDescriptor Computed(std::int16_t number, const std::string& name, TEngineDataType type, std::uint16_t size,
                            const TExpToken& expression) {
    TFieldDescriptor field = MakeField(number, name, type, size, 0);
    field.Computed = true;
    field.Expression = &expression;
    return field;
  }

  // SELECT Name, RecordID, Amount * 2 AS Twice, Amount + 1 AS Small
  // (SmallInt), Name AS Copy, Notes.
  std::vector<TFieldDescriptor> SelectList() {
    TFieldDescriptor recordID;
    recordID.FieldNumber = RecordIDFieldNumber;
    recordID.FieldName = "RecordID";
    return {TableColumn(kName, 1, "Name"),
            recordID,
            Computed(3, "Twice", dt::Integer, 0, *Twice),
            Computed(4, "Small", dt::SmallInt, 0, *PlusOne),
            Computed(5, "Copy", dt::String, 20, *CopyOfName),
            TableColumn(kNotes, 6, "Notes")};
  }

  std::optional<std::int32_t> IntAt(std::int32_t position, const std::vector<std::uint8_t>& record) {
    std::uint8_t value[4] = {};
    if (Cursor->GetFieldValue(position, record, value)) return std::nullopt;
    return Cursor->GetFieldDesc(position).DataType == dt::SmallInt ? ReadI16LE(value) : ReadI32LE(value);
  }

  std::string TextAt(std::int32_t position, const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> value(Cursor->GetFieldDesc(position).PhysicalSize + 1, 0);
    if (Cursor->GetFieldValue(position, record, value.data())) return "<null>";
    return reinterpret_cast<const char*>(value.data());
  }

  // The Ids the cursor shows, in its order.
  std::vector<std::int32_t> VisibleIds() {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t value[4];
      Cursor->GetTableFieldValue(kId, record, value);
      ids.push_back(ReadI32LE(value));
    }
    return ids;
  }

  TempDir Dir;
  testing::TCursorShop Shop;
  std::unique_ptr<TDataCursor> Cursor;
  std::uint16_t TableSize = 0;
  TExpTokenPtr Twice =
      Binary(op::Multiply, Column("Amount", kAmount, dt::Integer, 4), IntConstant(2), dt::Integer);
  TExpTokenPtr PlusOne = Binary(op::Add, Column("Amount", kAmount, dt::Integer, 4), IntConstant(1), dt::Integer);
  TExpTokenPtr CopyOfName = Column("Name", kName, dt::String, 21);
};

TEST_F(CursorResultFieldsTest, RecordsReadThroughTheListCarryTheComputedValues) {
  Cursor->SetFieldDefinitions(SelectList());
  // Integer, SmallInt and String(20) after the table's record image, each
  // with its null flag.
  EXPECT_EQ(Cursor->GetRecordSize(), TableSize + 5 + 3 + 22);
  EXPECT_EQ(Cursor->GetFieldCount(), 6);
  EXPECT_EQ(Cursor->GetFieldDesc(kListTwice).Offset, TableSize);
  EXPECT_EQ(Cursor->GetFieldDesc(kListSmall).Offset, TableSize + 5);
  EXPECT_EQ(Cursor->GetFieldDesc(kListCopy).Offset, TableSize + 8);
  EXPECT_EQ(Cursor->GetFieldDesc(kListName).Offset, Cursor->GetTableFieldDesc(kName).Offset);
  EXPECT_EQ(Cursor->GetFieldDesc(kListRecordID).FieldNumber, RecordIDFieldNumber);

  struct TExpected {
    std::string Name;
    std::int32_t RecordID;
    std::optional<std::int32_t> Twice;
    std::optional<std::int32_t> Small;
  };
  const TExpected expected[] = {{"Smith", 1, 20, 11}, {"Jones", 2, std::nullopt, std::nullopt}, {"Brown", 3, 60, 31}};
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  for (const TExpected& row : expected) {
    ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK) << row.Name;
    EXPECT_EQ(TextAt(kListName, record), row.Name);
    EXPECT_EQ(IntAt(kListRecordID, record), row.RecordID) << row.Name;
    EXPECT_EQ(IntAt(kListTwice, record), row.Twice) << row.Name;
    EXPECT_EQ(IntAt(kListSmall, record), row.Small) << row.Name;
    EXPECT_EQ(TextAt(kListCopy, record), row.Name);
    // The current record, read again, is computed the same.
    std::vector<std::uint8_t> again(Cursor->GetRecordSize(), 0xEE);
    ASSERT_EQ(Cursor->GetCurrentRecord(again.data()), ReadOK);
    EXPECT_EQ(again, record) << row.Name;
  }
  EXPECT_EQ(Cursor->GetNextRecord(record.data()), err::EndOfTable);
  EXPECT_EQ(record, std::vector<std::uint8_t>(Cursor->GetRecordSize(), 0));

  // A find hands out the whole record too.
  std::vector<std::uint8_t> key(Cursor->GetRecordSize(), 0);
  PutInt(key, kId, 3);
  std::vector<std::uint8_t> found(Cursor->GetRecordSize(), 0);
  ASSERT_TRUE(Cursor->FindRecordByKey(key.data(), found.data()));
  EXPECT_EQ(IntAt(kListTwice, found), 60);
}

TEST_F(CursorResultFieldsTest, TableLookupsAnswerTheTableFields) {
  Cursor->SetFieldDefinitions(SelectList());
  struct TCase {
    std::string Name;
    std::int32_t Number;
  };
  const TCase cases[] = {{"Amount", kAmount}, {"name", kName},      {"Twice", 0},
                         {"RecordID", -1},    {"recordhash", -2}, {"Nothing", 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(Cursor->GetTableFieldNumber(c.Name), c.Number) << c.Name;
    const TFieldDescriptor* field = Cursor->FindTableFieldDesc(c.Name);
    EXPECT_EQ(field != nullptr ? field->FieldNumber : 0, c.Number) << c.Name;
  }
  EXPECT_EQ(Cursor->GetTableFieldDesc(kAmount).FieldName, "Amount");
  EXPECT_EQ(Cursor->GetTableFieldDesc(RecordIDFieldNumber).FieldName, "RecordID");
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetTableFieldDesc(5); }), err::InvalidFieldName);
  EXPECT_EQ(Cursor->GetTableFieldCount(), 4);

  // The cursor's own names are the list's.
  EXPECT_TRUE(Cursor->HasField("Twice"));
  EXPECT_FALSE(Cursor->HasField("Amount"));
  EXPECT_TRUE(Cursor->GetFieldDescByName("twice").Computed);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetFieldDescByName("Amount"); }), err::InvalidFieldName);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetFieldDesc(7); }), err::InvalidFieldName);

  // Filters still name the table's fields.
  TFilter& filter = Cursor->AddFilter({.FilterText = "Amount > 15"});
  Cursor->ActivateFilter(&filter);
  EXPECT_EQ(VisibleIds(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AddFilter({.FilterText = "Twice > 15"}); }), err::FilterError);
}

TEST_F(CursorResultFieldsTest, WritesRecomputeAndStoreTheTableImageOnly) {
  Cursor->SetFieldDefinitions(SelectList());
  std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
  Cursor->InitRecord(image);
  PutInt(image, kId, 4);
  PutInt(image, kAmount, 7);
  EXPECT_EQ(IntAt(kListTwice, image), 14);
  // Through the list's own position of a table column.
  const std::string green = "Green";
  Cursor->SetFieldValue(kListName, image, false, false, reinterpret_cast<const std::uint8_t*>(green.c_str()));
  EXPECT_EQ(TextAt(kListCopy, image), "Green");
  // A computed field is written only when forced.
  std::uint8_t five[4];
  WriteI32LE(five, 5);
  Cursor->SetFieldValue(kListTwice, image, false, false, five);
  EXPECT_EQ(IntAt(kListTwice, image), 14);
  Cursor->AppendRecord(image.data());

  // An edit through the list.
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), true), ReadOK);
  PutInt(record, kAmount, 12);
  EXPECT_EQ(IntAt(kListSmall, record), 13);
  Cursor->ModifyRecord(record.data());

  std::vector<std::pair<std::string, std::optional<std::int32_t>>> rows;
  Cursor->SetToBegin();
  while (Cursor->GetNextRecord(record.data()) == ReadOK) {
    rows.emplace_back(TextAt(kListName, record), IntAt(kListTwice, record));
  }
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> expected = {
      {"Smith", 24}, {"Jones", std::nullopt}, {"Brown", 60}, {"Green", 14}};
  EXPECT_EQ(rows, expected);

  // The stored records and their digests are the table's alone.
  Cursor->Close();
  TDataCursor verify(*Shop.folder);
  verify.SetTableName("T");
  EXPECT_TRUE(verify.RepairTable(true, false));
  verify.Open();
  EXPECT_EQ(verify.GetRecordSize(), TableSize);
  EXPECT_EQ(verify.GetTableRecordCount(), 4);
}

TEST_F(CursorResultFieldsTest, TheListIsCheckedAndARefusalKeepsTheListBefore) {
  const std::vector<TFieldDescriptor> installed = SelectList();
  Cursor->SetFieldDefinitions(installed);
  const std::uint16_t size = Cursor->GetRecordSize();

  TFieldDescriptor blob = Computed(1, "Big", dt::Blob, 0, *Twice);
  blob.SubType = st::Memo;
  std::vector<TFieldDescriptor> tooMany(1025, MakeField(1, "a", dt::Integer, 0, 0));
  for (std::size_t i = 0; i < tooMany.size(); ++i) {
    tooMany[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    tooMany[i].FieldName = "f" + std::to_string(i);
  }
  // 128 texts of 512 characters pass the largest record.
  std::vector<TFieldDescriptor> tooLarge;
  for (std::int16_t n = 1; n <= 128; ++n) {
    tooLarge.push_back(Computed(n, "t" + std::to_string(n), dt::String, 512, *CopyOfName));
  }
  struct TCase {
    std::string Label;
    std::vector<TFieldDescriptor> Fields;
    TEngineErrorCode Code;
  };
  const TCase cases[] = {
      {"no field", {}, err::FieldLimits},
      {"1,025 fields", tooMany, err::FieldLimits},
      {"computed BLOB", {blob}, err::InvalidFieldDefinition},
      {"two names alike", {TableColumn(kName, 1, "A"), TableColumn(kAmount, 2, "a")}, err::DuplicateFieldName},
      {"two numbers alike", {TableColumn(kName, 1, "A"), TableColumn(kAmount, 1, "B")}, err::InvalidFieldDefinition},
      {"record too large", tooLarge, err::MaxRecordSize},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->SetFieldDefinitions(c.Fields); }), c.Code) << c.Label;
    EXPECT_EQ(Cursor->GetRecordSize(), size) << c.Label;
    EXPECT_EQ(Cursor->GetFieldCount(), 6) << c.Label;
  }
  // 127 of them fit.
  tooLarge.pop_back();
  Cursor->SetFieldDefinitions(tooLarge);
  EXPECT_EQ(Cursor->GetRecordSize(), TableSize + 127 * 514);

  TDataCursor closed(*Shop.folder);
  closed.SetTableName("T");
  EXPECT_EQ(ErrorCodeOf([&] { closed.SetFieldDefinitions(installed); }), err::InvalidHandle);
}

TEST_F(CursorResultFieldsTest, EachListStartsAfterTheTableRecordAndEndsWithTheCursor) {
  Cursor->SetFieldDefinitions(SelectList());
  Cursor->SetFieldDefinitions(std::vector<TFieldDescriptor>{TableColumn(kAmount, 1, "Amount"),
                                                            Computed(2, "Small", dt::SmallInt, 0, *PlusOne)});
  EXPECT_EQ(Cursor->GetRecordSize(), TableSize + 3);
  EXPECT_EQ(Cursor->GetFieldDesc(2).Offset, TableSize);
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  EXPECT_EQ(IntAt(2, record), 11);

  // Without computed fields the record stays the table's, and a write
  // computes nothing.
  Cursor->SetFieldDefinitions(std::vector<TFieldDescriptor>{TableColumn(kAmount, 1, "Amount")});
  EXPECT_EQ(Cursor->GetRecordSize(), TableSize);
  std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
  PutInt(image, kAmount, 3);
  EXPECT_EQ(IntAt(1, image), 3);

  // Closed and opened again, the cursor shows the table.
  Cursor->Close();
  Cursor->Open();
  EXPECT_EQ(Cursor->GetRecordSize(), TableSize);
  EXPECT_EQ(Cursor->GetFieldCount(), 4);
  EXPECT_EQ(Cursor->GetFieldDesc(kAmount).FieldName, "Amount");
}

TEST_F(CursorResultFieldsTest, BlobColumnsOfTheListOpenTheTableField) {
  Cursor->SetFieldDefinitions(SelectList());
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  // The values the fixture wrote stay open in the cursor.
  const std::size_t open = Cursor->OpenBlobCount();
  const std::uint32_t size = Cursor->OpenBlob(kListNotes, record);
  std::string text(size, '\0');
  Cursor->GetBlob(kListNotes, record, 0, static_cast<std::int32_t>(size), reinterpret_cast<std::uint8_t*>(text.data()));
  EXPECT_EQ(text, "red apple");
  Cursor->FreeBlob(kListNotes, record);
  EXPECT_EQ(Cursor->OpenBlobCount(), open);

  Cursor->OpenAllBlobs(record, true);
  EXPECT_EQ(Cursor->OpenBlobCount(), open + 1);
  EXPECT_EQ(Cursor->GetBlobSize(kNotes, record, true), 9u);
  Cursor->CloseRecordBlobs(record, true);
  EXPECT_EQ(Cursor->OpenBlobCount(), open);
  // A computed column has no BLOB behind it.
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(kListCopy, record); }), err::InvalidFieldName);
}

TEST_F(CursorResultFieldsTest, ComputedFieldsAskTheGivenServicesOnceEach) {
  TExpTokenPtr hits = TextFunction(op::TextOccurs, "red", Column("Notes", kNotes, dt::Blob, 0));
  const std::vector<TFieldDescriptor> list = {TableColumn(kId, 1, "Id"), Computed(2, "Hits", dt::Integer, 0, *hits)};

  // The cursor's own services count the words of the table's value.
  Cursor->SetFieldDefinitions(list);
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  EXPECT_EQ(IntAt(2, record), 1);

  TQueryServices services;
  services.Occurs = 42;
  services.Cursor = Cursor.get();
  Cursor->SetFieldDefinitions(list, &services);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  EXPECT_EQ(IntAt(2, record), 42);

  // A service that writes into the record being computed starts no second
  // computation.
  services.Calls = 0;
  services.WriteBack = &record;
  Cursor->ComputeFields(record);
  EXPECT_EQ(services.Calls, 1);
  std::uint8_t amount[4];
  Cursor->GetTableFieldValue(kAmount, record, amount);
  EXPECT_EQ(ReadI32LE(amount), 99);

  // The table's own image has no room for the computed fields: nothing is
  // computed into it.
  services.Calls = 0;
  std::vector<std::uint8_t> tableImage(TableSize, 0);
  Cursor->ComputeFields(tableImage);
  EXPECT_EQ(services.Calls, 0);
}

// An edit of a live result changes a memo through an open value before the
// record is written: a computed column over it reads the value as changed.
TEST_F(CursorResultFieldsTest, AComputedFieldReadsTheMemoAnEditHoldsOpen) {
  TExpTokenPtr hits = TextFunction(op::TextOccurs, "red", Column("Notes", kNotes, dt::Blob, 0));
  Cursor->SetFieldDefinitions(
      std::vector<TFieldDescriptor>{TableColumn(kId, 1, "Id"), Computed(2, "Hits", dt::Integer, 0, *hits)});
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), ReadOK);
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), true), ReadOK);
  Cursor->OpenBlob(kNotes, record, {.Mode = TBlobOpenMode::ReadWrite, .TableNumbering = true});
  const std::string text = "red red red";
  Cursor->TruncateBlob(kNotes, record, 0, true);
  Cursor->PutBlob(kNotes, record, 0, static_cast<std::int32_t>(text.size()),
                  reinterpret_cast<const std::uint8_t*>(text.data()), true);
  PutInt(record, kAmount, 1);
  EXPECT_EQ(IntAt(2, record), 3);
  // Set to null, the open value counts as no text.
  std::uint8_t reference[4];
  Cursor->GetTableFieldValue(kNotes, record, reference);
  Cursor->SetTableFieldValue(kNotes, record, true, reference);
  EXPECT_EQ(IntAt(2, record), 0);
  Cursor->CancelRecord();
}

// Filters the SQL engine installs evaluate through the query's services.
TEST_F(CursorResultFieldsTest, AFilterEvaluatesThroughTheServicesItWasAddedWith) {
  TQueryServices services;
  services.Wanted = "Jones";
  struct TCase {
    std::string Label;
    IExprEvaluationServices* Services;
    std::vector<std::int32_t> Expected;
  };
  // No text index: every record is tested through the services.
  const TCase cases[] = {{"the cursor's", nullptr, {}}, {"the query's", &services, {2}}};
  for (const TCase& c : cases) {
    TFilter& text = Cursor->AddFilter({.FilterText = "TEXTSEARCH('x' IN Name)", .Services = c.Services});
    Cursor->ActivateFilter(&text);
    EXPECT_EQ(VisibleIds(), c.Expected) << c.Label;
    Cursor->DropFilter(&text);

    TExpTokenPtr tree = TextFunction(op::TextSearch, "x", Column("Name", kName, dt::String, 21));
    TFilter& prepared = Cursor->AddFilter(
        {.Expression = tree.release(), .OwnsExpression = true, .RunsAfterOthers = true, .Services = c.Services});
    Cursor->ActivateFilter(&prepared);
    EXPECT_EQ(VisibleIds(), c.Expected) << c.Label;
    Cursor->DropFilter(&prepared);
  }
  EXPECT_GT(services.Calls, 0);
}

// A join filter: Amount = TEXTOCCURS('w' IN Other), Other a column of the
// query's other table, read from its row when the filter is refreshed.
TEST_F(CursorResultFieldsTest, ARefreshEvaluatesBoundConstantsThroughTheFilterServices) {
  TQueryServices services;
  services.Occurs = 30;
  const TFieldCallback readOther = [](const TExprOwner&, const void*, TExpToken& token) {
    token.SetStringValue("w w w");
    token.IsNull = false;
  };
  struct TCase {
    std::string Label;
    IExprEvaluationServices* Services;
    std::vector<std::int32_t> Expected;
  };
  // The other table's column came from no cursor: the cursor's own services
  // find no words in it.
  const TCase cases[] = {{"the cursor's", nullptr, {}}, {"the query's", &services, {3}}};
  for (const TCase& c : cases) {
    TExpTokenPtr occurs = TextFunction(op::TextOccurs, "w", Column("Other", 0, dt::String, 21));
    TExpTokenPtr bound = IntConstant(-1);
    bound->BoundExpression = occurs.get();
    TExpTokenPtr tree = Binary(op::Equal, Column("Amount", kAmount, dt::Integer, 4), std::move(bound), dt::Boolean);
    TFilter& filter = Cursor->AddFilter(
        {.Expression = tree.release(), .OwnsExpression = true, .RunsAfterOthers = true, .Services = c.Services});
    Cursor->ActivateFilter(&filter);
    std::uint8_t row[1] = {};
    Cursor->RefreshFilter(filter, row, readOther, nullptr);
    EXPECT_EQ(VisibleIds(), c.Expected) << c.Label;
    Cursor->DropFilter(&filter);
  }
}

// A search by field name (a dataset's Locate) must reach the table field a
// column shows, whose number may differ from the column's position.
TEST_F(CursorResultFieldsTest, OriginsNameTheTableFieldBehindAColumn) {
  // The table's own fields are their own origins.
  const TFieldDescriptor* amount = Cursor->GetOriginFieldDesc("amount");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->FieldNumber, kAmount);

  Cursor->SetFieldDefinitions(SelectList());
  struct TCase {
    std::string Name;
    std::int16_t TableField;  // 0: no origin
  };
  const TCase cases[] = {{"Name", kName}, {"NOTES", kNotes}, {"Twice", 0}, {"Copy", 0}, {"RecordID", 0}};
  for (const TCase& c : cases) {
    const TFieldDescriptor* origin = Cursor->GetOriginFieldDesc(c.Name);
    EXPECT_EQ(origin != nullptr ? origin->FieldNumber : 0, c.TableField) << c.Name;
    if (origin != nullptr) {
      EXPECT_EQ(origin, &Cursor->GetTableFieldDesc(c.TableField)) << c.Name;
    }
  }
  // Only the list's names count now.
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetOriginFieldDesc("Amount"); }), err::InvalidFieldName);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
