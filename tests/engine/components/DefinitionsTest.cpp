/*
 * Checks field and index definitions in two settings: filled by hand, and read from a table on
 * disk. The first group works on loose definitions or on the lists of a closed table, and covers
 * defaults, validation, conversion to the framework's classes and the choice of an index for a
 * list of fields. The second group creates a table through the fixture and lets Update or a lookup
 * load its definitions. Index definitions name their fields in one semicolon-separated text while
 * the engine's descriptors hold field numbers, so several tests follow that translation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "dataset/FieldDefs.h"
#include "dataset/IndexDefs.h"
#include "engine/components/TarnFieldDefs.h"
#include "engine/components/TarnIndexDefs.h"
#include "engine/components/TarnTable.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::DatabaseErrorOf;
using dataset::TFieldType;
using dataset::TIndexOption;
using dataset::TIndexOptions;
using testing::ComponentFixture;
using testing::MakeField;
using testing::MakeIndex;

// The database error an action raises; empty when it raises none.
// Definitions belong to a table; a closed one named Parts names their errors.
class DefinitionsTest : public ComponentFixture {
 protected:
  // The lists put this component name in front of their errors, as in "Parts: Field name missing".
  DefinitionsTest() { Table.SetName("Parts"); }

  TTarnTable Table;
};

TEST_F(DefinitionsTest, FieldTypeSetsTheDefaultSizeAndSizeIsCheckedAgainstTheType) {
  TTarnFieldDef field;
  // Choosing a type replaces the size: String brings 20, Integer brings 0.
  field.SetDataType(TFieldType::String);
  EXPECT_EQ(field.GetSize(), 20);
  field.SetDataType(TFieldType::Integer);
  EXPECT_EQ(field.GetSize(), 0);
  // An Integer has no size of its own, so 4 is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { field.SetSize(4); }), "Invalid field size");
  // Stored before it was checked.
  EXPECT_EQ(field.GetSize(), 4);

  // A definition without a type takes any size.
  TTarnFieldDef untyped;
  EXPECT_EQ(DatabaseErrorOf([&] { untyped.SetSize(9999); }), "");
}

TEST_F(DefinitionsTest, AddFillsTypeBeforeSizeAndRefusesWhatCannotBeADefinition) {
  TTarnFieldDefs& defs = Table.GetFieldDefs();
  // The size must be applied after the type. The other way round, setting String would put the
  // default of 20 over the 40 given here.
  TTarnFieldDef& name = defs.Add({.FieldNo = 2,
                                  .Name = "Name",
                                  .DataType = TFieldType::String,
                                  .Size = 40,
                                  .Required = true,
                                  .DefaultValue = "'none'",
                                  .Description = "Part name",
                                  .CharCase = TFieldCharCase::fcUpperCase});
  EXPECT_EQ(name.GetSize(), 40);
  EXPECT_EQ(name.GetFieldNo(), 2);
  EXPECT_TRUE(name.GetRequired());
  EXPECT_EQ(name.GetDefaultValue(), "'none'");
  EXPECT_EQ(name.GetCharCase(), TFieldCharCase::fcUpperCase);

  // Errors of the list carry the table's name, while the size error below comes without it.
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Add({.FieldNo = 3, .DataType = TFieldType::Integer}); }),
            "Parts: Field name missing");
  EXPECT_EQ(DatabaseErrorOf([&] {
              defs.Add({.FieldNo = 3, .Name = "Code", .DataType = TFieldType::String, .Size = 513});
            }),
            "Invalid field size");
  // Neither failure left a definition behind.
  ASSERT_EQ(defs.GetCount(), 1u);
  // The lookup ignores case and returns the same object that Add handed out, so the reference
  // stayed good through both failed additions.
  EXPECT_EQ(&defs.Find("NAME"), &name);
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Find("Code"); }), "Parts: Field 'Code' not found");
}

TEST_F(DefinitionsTest, FieldDefinitionsConvertToAndFromTheFrameworksOwn) {
  TTarnFieldDef field;
  // The engine's info record also carries values the framework has no place for, such as the
  // minimum checked at the end.
  field.Assign(TEngineFieldDefInfo{
      .FieldNo = 5, .Name = "Price", .DataType = TFieldType::BCD, .Size = 2, .Required = true, .MinValue = "0"});
  // Starts out different from the source in every value checked below, so each check proves that
  // something was copied.
  dataset::TFieldDef frameworkDef(0, "", TFieldType::Unknown, 0, false);
  field.AssignTo(frameworkDef);
  EXPECT_EQ(frameworkDef.GetFieldNo(), 5);
  EXPECT_EQ(frameworkDef.GetName(), "Price");
  EXPECT_EQ(frameworkDef.GetDataType(), TFieldType::BCD);
  EXPECT_EQ(frameworkDef.GetSize(), 2);
  EXPECT_TRUE(frameworkDef.GetRequired());

  // From the framework's definition the engine's own values stay.
  field.Assign(dataset::TFieldDef(6, "Code", TFieldType::FixedChar, 8, false));
  EXPECT_EQ(field.GetName(), "Code");
  EXPECT_EQ(field.GetDataType(), TFieldType::FixedChar);
  EXPECT_EQ(field.GetSize(), 8);
  // Required was true before, so the assignment replaces the flag and does not merge it.
  EXPECT_FALSE(field.GetRequired());
  EXPECT_EQ(field.GetMinValue(), "0");
}

TEST_F(DefinitionsTest, DescendingFieldsAndOptionsFollowEachOther) {
  TTarnIndexDef index;
  index.SetFields("A;B");
  // Naming a descending field switches the Descending option on without anyone setting it, and the
  // list stays at just B.
  index.SetDescFields("B");
  EXPECT_TRUE(index.GetOptions().Contains(TIndexOption::Descending));
  EXPECT_EQ(index.GetDescFields(), "B");

  TTarnIndexDef whole;
  whole.SetFields("A;B");
  // The option given without a list means all fields, so the descending list becomes the whole
  // field list.
  whole.SetOptions({TIndexOption::Descending});
  EXPECT_EQ(whole.GetDescFields(), "A;B");

  TTarnIndexDef expression;
  expression.SetFields("Upper(Name)");
  // Once the option is on, the text counts as an expression and GetFields answers empty.
  expression.SetOptions({TIndexOption::Expression});
  EXPECT_EQ(expression.GetFields(), "");
  // Giving a plain field list turns the index back into an ordinary one and drops the option.
  expression.SetFields("Name");
  EXPECT_EQ(expression.GetFields(), "Name");
  EXPECT_FALSE(expression.GetOptions().Contains(TIndexOption::Expression));
  // The same list given again to an expression index still ends it.
  expression.SetOptions({TIndexOption::Expression});
  expression.SetFields("Name");
  EXPECT_FALSE(expression.GetOptions().Contains(TIndexOption::Expression));

  TTarnIndexDef primary;
  // A primary index without a name is shown by a placeholder, which gives way as soon as a real
  // name is set.
  primary.SetOptions({TIndexOption::Primary, TIndexOption::Unique});
  EXPECT_EQ(primary.GetDisplayName(), "<Primary>");
  primary.SetName("ById");
  EXPECT_EQ(primary.GetDisplayName(), "ById");
}

TEST_F(DefinitionsTest, IndexDefinitionsConvertToAndFromTheFrameworksOwn) {
  TTarnIndexDefs& defs = Table.GetIndexDefs();
  TTarnIndexDef& index = defs.Add("ByDate", "Date;Id", {TIndexOption::Unique}, "Date", TIndexCompression::icFull);
  // The descending fields made it descending, beside the options given.
  EXPECT_TRUE(index.GetOptions() == (TIndexOptions{TIndexOption::Unique, TIndexOption::Descending}));
  EXPECT_EQ(index.GetCompression(), TIndexCompression::icFull);

  // Empty to begin with, so that all the values compared below must come from AssignTo.
  dataset::TIndexDef frameworkDef("", "", {});
  index.AssignTo(frameworkDef);
  EXPECT_EQ(frameworkDef.GetName(), "ByDate");
  EXPECT_EQ(frameworkDef.GetFields(), "Date;Id");
  EXPECT_EQ(frameworkDef.GetDescFields(), "Date");
  // The whole set is compared, so the derived Descending option has to arrive together with
  // Unique.
  EXPECT_TRUE(frameworkDef.GetOptions() == index.GetOptions());

  TTarnIndexDef copy;
  // Between two of the engine's own definitions the compression is copied along.
  copy.Assign(index);
  EXPECT_EQ(copy.GetCompression(), TIndexCompression::icFull);
  // The framework's definition knows no compression.
  copy.Assign(frameworkDef);
  // The compression is reset here and not kept, unlike the engine's own values of a field
  // definition, which survive such an assignment.
  EXPECT_EQ(copy.GetCompression(), TIndexCompression::icNone);
  EXPECT_EQ(copy.GetFields(), "Date;Id");

  // Index names are compared without regard to case, and the refused one is not added, as the
  // count below shows.
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("bydate", "Id", {}); }), "Parts: Duplicate index name 'bydate'");
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Find("ByName"); }), "Parts: Index 'ByName' not found");
  EXPECT_EQ(defs.GetCount(), 1u);
}

TEST_F(DefinitionsTest, IndexForFieldsPrefersTheExactListThenLeadingFields) {
  TTarnIndexDefs& defs = Table.GetIndexDefs();
  // Most of these are there to tempt a wrong match. AB begins with the letter A but is another
  // field, DescA and ExprA list exactly A but may not serve, and ExactE stands before LaterE
  // although only the latter matches E exactly.
  defs.Add("LeadsWithA", "A;B", {});
  defs.Add("OnAB", "AB", {});
  defs.Add("DescA", "A", {TIndexOption::Descending});
  defs.Add("JustC", "C", {});
  defs.Add("CThenD", "C;D", {TIndexOption::CaseInsensitive});
  defs.Add("ExprA", "A", {TIndexOption::Expression});
  defs.Add("ExactE", "E;F", {});
  defs.Add("LaterE", "E", {});
  // Filled by hand: nothing to read from the table.
  defs.SetUpdated(true);

  // For C with case ignored, JustC is the exact list but lacks the option, so CThenD serves
  // through its leading field. B finds nothing because it only comes second in LeadsWithA, and
  // "A;" fails because of the empty name after the semicolon.
  const struct {
    std::string Fields;
    bool CaseInsensitive;
    std::string Expected;  // "" for none
  } cases[] = {
      {"A", false, "LeadsWithA"},  // not AB, never the descending or expression index
      {"a;b", false, "LeadsWithA"},
      {"AB", false, "OnAB"},
      {"A;", false, ""},
      {"C", false, "JustC"},
      {"C", true, "CThenD"},      // only an index that ignores case serves
      {"E", false, "LaterE"},     // an exact list wins over an earlier leading one
      {"B", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // GetIndexForFields answers null when no index fits, which the next line turns into the empty
    // text of the table.
    const TTarnIndexDef* index = defs.GetIndexForFields(c.Fields, c.CaseInsensitive);
    EXPECT_EQ(index == nullptr ? "" : index->GetName(), c.Expected) << c.Fields;
  }
  // FindIndexForFields makes the same choice but raises an error where the other returns null.
  EXPECT_EQ(defs.FindIndexForFields("A").GetName(), "LeadsWithA");
  EXPECT_EQ(DatabaseErrorOf([&] { defs.FindIndexForFields("B"); }), "Parts: No index for fields 'B'");
}

// ---- Definitions read from a table ----

class TableDefinitionsTest : public ComponentFixture {
 protected:
  // Creates a table with four fields and four indexes. The index lists hold field numbers counted
  // from 1, so {1, 2} is A and B, {3} is the field AB and {4} is Code.
  void SetUp() override {
    TFieldDescriptor code = MakeField(0, "Code", dt::String, 12, 0);
    code.Description = "Part code";
    code.MinValue = "'A'";
    CreateTable("parts",
                {MakeField(0, "A", dt::Integer, 0, 0), MakeField(0, "B", dt::Integer, 0, 0),
                 MakeField(0, "AB", dt::Integer, 0, 0), code},
                {MakeIndex("ByAB", {1, 2}, false), MakeIndex("ByABField", {3}, false), DescendingIndex("DescA", {1}),
                 MakeIndex("ByCode", {4}, true)});
    // The folder's path serves as the database name, so no database component is needed. The table
    // stays closed.
    Table.SetDatabaseName(FolderPath());
    Table.SetTableName("parts");
  }

  // Builds on MakeIndex and marks the index as descending both as a whole and for each of its
  // fields.
  static TIndexDescriptor DescendingIndex(const std::string& name, const std::vector<std::int16_t>& fields) {
    TIndexDescriptor index = MakeIndex(name, fields, false);
    index.Descending = true;
    // The flags go by position in the index's list, not by field number.
    for (std::size_t k = 0; k < fields.size(); ++k) index.FieldDescending[k] = 1;
    return index;
  }

  TTarnTable Table;
};

TEST_F(TableDefinitionsTest, IndexForFieldsOfAClosedTableReadsItsIndexes) {
  // Nothing was updated beforehand: the lookup itself loads the definitions. ByAB wins through its
  // leading field, since DescA lists exactly A but is descending.
  const TTarnIndexDef* index = Table.GetIndexDefs().GetIndexForFields("A", false);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetName(), "ByAB");
  EXPECT_EQ(Table.GetIndexDefs().GetIndexForFields("AB", false)->GetName(), "ByABField");

  std::vector<std::string> names;
  Table.ListIndexNames(names);
  // The empty name at the front is the primary index.
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByAB", "ByABField", "DescA", "ByCode"}));
  // The table's private cursor is gone, and so is its use of the database.
  EXPECT_FALSE(Table.GetActive());
  EXPECT_EQ(Table.GetDatabase(), nullptr);
}

TEST_F(TableDefinitionsTest, IndexDefinitionsDescribeTheTablesIndexes) {
  TTarnIndexDefs& defs = Table.GetIndexDefs();
  defs.Update();
  // Four indexes were created; the fifth is the primary one, which comes first.
  ASSERT_EQ(defs.GetCount(), 5u);

  const TTarnIndexDef& primary = defs.GetItem(0);
  EXPECT_EQ(primary.GetDisplayName(), "<Primary>");
  // SetUp creates no field of this name, yet the primary index is described by it.
  EXPECT_EQ(primary.GetFields(), "RecordID");
  EXPECT_TRUE(primary.GetOptions() == (TIndexOptions{TIndexOption::Primary, TIndexOption::Unique}));

  const TTarnIndexDef& descending = defs.Find("DescA");
  EXPECT_EQ(descending.GetFields(), "A");
  EXPECT_EQ(descending.GetDescFields(), "A");
  EXPECT_TRUE(descending.GetOptions().Contains(TIndexOption::Descending));

  EXPECT_EQ(defs.Find("ByAB").GetFields(), "A;B");
  // An ascending index has an empty descending list, not a copy of its fields.
  EXPECT_EQ(defs.Find("ByAB").GetDescFields(), "");
  // Comparing the whole set also rules out a stray Primary or Descending option.
  EXPECT_TRUE(defs.Find("ByCode").GetOptions() == TIndexOptions{TIndexOption::Unique});
}

TEST_F(TableDefinitionsTest, FieldDefinitionsCarryTheEnginesOwnValues) {
  TTarnFieldDefs& defs = Table.GetFieldDefs();
  defs.Update();
  ASSERT_EQ(defs.GetCount(), 4u);
  const TTarnFieldDef& code = defs.Find("Code");
  // Field numbers count from 1 and list positions from 0, so Code is number 4 here and item 3 in
  // the framework's list below.
  EXPECT_EQ(code.GetFieldNo(), 4);
  EXPECT_EQ(code.GetDataType(), TFieldType::String);
  EXPECT_EQ(code.GetSize(), 12);
  EXPECT_EQ(code.GetDescription(), "Part code");
  EXPECT_EQ(code.GetMinValue(), "'A'");
  // The framework's definitions were filled with them.
  dataset::TFieldDefs& frameworkDefs = static_cast<dataset::TDataSet&>(Table).GetFieldDefs();
  // The cast is needed because the table has a GetFieldDefs of its own, which returns the engine's
  // list.
  ASSERT_EQ(frameworkDefs.GetCount(), 4u);
  EXPECT_EQ(frameworkDefs.GetItem(3).GetName(), "Code");
  EXPECT_EQ(frameworkDefs.GetItem(3).GetSize(), 12);

  // A new table name makes both out of date.
  CreateTable("other", {MakeField(0, "X", dt::Integer, 0, 0)});
  Table.SetTableName("other");
  defs.Update();
  // The four old definitions are replaced by the new table's single one, not added to.
  ASSERT_EQ(defs.GetCount(), 1u);
  EXPECT_EQ(defs.GetItem(0).GetName(), "X");
}

TEST_F(TableDefinitionsTest, AnIndexFieldIsNamedByItsFieldNumber) {
  // A hidden field has no definition: the fields after it are not at the
  // position their number gives.
  TFieldDescriptor hidden = MakeField(0, "Secret", dt::Integer, 0, 0);
  // Must be set before the table is created. The fields are then numbered X 1, Secret 2 and Y 3,
  // but only X and Y get definitions.
  hidden.Hidden = true;
  CreateTable("shifted", {MakeField(0, "X", dt::Integer, 0, 0), hidden, MakeField(0, "Y", dt::Integer, 0, 0)},
              {MakeIndex("ByY", {3}, false), MakeIndex("BySecretY", {2, 3}, false)});
  Table.SetTableName("shifted");
  TTarnIndexDefs& defs = Table.GetIndexDefs();
  defs.Update();
  EXPECT_EQ(Table.GetFieldDefs().GetCount(), 2u);
  // The index holds number 3. Taken as a position, that would lie beyond the two definitions;
  // matched by number, it finds Y.
  EXPECT_EQ(defs.Find("ByY").GetFields(), "Y");
  // The hidden field is left out of the text, so an index on two fields lists just one.
  EXPECT_EQ(defs.Find("BySecretY").GetFields(), "Y");
}

TEST_F(TableDefinitionsTest, ReadingDefinitionsNeedsATableName) {
  // Takes back the name given in SetUp.
  Table.SetTableName("");
  EXPECT_EQ(DatabaseErrorOf([&] { Table.GetFieldDefs().Update(); }), "Missing table name");
  EXPECT_EQ(DatabaseErrorOf([&] { Table.GetIndexDefs().Update(); }), "Missing table name");
  // The refused reads did not leave the table attached to a database.
  EXPECT_EQ(Table.GetDatabase(), nullptr);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
