#include "engine/cursor/FieldLookup.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TFieldDescriptor Named(std::int16_t number, const std::string& name, std::int16_t origin = 0) {
  TFieldDescriptor f;
  f.FieldNumber = number;
  f.FieldName = name;
  f.DataType = dt::Integer;
  f.OriginFieldNumber = origin;
  return f;
}

// The raised error's full text, or "" when nothing is raised.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::InvalidFieldName);
    return e.what();
  }
  return "";
}

std::string InvalidField(const std::string& numberOrName) {
  return "Tarn Engine Error # 9985 Invalid field number or name '" + numberOrName +
         "' specified for the table 'Customer'";
}

class FieldLookupTest : public ::testing::Test {
 protected:
  // A table of three fields, and a cursor over it that holds two of them in
  // its own order, numbered as the table numbers them, plus a computed
  // column of its own.
  std::vector<TFieldDescriptor> Table = {Named(1, "CustNo"), Named(2, "Name"), Named(3, "\xC9tat")};
  std::vector<TFieldDescriptor> Cursor = {Named(3, "Etat", 3), Named(1, "CustNo", 1), Named(7, "Total")};
  TFieldLookup TableFields{static_cast<std::int32_t>(Table.size()),
                           [this](std::int32_t position) { return &Table[static_cast<std::size_t>(position - 1)]; },
                           {.Database = "/data", .Table = "Customer"}};
  TFieldLookup CursorFields{Cursor, {.Table = "Customer"}};
};

TEST_F(FieldLookupTest, ByPositionAndByNumber) {
  EXPECT_EQ(CursorFields.GetCount(), 3);
  EXPECT_EQ(&CursorFields.GetAt(1), &Cursor[0]);
  EXPECT_EQ(&CursorFields.GetAt(3), &Cursor[2]);
  EXPECT_EQ(&CursorFields.GetByNumber(1), &Cursor[1]);
  EXPECT_EQ(&CursorFields.GetByNumber(7), &Cursor[2]);
  // The owner's addressing decides which of the two a field number is.
  EXPECT_EQ(&CursorFields.Get(1, false), &Cursor[0]);
  EXPECT_EQ(&CursorFields.Get(1, true), &Cursor[1]);
  EXPECT_EQ(&TableFields.GetAt(2), &Table[1]);

  EXPECT_EQ(CursorFields.FindByNumber(2), nullptr);
  EXPECT_EQ(CursorFields.FindAt(4), nullptr);
  EXPECT_EQ(ErrorText([&] { CursorFields.GetAt(0); }), InvalidField("0"));
  EXPECT_EQ(ErrorText([&] { CursorFields.GetAt(4); }), InvalidField("4"));
  EXPECT_EQ(ErrorText([&] { CursorFields.GetAt(-3); }), InvalidField("-3"));
  EXPECT_EQ(ErrorText([&] { CursorFields.Get(2, true); }), InvalidField("2"));
  EXPECT_EQ(ErrorText([&] { TableFields.GetByNumber(4); }), InvalidField("4"));
}

TEST_F(FieldLookupTest, SystemFieldsAnswerToMinusOneAndMinusTwo) {
  for (const TFieldLookup* fields : {&TableFields, &CursorFields}) {
    for (bool byNumber : {false, true}) {
      const TFieldDescriptor& id = fields->Get(-1, byNumber);
      EXPECT_EQ(id.FieldName, "RecordID");
      EXPECT_EQ(id.Offset, RecordIDOffset);
      EXPECT_EQ(id.PhysicalSize, 4);
      const TFieldDescriptor& hash = fields->Get(-2, byNumber);
      EXPECT_EQ(hash.FieldName, "RecordHash");
      EXPECT_EQ(hash.Offset, RecordHashOffset);
      EXPECT_EQ(hash.PhysicalSize, RecordHashSize);
    }
  }
}

TEST_F(FieldLookupTest, ByNameIgnoringCase) {
  EXPECT_EQ(TableFields.FindByName("name"), &Table[1]);
  EXPECT_EQ(TableFields.GetFieldNumber("CUSTNO"), 1);
  // Windows-1252 letters compare without case too.
  EXPECT_EQ(TableFields.FindByName("\xE9TAT"), &Table[2]);
  EXPECT_EQ(TableFields.GetFieldNumber("recordhash"), -2);
  EXPECT_EQ(TableFields.GetFieldNumber("RECORDID"), -1);
  EXPECT_EQ(TableFields.FindByName("RecordId")->Offset, RecordIDOffset);
  EXPECT_EQ(TableFields.GetFieldNumber("Nope"), 0);
  EXPECT_EQ(TableFields.FindByName("Nope"), nullptr);
  EXPECT_FALSE(TableFields.HasField("CustNo "));

  // A cursor field's number is its own, not its position.
  EXPECT_EQ(CursorFields.GetFieldNumber("total"), 7);
  EXPECT_TRUE(CursorFields.HasField("etat"));
  EXPECT_EQ(&CursorFields.GetByName("ETAT"), &Cursor[0]);
  EXPECT_EQ(ErrorText([&] { CursorFields.GetByName("Name"); }), InvalidField("Name"));
}

TEST_F(FieldLookupTest, AFieldOfTheListShadowsASystemFieldOfItsName) {
  std::vector<TFieldDescriptor> result = {Named(1, "Name"), Named(2, "recordid", -1)};
  TFieldLookup fields(result, {.Table = "Result"});
  EXPECT_EQ(fields.GetFieldNumber("RecordID"), 2);
  EXPECT_EQ(&fields.GetByName("RECORDID"), &result[1]);
  // By number the system field stays reachable.
  EXPECT_EQ(fields.GetByNumber(-1).Offset, RecordIDOffset);
  EXPECT_EQ(fields.GetFieldNumber("RecordHash"), -2);
}

TEST_F(FieldLookupTest, OriginFieldOfACursorField) {
  EXPECT_EQ(GetOriginFieldDesc(CursorFields, TableFields, "etat"), &Table[2]);
  EXPECT_EQ(GetOriginFieldDesc(CursorFields, TableFields, "CustNo"), &Table[0]);
  // A computed column comes from no table field.
  EXPECT_EQ(GetOriginFieldDesc(CursorFields, TableFields, "Total"), nullptr);
  // The table lost the field since the cursor copied it.
  Cursor[1].OriginFieldNumber = 9;
  EXPECT_EQ(GetOriginFieldDesc(CursorFields, TableFields, "CustNo"), nullptr);
  EXPECT_EQ(ErrorText([&] { GetOriginFieldDesc(CursorFields, TableFields, "Name"); }), InvalidField("Name"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
