// Calculated fields: computed in the calculate-fields state for every
// fetched record, after a data field changes in an edit, and for any buffer.
#include <gtest/gtest.h>

#include <cctype>

#include "DataSetTestSupport.h"
#include "dataset/DatabaseError.h"
#include "dataset/IntegerFields.h"
#include "dataset/StringField.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The text is a copy and is changed in place. The cast to unsigned char is needed because
// std::toupper is undefined for negative values, which a plain char may hold.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Persistent fields id and name, and the calculated field "loud" holding
// the name in capitals.
struct TCalcDataSet {
  // The form owns the three fields. It is declared before the dataset and so destroyed after it,
  // which means the fields are still alive while the dataset goes.
  TComponent Form;
  std::unique_ptr<TMemoryDataSet> DataSet = MakeNumbered(5);
  TField* Name;
  TField* Loud;
  int Calls = 0;
  bool WrongState = false;

  // Each field gets its name, and Loud its kind, before it joins the dataset. The dataset is left
  // closed, so that a test can decide when the first calculation runs.
  TCalcDataSet() {
    auto* id = new TIntegerField(&Form);
    id->SetFieldName("id");
    id->SetDataSet(DataSet.get());
    Name = new TStringField(&Form, TFieldType::String, 20);
    Name->SetFieldName("name");
    Name->SetDataSet(DataSet.get());
    Loud = new TStringField(&Form, TFieldType::String, 20);
    Loud->SetFieldName("loud");
    Loud->SetFieldKind(TFieldKind::Calculated);
    Loud->SetDataSet(DataSet.get());
    // The handler captures this, so the struct has to stay where it was built. It counts its calls
    // and notes any call made outside the CalcFields state, which the tests check at their end.
    DataSet->SetOnCalcFields([this](TDataSet& d) {
      ++Calls;
      if (d.GetState() != TDataSetState::CalcFields) WrongState = true;
      Loud->SetAsString(Upper(Name->GetAsString()));
    });
  }
};

TEST(CalcFieldsTest, EveryFetchedRecordIsCalculated) {
  TCalcDataSet c;
  c.DataSet->Open();
  EXPECT_EQ(c.DataSet->GetCalcFieldsSize(), 22u);  // a has-value byte and 21 bytes of text
  // A calculated field has no column behind it, so it gets -1 in place of a column number.
  EXPECT_EQ(c.Loud->GetFieldNo(), -1);
  EXPECT_EQ(c.Calls, c.DataSet->GetFetches());
  std::vector<std::string> shown;
  for (; !c.DataSet->GetEof(); c.DataSet->Next()) shown.push_back(c.Loud->GetAsString());
  EXPECT_EQ(shown, (std::vector<std::string>{"ROW1", "ROW2", "ROW3", "ROW4", "ROW5"}));
  EXPECT_EQ(c.Calls, 5);  // the failed fetch at the end computes nothing
  EXPECT_FALSE(c.WrongState);
  EXPECT_EQ(c.DataSet->GetState(), TDataSetState::Browse);
}

TEST(CalcFieldsTest, ChangingADataFieldInAnEditRecalculates) {
  TCalcDataSet c;
  c.DataSet->Open();
  c.DataSet->Edit();
  // Taken after Edit, so that only the calculation set off by the change of name is counted.
  const int before = c.Calls;
  c.Name->SetAsString("quiet");
  EXPECT_EQ(c.Loud->GetAsString(), "QUIET");
  EXPECT_EQ(c.Calls, before + 1);
  EXPECT_FALSE(c.WrongState);
  EXPECT_TRUE(c.DataSet->GetModified());  // the calculation keeps the edit's state and flag
  EXPECT_EQ(c.DataSet->GetState(), TDataSetState::Edit);

  // With automatic calculation off, a change of name leaves the old result standing, so Loud still
  // shows "QUIET" while the name is already "still".
  c.DataSet->SetAutoCalcFields(false);
  c.Name->SetAsString("still");
  EXPECT_EQ(c.Loud->GetAsString(), "QUIET");
  c.DataSet->Post();
  EXPECT_EQ(c.Loud->GetAsString(), "STILL");  // refetched after the post
}

TEST(CalcFieldsTest, CalculatedFieldIsWrittenOnlyWhileCalculatingOrEditing) {
  TCalcDataSet c;
  c.DataSet->Open();
  // The dataset is browsing here, so the same call that works inside the handler is refused.
  EXPECT_THROW(c.Loud->SetAsString("x"), EDatabaseError);
  EXPECT_FALSE(c.Loud->GetCanModify());
}

TEST(CalcFieldsTest, PersistentCalculatedFieldReplacesAColumnOfItsName) {
  TComponent form;
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "tbl");
  dataSet->AddColumn("phone", TFieldType::String, 10);
  dataSet->AddColumn("label", TFieldType::String, 24);
  dataSet->AddRow({TVariant("555-1234"), TVariant("from the column")});
  auto* phone = new TStringField(&form, TFieldType::String, 10);
  phone->SetFieldName("phone");
  phone->SetDataSet(dataSet.get());
  auto* label = new TStringField(&form, TFieldType::String, 24);
  label->SetFieldName("label");
  // The kind decides which side wins: as a calculated field, label takes its value from the
  // handler and the text stored in the column of that name is not shown.
  label->SetFieldKind(TFieldKind::Calculated);
  label->SetDataSet(dataSet.get());
  dataSet->SetOnCalcFields([&](TDataSet&) { label->SetAsString(phone->GetAsString() + " Ext. 12"); });
  dataSet->Open();
  EXPECT_EQ(label->GetAsString(), "555-1234 Ext. 12");
  // The column and the field share one name and count once, giving two fields and not three.
  EXPECT_EQ(dataSet->GetFieldCount(), 2u);
}

TEST(CalcFieldsTest, AnyBufferCanBeCalculated) {
  TCalcDataSet c;
  c.DataSet->Open();
  c.DataSet->Next();
  // Attached after Next, so the log holds only what the lookups might set off.
  TEventLog log;
  log.Attach(*c.DataSet);
  // Row 4 is not the active record, so its capitals must be computed in another buffer while the
  // dataset stays on row 2.
  EXPECT_EQ(c.DataSet->Lookup("id", TVariant(4), "loud").AsString(), "ROW4");
  // The ids run from 1 to 5, so 9 finds no row and the result is null.
  EXPECT_TRUE(c.DataSet->Lookup("id", TVariant(9), "loud").IsNull());
  EXPECT_EQ(c.Name->GetAsString(), "row2");  // the active record stays
  EXPECT_EQ(c.Loud->GetAsString(), "ROW2");
  EXPECT_TRUE(log.Events().empty());
  EXPECT_FALSE(c.WrongState);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
