// BLOB fields read and write through the dataset's streams; a pending value
// is closed when the dataset drops its field buffers.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"
#include "dataset/BlobField.h"
#include "dataset/DatabaseError.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Builds an open dataset standing on its first row. Row 1 has a note but no logo, and row 2 is
// given only its id, so the columns without a value are null.
std::unique_ptr<TMemoryDataSet> Notes() {
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "tbl");
  dataSet->AddColumn("id", TFieldType::Integer);
  dataSet->AddColumn("note", TFieldType::Memo);
  dataSet->AddColumn("logo", TFieldType::Graphic);
  dataSet->AddRow({TVariant(1), TVariant("first note")});
  dataSet->AddRow({TVariant(2)});
  dataSet->Open();
  return dataSet;
}

TEST(BlobFieldTest, ReadsAndShowsTheStoredValue) {
  auto dataSet = Notes();
  auto* note = static_cast<TBlobField*>(dataSet->FieldByName("note"));
  EXPECT_TRUE(note->IsBlob());
  EXPECT_EQ(note->GetAsString(), "first note");
  EXPECT_EQ(note->GetBlobSize(), 10);
  EXPECT_EQ(note->GetDisplayText(), "(MEMO)");
  EXPECT_EQ(note->GetText(), "first note");
  EXPECT_EQ(note->GetValue(), TVariant("first note"));
  // The logo of row 1 was never given a value, so this is the placeholder of a null graphic.
  EXPECT_EQ(dataSet->FieldByName("logo")->GetDisplayText(), "(Graphic)");
  dataSet->Next();
  EXPECT_TRUE(note->GetIsNull());
  // The placeholder tells a null value from a stored one by its case: row 1 shows "(MEMO)", row 2
  // "(Memo)".
  EXPECT_EQ(note->GetDisplayText(), "(Memo)");
}

TEST(BlobFieldTest, CancelDropsTheWrittenValue) {
  auto dataSet = Notes();
  auto* note = static_cast<TBlobField*>(dataSet->FieldByName("note"));
  dataSet->Edit();
  note->SetAsString("rewritten");
  EXPECT_TRUE(note->GetModified());
  EXPECT_EQ(note->GetAsString(), "rewritten");
  dataSet->Cancel();
  // The pending value is closed once, by the cancel; reading it back beforehand does not close it.
  EXPECT_EQ(dataSet->GetCloseBlobCalls(), 1);
  EXPECT_FALSE(note->GetModified());
  EXPECT_EQ(note->GetAsString(), "first note");
  // RowBlob looks at the stored row instead of the field, which shows that the edit never reached
  // the row.
  EXPECT_EQ(dataSet->RowBlob(0, "note"), "first note");
}

TEST(BlobFieldTest, PostStoresTheWrittenValueAndClosesIt) {
  auto dataSet = Notes();
  auto* note = static_cast<TBlobField*>(dataSet->FieldByName("note"));
  // Row 2 has a null note, so the write below has to turn null into a value before anything is
  // posted.
  dataSet->Next();
  dataSet->Edit();
  note->SetAsString("second note");
  EXPECT_FALSE(note->GetIsNull());
  dataSet->Post();
  EXPECT_EQ(dataSet->GetCloseBlobCalls(), 1);
  EXPECT_FALSE(note->GetModified());
  EXPECT_EQ(dataSet->RowBlob(1, "note"), "second note");
  // With the pending value closed, the field now reads the stored one, and both must agree.
  EXPECT_EQ(note->GetAsString(), "second note");

  dataSet->Edit();
  note->Clear();
  // Clearing shows as null at once, within the edit, and must still be null after the post.
  EXPECT_TRUE(note->GetIsNull());
  dataSet->Post();
  EXPECT_TRUE(note->GetIsNull());
}

TEST(BlobFieldTest, WritingWhileBrowsingIsRefused) {
  auto dataSet = Notes();
  auto* note = static_cast<TBlobField*>(dataSet->FieldByName("note"));
  EXPECT_THROW(note->SetAsString("x"), EDatabaseError);
  // The refusal must come before anything is kept: a pending value left here would hide the stored
  // note from the next read.
  EXPECT_FALSE(note->GetModified());
  EXPECT_EQ(note->GetAsString(), "first note");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
