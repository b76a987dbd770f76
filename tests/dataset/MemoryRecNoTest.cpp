// Record numbers of the in-memory dataset: places in the rows in view, read
// for the active record (or the row a link reads), and moved to by number.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TEvents = std::vector<std::string>;

std::string Name(TDataSet& dataSet) { return dataSet.FieldByName("name")->GetAsString(); }

TEST(MemoryRecNoTest, FollowsTheActiveRecord) {
  auto dataSet = MakeNumbered(5);
  dataSet->Open();
  EXPECT_TRUE(dataSet->IsSequenced());
  EXPECT_EQ(dataSet->GetRecNo(), 1);
  dataSet->MoveBy(2);
  EXPECT_EQ(dataSet->GetRecNo(), 3);
  dataSet->Last();
  EXPECT_EQ(dataSet->GetRecNo(), 5);
  dataSet->Prior();
  EXPECT_EQ(dataSet->GetRecNo(), 4);
}

// A link reading another row of the window sees that row's number, which is
// what a grid shows without moving the cursor.
TEST(MemoryRecNoTest, ALinkReadsEachRowsNumber) {
  auto dataSet = MakeNumbered(10);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  dataSet->Open();
  dataSet->MoveBy(6);  // the window now ends at row 7
  ASSERT_EQ(link.GetRecordCount(), 4);
  const int active = link.GetActiveRecord();
  std::vector<int> numbers;
  for (int row = 0; row < link.GetRecordCount(); ++row) {
    link.SetActiveRecord(row);
    numbers.push_back(dataSet->GetRecNo());
  }
  link.SetActiveRecord(active);
  EXPECT_EQ(numbers, (std::vector<int>{4, 5, 6, 7}));
  EXPECT_EQ(dataSet->GetRecNo(), 7);
}

TEST(MemoryRecNoTest, SetRecNoMovesAndScrollsOnce) {
  auto dataSet = MakeNumbered(20);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetBufferCount(5);
  link.SetDataSource(&source);
  dataSet->Open();
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->ResetFetches();
  dataSet->SetRecNo(12);
  EXPECT_EQ(Name(*dataSet), "row12");
  EXPECT_EQ(dataSet->GetRecNo(), 12);
  EXPECT_EQ(log.Events(), (TEvents{"BeforeScroll", "AfterScroll"}));
  // Centred: two rows either side, and only the window's rows were read.
  EXPECT_EQ(link.GetActiveRecord(), 2);
  EXPECT_LE(dataSet->GetFetches(), 8);
}

TEST(MemoryRecNoTest, NumbersOutsideTheRowsMoveNothing) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  dataSet->Next();
  TEventLog log;
  log.Attach(*dataSet);
  for (int recNo : {0, -1, 4, 2}) dataSet->SetRecNo(recNo);
  EXPECT_EQ(Name(*dataSet), "row2");
  EXPECT_TRUE(log.Events().empty());
}

TEST(MemoryRecNoTest, EmptyAndUnsequenced) {
  auto dataSet = MakeNumbered(0);
  dataSet->Open();
  EXPECT_EQ(dataSet->GetRecNo(), -1);
  dataSet->Close();
  dataSet->Sequenced = false;
  dataSet->Open();
  EXPECT_FALSE(dataSet->IsSequenced());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
