// What a dataset subclass such as the engine's relies on: laying its
// buffers out again while open, a hook on native conversions, and its own
// states announced with data-set-change events.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"
#include "dataset/BCDField.h"
#include "dataset/DatabaseError.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Runs the action and returns the text of the exception it throws. The fallback text makes a
// missing error show up as a plain mismatch in the comparison; exceptions not derived from
// std::exception pass through.
template <typename TAction>
std::string ErrorOf(TAction action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(SubclassServicesTest, BuffersAreLaidOutAgainWhileOpen) {
  auto dataSet = MakeNumbered(10);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  dataSet->Open();
  // Five on from row 1 is row 6, away from both ends, so a cursor reset by the new layout would be
  // noticed.
  dataSet->MoveBy(5);
  ASSERT_EQ(dataSet->GetBookmark().size(), 4u);
  const int buffers = dataSet->GetLiveBuffers();

  dataSet->SwitchBookmarkSize(8);
  EXPECT_EQ(dataSet->GetBookmark().size(), 8u);
  // An equal count means that every buffer of the old layout was given back and replaced by one of
  // the new size.
  EXPECT_EQ(dataSet->GetLiveBuffers(), buffers);
  EXPECT_EQ(dataSet->FieldByName("name")->GetAsString(), "row6");
  EXPECT_EQ(grid.GetRecordCount(), 4);
  const TBookmark mark = dataSet->GetBookmark();
  // Moves away first; otherwise GotoBookmark would pass without doing anything, as the cursor is
  // already on row 6.
  dataSet->First();
  dataSet->GotoBookmark(mark);
  EXPECT_EQ(dataSet->FieldByName("name")->GetAsString(), "row6");
}

TEST(SubclassServicesTest, FailedLayoutLeavesTheDataSetInactive) {
  // The switch can fail in the layout step itself or later, when buffers are allocated. Both must
  // end in the same closed state.
  for (const bool failInLayout : {true, false}) {
    SCOPED_TRACE(failInLayout ? "layout" : "allocation");
    auto dataSet = MakeNumbered(3);
    TDataSource source;
    source.SetDataSet(dataSet.get());
    TRecordingLink link;
    link.SetDataSource(&source);
    dataSet->Open();
    // Set only after Open, so that the failure hits the allocations of the switch and not those of
    // the opening.
    if (!failInLayout) dataSet->FailAlloc = 1;
    EXPECT_THROW(dataSet->SwitchBookmarkSize(8, failInLayout), EDatabaseError);
    EXPECT_FALSE(dataSet->GetActive());
    EXPECT_FALSE(link.GetActive());
    EXPECT_EQ(dataSet->GetLiveBuffers(), 0);
    EXPECT_EQ(dataSet->GetFieldCount(), 0u);
    // Opening again shows that the failed switch left nothing behind that blocks normal use.
    dataSet->Open();
    EXPECT_EQ(dataSet->FieldByName("name")->GetAsString(), "row1");
  }
}

TEST(SubclassServicesTest, NativeConversionsGoThroughTheHook) {
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "tbl");
  dataSet->AddColumn("amount", TFieldType::BCD, 2);
  dataSet->Open();
  dataSet->Insert();
  TField* amount = dataSet->FieldByName("amount");
  // The hook clears a 34-byte destination before the conversion writes it.
  amount->SetAsCurrency(12345);
  EXPECT_EQ(dataSet->GetBCDToNativeConversions(), 1);
  amount->SetAsFloat(2.5);
  EXPECT_EQ(dataSet->GetBCDToNativeConversions(), 2);
  // Currency counts units of 1/10,000, so 2.5 reads back as 25000.
  EXPECT_EQ(amount->GetAsCurrency(), 25000);
  EXPECT_EQ(dataSet->GetBCDToNativeConversions(), 2);  // reading converts from native
}

TEST(SubclassServicesTest, SetKeyStateIsAnnouncedAndKeepsItsOwnModifiedFlag) {
  auto dataSet = MakeNumbered(3);
  // The index decides which fields can be written in the SetKey state: "id" can, "name" cannot.
  dataSet->SetIndexColumns("id");
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetDataSource(&source);
  std::vector<TDataSetState> states;
  source.SetOnStateChange([&](TDataSource& s) { states.push_back(s.GetState()); });
  dataSet->Open();
  // Clears what the opening reported, so that the lists below hold only the effects of SetKey.
  link.Calls.clear();
  states.clear();

  dataSet->SetKey();
  EXPECT_EQ(dataSet->GetState(), TDataSetState::SetKey);
  EXPECT_EQ(states, (std::vector<TDataSetState>{TDataSetState::SetKey}));
  EXPECT_EQ(link.Moves(), (std::vector<std::string>{"editing", "changed"}));
  EXPECT_FALSE(dataSet->GetModified());
  EXPECT_TRUE(dataSet->FieldByName("id")->GetCanModify());
  EXPECT_FALSE(dataSet->FieldByName("name")->GetCanModify());
  EXPECT_TRUE(dataSet->FieldByName("id")->GetIsNull());  // the key buffer, not the record
  dataSet->FieldByName("id")->SetAsInteger(2);
  // This flag now speaks for the key buffer; it was false on entry and the write to "id" raised
  // it.
  EXPECT_TRUE(dataSet->GetModified());
  EXPECT_EQ(ErrorOf([&] { dataSet->FieldByName("name")->SetAsString("x"); }),
            "tbl: Field 'name' is not in the current index");

  link.Calls.clear();
  // Post here keeps the key and returns to browsing without writing a record, so "id" reads 1
  // again, the value of the current row.
  dataSet->Post();
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
  EXPECT_TRUE(dataSet->GetKeyModified());
  EXPECT_EQ(link.Moves(), (std::vector<std::string>{"not editing", "changed"}));
  EXPECT_EQ(dataSet->FieldByName("id")->GetAsInteger(), 1);

  // The key keeps its value and flag; a cancelled key edit puts them back.
  dataSet->SetKey();
  // True before anything is written in this second key edit: the flag came back together with the
  // key value 2.
  EXPECT_TRUE(dataSet->GetModified());
  EXPECT_EQ(dataSet->FieldByName("id")->GetAsInteger(), 2);
  dataSet->FieldByName("id")->SetAsInteger(3);
  // Discards the 3 just written, and the next SetKey finds 2 again, the value last posted.
  dataSet->Cancel();
  dataSet->SetKey();
  EXPECT_EQ(dataSet->FieldByName("id")->GetAsInteger(), 2);
  // Moving ends the key edit, keeping the key.
  dataSet->Next();
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
  // Row 2 is reached by one step from row 1. The key also holds 2, but it plays no part in the
  // move.
  EXPECT_EQ(dataSet->FieldByName("name")->GetAsString(), "row2");
}

TEST(SubclassServicesTest, OldValueReadsTheRecordAsItWasBeforeTheEdit) {
  auto dataSet = MakeNumbered(1);
  dataSet->Open();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("new");
  EXPECT_EQ(dataSet->FieldByName("name")->GetOldValue().AsString(), "row1");
  // Reading the old value must not disturb the edit in progress: the state and the modified flag
  // stay as the write left them.
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Edit);
  EXPECT_TRUE(dataSet->GetModified());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
