// The value callbacks of a query block: a column bound by the binder reads
// its value from its source table's current row buffer, or from a given row
// of the block's result cursor, for every kind of field and for null.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr/Evaluator.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/ColumnValues.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A value as the cases below write it: NULL, a quoted text, TRUE or FALSE,
// a number, or bytes in hex.
std::string Shown(const TExpToken& token) {
  if (token.IsNull) return "NULL";
  const auto bytes = [&](std::int32_t count) {
    std::string hex = "0x";
    char digits[3];
    for (std::int32_t i = 0; i < count; ++i) {
      std::snprintf(digits, sizeof digits, "%02x", token.Value()[i]);
      hex += digits;
    }
    return hex;
  };
  switch (token.DataType) {
    case dt::String: return "'" + std::string(TokenText(token)) + "'";
    case dt::Boolean: return TokenTruth(token) ? "TRUE" : "FALSE";
    case dt::Float: {
      std::ostringstream text;
      text << ReadTokenDouble(token);
      return text.str();
    }
    case dt::Bytes: return bytes(token.Size());
    case dt::Blob:
      if (token.SubType == st::Memo) {
        return "'" + std::string(reinterpret_cast<const char*>(token.Value()), token.Size() - 1) + "'";
      }
      return bytes(token.Size());
    default: return std::to_string(TokenIntegerValue(token));
  }
}

class ColumnValuesTest : public ::testing::Test {
 protected:
  ColumnValuesTest() {
    Db.CreateTable("kinds", {MakeField(0, "Qty", dt::Integer, 0, 0), MakeField(0, "Small", dt::SmallInt, 0, 0),
                             MakeField(0, "Big", dt::LargeInt, 0, 0), MakeField(0, "Name", dt::String, 20, 0),
                             MakeField(0, "Paid", dt::Boolean, 0, 0), MakeField(0, "Price", dt::Float, 0, 0),
                             MakeField(0, "Code", dt::Bytes, 4, 0), MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo),
                             MakeField(0, "Picture", dt::Blob, 0, 0)});
    Db.AppendRow("kinds", {{"Qty", ValueBytes<std::int32_t>(-42)},
                           {"Small", ValueBytes<std::int16_t>(7)},
                           {"Big", ValueBytes<std::int64_t>(5000000000)},
                           {"Name", TextBytes("Ann")},
                           {"Paid", ValueBytes<std::int16_t>(1)},
                           {"Price", ValueBytes<double>(2.5)},
                           {"Code", TByteBuffer{1, 2, 0, 4}},
                           {"Notes", BlobBytes("first note")},
                           {"Picture", TByteBuffer{0, 0xff, 0x10}}});
    Db.AppendRow("kinds", {});
    Db.AppendRow("kinds", {{"Qty", ValueBytes<std::int32_t>(9)}, {"Name", TextBytes("Bob")}});
    Statement = Db.NewStatement();
    Table = &AddSourceTable(Root(), "kinds", "k", false);
    TColumnBinder(Root()).OpenSourceTables();
  }

  TDataQuery& Root() { return *Statement->RootQuery; }

  // Record n (1-based, in record order) into buffer.
  void ReadRecord(int n, std::uint8_t* buffer) {
    TDataCursor& cursor = *Table->Cursor;
    cursor.SetToBegin();
    for (int i = 0; i < n; ++i) ASSERT_EQ(cursor.GetNextRecord(buffer), ReadOK);
  }

  // Record n becomes the table's current row.
  void ReadRow(int n) {
    if (Table->RecordBuffer == nullptr) Table->AllocRecordBuffer();
    ReadRecord(n, Table->RecordBuffer.get());
  }

  // A select expression of the block, bound as the binder binds it.
  TExpTokenPtr Bound(const std::string& text) {
    TExpTokenPtr tree = ParseCondition(*Statement, Root(), text, pp::SelectItem);
    TColumnBinder(Root()).Verify(*tree, &TColumnBinder::BindColumn, {});
    return tree;
  }

  std::string SourceValue(const std::string& text) {
    TExpTokenPtr tree = Bound(text);
    EvaluateExpression(*tree, TColumnValues(Root()).SourceRowContext());
    return Shown(*tree);
  }

  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
  TSourceTable* Table = nullptr;
};

TEST_F(ColumnValuesTest, EachKindOfColumnReadsFromItsTablesCurrentRow) {
  struct TCase {
    std::string Expression;
    std::string Filled;  // row 1
    std::string Empty;   // row 2: every field null
  };
  const std::vector<TCase> cases = {
      {"Qty", "-42", "NULL"},
      {"Small", "7", "NULL"},
      {"Big", "5000000000", "NULL"},
      {"Name", "'Ann'", "NULL"},
      {"Paid", "TRUE", "NULL"},
      {"Price", "2.5", "NULL"},
      {"Code", "0x01020004", "NULL"},
      {"Notes", "'first note'", "NULL"},
      {"Picture", "0x00ff10", "NULL"},
      // The system field is never null.
      {"RecordID", "1", "2"},
      // Every column of a tree is read through the same callback.
      {"k.Qty * 2 + Small", "-77", "NULL"},
      // A comparison with NULL is false.
      {"UPPER(Name) = 'ANN'", "TRUE", "FALSE"},
  };
  for (const int row : {1, 2}) {
    ReadRow(row);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Expression + " row " + std::to_string(row));
      EXPECT_EQ(SourceValue(c.Expression), row == 1 ? c.Filled : c.Empty);
    }
  }
}

TEST_F(ColumnValuesTest, NullTextsAndBlobsHoldAnEmptyValue) {
  ReadRow(2);
  struct TCase {
    std::string Column;
    std::int32_t Size;  // a text keeps its terminating zero
  };
  for (const TCase& c : std::vector<TCase>{{"Name", 1}, {"Notes", 1}, {"Picture", 0}}) {
    SCOPED_TRACE(c.Column);
    TExpTokenPtr column = Bound(c.Column);
    EvaluateExpression(*column, TColumnValues(Root()).SourceRowContext());
    EXPECT_TRUE(column->IsNull);
    ASSERT_EQ(column->Size(), c.Size);
    if (c.Size == 1) {
      EXPECT_EQ(column->Value()[0], 0);
    }
  }
}

TEST_F(ColumnValuesTest, AColumnWithoutASourceRowIsNull) {
  // Bound, but the table holds no current row yet.
  TExpTokenPtr bound = Bound("Qty");
  TColumnValues::GetSourceColumnValue(*bound);
  EXPECT_TRUE(bound->IsNull);

  // Bound to no source table at all.
  ReadRow(1);
  TExpToken unbound;
  unbound.Kind = tk::ColumnName;
  unbound.Name = "Qty";
  unbound.DataType = dt::Integer;
  unbound.SetDataSize(4);
  TColumnValues::GetSourceColumnValue(unbound);
  EXPECT_TRUE(unbound.IsNull);
}

TEST_F(ColumnValuesTest, AResultColumnIsReadFromTheGivenResultRow) {
  // A canned result: its table's fields are the result columns in order,
  // numbered unlike the source table's fields.
  Db.CreateTable("result", {MakeField(0, "Label", dt::String, 20, 0), MakeField(0, "Total", dt::Integer, 0, 0),
                            MakeField(0, "Remark", dt::Blob, 0, 0, st::Memo)});
  Db.AppendRow("result", {{"Label", TextBytes("Bob")}, {"Total", ValueBytes<std::int32_t>(9)}});
  Db.AppendRow("result", {{"Total", ValueBytes<std::int32_t>(4)}, {"Remark", BlobBytes("late")}});
  auto cursor = std::make_unique<TDataCursor>(*Db.Directory);
  cursor->SetTableName("result");
  cursor->Open({.ReadOnly = true, .NaturalOrderOnOpen = true});
  TDataCursor& result = *cursor;
  Root().SetCannedResult(TOpenDirectory(&Db.Session->OpenDataDirectory("Shop", "", false, false)), std::move(cursor));
  for (const char* name : {"Label", "Total", "Remark"}) {
    auto column = std::make_unique<TResultColumn>(Root());
    const TFieldDescriptor& field = result.GetFieldDescByName(name);
    column->ResultName = name;
    column->ResultNumber = static_cast<std::uint16_t>(field.FieldNumber);
    column->DataType = field.DataType;
    column->SubType = field.SubType;
    column->Size = field.PhysicalSize;
    Root().ResultFields.push_back(std::move(column));
  }
  // The source row holds other values: they must not be read.
  ReadRow(1);

  struct TCase {
    std::string Expression;
    std::vector<std::string> Values;  // result rows 1, 2
  };
  const std::vector<TCase> cases = {
      {"Total * 2", {"18", "8"}},
      {"Label", {"'Bob'", "NULL"}},
      {"Remark", {"NULL", "'late'"}},
      {"Label = 'Bob' AND Total > 5", {"TRUE", "FALSE"}},
  };
  std::vector<std::uint8_t> row(result.GetRecordSize());
  for (const TCase& c : cases) {
    TExpTokenPtr tree = ParseCondition(*Statement, Root(), c.Expression, pp::SelectItem);
    TColumnBinder(Root()).Verify(*tree, &TColumnBinder::BindResultColumn, {});
    result.SetToBegin();
    for (const std::string& expected : c.Values) {
      SCOPED_TRACE(c.Expression + " = " + expected);
      ASSERT_EQ(result.GetNextRecord(row.data()), ReadOK);
      EvaluateExpression(*tree, TColumnValues(Root()).ResultRowContext(row.data()));
      EXPECT_EQ(Shown(*tree), expected);
    }
  }

  TExpTokenPtr total = ParseCondition(*Statement, Root(), "Total", pp::SelectItem);
  TColumnBinder(Root()).Verify(*total, &TColumnBinder::BindResultColumn, {});
  TColumnValues(Root()).GetResultColumnValue(nullptr, *total);
  EXPECT_TRUE(total->IsNull);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
