// Data sources and links: state, AutoEdit, Enabled, the data-change event,
// circles, and what happens when either side is freed.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"
#include "dataset/DatabaseError.h"
#include "dataset/FieldDataLink.h"
#include "dataset/FieldDefs.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Returns the message of the exception that the action throws. If nothing is thrown it returns "no
// error", so a missing refusal shows up as a plain mismatch of texts.
template <typename TAction>
std::string ErrorOf(TAction action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(DataLinkTest, FieldLinkEditStartsEditingWithAutoEdit) {
  // One row and no rows take different paths: with a record the dataset goes into Edit, while an
  // empty one has nothing to edit and goes into Insert.
  for (const int rows : {1, 0}) {
    SCOPED_TRACE(rows);
    auto dataSet = MakeNumbered(rows);
    TDataSource source;
    source.SetDataSet(dataSet.get());
    TFieldDataLink editor;
    editor.SetFieldName("name");
    editor.SetDataSource(&source);
    std::vector<bool> editing;
    editor.SetOnEditingChange([&](TFieldDataLink& link) { editing.push_back(link.GetEditing()); });
    dataSet->Open();
    // The field name was set while the dataset was closed; the link finds the field once it opens.
    ASSERT_NE(editor.GetField(), nullptr);
    EXPECT_TRUE(editor.GetCanModify());
    EXPECT_TRUE(editor.Edit());
    EXPECT_EQ(dataSet->GetState(), rows == 0 ? TDataSetState::Insert : TDataSetState::Edit);
    // The editing handler runs once for the whole step, already reporting true.
    EXPECT_EQ(editing, (std::vector<bool>{true}));
  }
}

TEST(DataLinkTest, WithoutAutoEditOrWhenReadOnlyTheLinkDoesNotEdit) {
  auto dataSet = MakeNumbered(1);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TFieldDataLink editor;
  editor.SetFieldName("name");
  editor.SetDataSource(&source);
  dataSet->Open();
  // The test refuses editing for three separate reasons in turn: the source without AutoEdit, the
  // link read-only, and the field read-only.
  source.SetAutoEdit(false);
  EXPECT_FALSE(editor.Edit());
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
  source.SetAutoEdit(true);
  editor.SetReadOnly(true);
  EXPECT_FALSE(editor.GetCanModify());
  EXPECT_FALSE(editor.Edit());
  dataSet->FieldByName("name")->SetReadOnly(true);
  // The link's own flag is lifted again, so the field's flag is the only thing left to refuse the
  // edit.
  editor.SetReadOnly(false);
  EXPECT_FALSE(editor.Edit());
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
}

TEST(DataLinkTest, DisabledSourceMakesItsLinksInactive) {
  auto dataSet = MakeNumbered(3);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetDataSource(&source);
  dataSet->Open();
  EXPECT_TRUE(link.GetActive());
  source.SetEnabled(false);
  EXPECT_FALSE(link.GetActive());
  // The dataset itself is still open; a disabled source merely reports Inactive to whatever hangs
  // on it.
  EXPECT_EQ(source.GetState(), TDataSetState::Inactive);
  link.Calls.clear();
  dataSet->Next();
  EXPECT_TRUE(link.Calls.empty());
  source.SetEnabled(true);
  EXPECT_TRUE(link.GetActive());
  // The move made in between is not replayed: becoming active again is one event, and the link
  // reads the current record from there.
  EXPECT_EQ(link.Calls, (std::vector<std::string>{"active"}));
}

TEST(DataLinkTest, DataChangeCarriesTheFieldOnlyForAFieldChange) {
  auto dataSet = MakeNumbered(3);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  std::vector<std::string> changes;
  source.SetOnDataChange([&](TDataSource&, TField* field) {
    changes.push_back(field != nullptr ? field->GetFieldName() : "-");
  });
  dataSet->Open();
  EXPECT_EQ(changes, (std::vector<std::string>{"-"}));  // the source became active
  changes.clear();
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("x");
  EXPECT_EQ(changes, (std::vector<std::string>{"-", "-", "name"}));  // scroll, record change, field
}

TEST(DataLinkTest, SourceIsAskedForItsDataBeforeAPost) {
  auto dataSet = MakeNumbered(1);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  // Stands for a form that writes its text into the field at the last moment. Nothing else changes
  // the name here, so the posted value can only have come from this call.
  source.SetOnUpdateData([](TDataSource& s) { s.GetDataSet()->FieldByName("name")->SetAsString("from the form"); });
  dataSet->Open();
  dataSet->Edit();
  dataSet->Post();
  EXPECT_EQ(dataSet->RowValue(0, "name").AsString(), "from the form");
}

TEST(DataLinkTest, FieldLinkHearsOnlyOfItsOwnField) {
  auto dataSet = MakeNumbered(2);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TFieldDataLink editor;
  editor.SetFieldName("name");
  editor.SetDataSource(&source);
  int shown = 0;
  editor.SetOnDataChange([&](TFieldDataLink&) { ++shown; });
  dataSet->Open();
  // Opening shows the field as well, so the count starts again from zero.
  shown = 0;
  dataSet->Edit();
  dataSet->FieldByName("id")->SetAsInteger(5);
  EXPECT_EQ(shown, 1);  // the record change of the edit, not the id
  dataSet->FieldByName("name")->SetAsString("x");
  EXPECT_EQ(shown, 2);
  editor.Modified();
  // Reset drops the modified flag and shows the field's value once more, which takes the count
  // from 2 to 3.
  editor.Reset();
  EXPECT_FALSE(editor.GetModified());
  EXPECT_EQ(shown, 3);

  editor.SetFieldName("nothing");
  // A name that matches no field leaves the link without one, even on an open dataset, and does
  // not throw.
  EXPECT_EQ(editor.GetField(), nullptr);
  EXPECT_FALSE(editor.GetCanModify());
}

TEST(DataLinkTest, FieldLinkShowsTheRecordOnceAfterAReopenWhileDisabled) {
  // Default fields are made anew on each opening, so the link has to look its field up again; a
  // persistent field survives and keeps its address. Both must show the record equally often.
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent field" : "default field");
    TComponent form;
    auto dataSet = MakeNumbered(2);
    if (persistent) {
      // The field belongs to the form, which is declared before the dataset and so is destroyed
      // after it.
      TField* name = TFieldDef(2, "name", TFieldType::String, 20, false).CreateField(&form);
      name->SetDataSet(dataSet.get());
    }
    TDataSource source;
    source.SetDataSet(dataSet.get());
    TFieldDataLink editor;
    editor.SetFieldName("name");
    editor.SetDataSource(&source);
    std::vector<std::string> shown;
    editor.SetOnDataChange([&](TFieldDataLink& link) { shown.push_back(link.GetField()->GetAsString()); });
    dataSet->Open();
    shown.clear();
    dataSet->DisableControls();
    dataSet->Close();
    dataSet->Open();
    dataSet->Next();
    dataSet->EnableControls();
    // Only the final record is shown: neither row1 from the reopening nor a second showing of row2
    // may appear.
    EXPECT_EQ(shown, (std::vector<std::string>{"row2"}));
    // Comparing addresses catches a link that still points to the field from before the closing.
    EXPECT_EQ(editor.GetField(), dataSet->FieldByName("name"));
  }
}

TEST(DataLinkTest, FreeingTheDataSetClearsItsSources) {
  auto dataSet = MakeNumbered(2);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TFieldDataLink editor;
  editor.SetFieldName("name");
  editor.SetDataSource(&source);
  dataSet->Open();
  // The dataset goes while the source and the link still refer to it, so both have to be told to
  // drop their pointers to it and to its field.
  dataSet.reset();
  EXPECT_EQ(source.GetDataSet(), nullptr);
  EXPECT_EQ(source.GetState(), TDataSetState::Inactive);
  EXPECT_FALSE(editor.GetActive());
  EXPECT_EQ(editor.GetField(), nullptr);
}

TEST(DataLinkTest, FreeingTheSourceDeactivatesItsLinks) {
  auto dataSet = MakeNumbered(2);
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(dataSet.get());
  TRecordingLink link;
  // The link asks for two records at a time, and the dataset provides that many buffers for as
  // long as the link is attached through a source.
  link.SetBufferCount(2);
  link.SetDataSource(source.get());
  dataSet->Open();
  EXPECT_EQ(dataSet->GetBufferCount(), 2);
  source.reset();
  EXPECT_EQ(link.GetDataSource(), nullptr);
  EXPECT_FALSE(link.GetActive());
  // With the source gone nobody asks for more, so the dataset falls back to a single buffer.
  EXPECT_EQ(dataSet->GetBufferCount(), 1);
  dataSet->Next();  // nothing is left pointing at the freed source
}

TEST(DataLinkTest, CirclesOfLinksAreRefused) {
  auto customers = MakeNumbered(2, "customers");
  auto invoices = MakeNumbered(2, "invoices");
  TDataSource customerSource;
  customerSource.SetName("dsCustomer");
  customerSource.SetDataSet(customers.get());
  TDataSource invoiceSource;
  invoiceSource.SetName("dsInvoice");
  invoiceSource.SetDataSet(invoices.get());

  // The smallest circle: the source shows customers, so customers would be its own master.
  EXPECT_EQ(ErrorOf([&] { customers->SetMasterSource(&customerSource); }),
            "customers: Circular data links are not allowed");
  invoices->SetMasterSource(&customerSource);
  // Invoices already follow customers, so letting customers follow invoices would close a circle
  // of two. The check has to walk along the chain and not just compare the two ends.
  EXPECT_EQ(ErrorOf([&] { customers->SetMasterSource(&invoiceSource); }),
            "customers: Circular data links are not allowed");
  // A refused call must leave the link as it was, here without a source.
  EXPECT_EQ(customers->GetDataSource(), nullptr);

  // The same circle closed from the source's side.
  TDataSource loose;
  loose.SetName("dsLoose");
  // Allowed, because loose has no dataset yet and so leads nowhere. The circle would arise only
  // when it is given invoices, and then the message carries the source's name.
  customers->SetMasterSource(&loose);
  EXPECT_EQ(ErrorOf([&] { loose.SetDataSet(invoices.get()); }), "dsLoose: Circular data links are not allowed");
  EXPECT_EQ(loose.GetDataSet(), nullptr);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
