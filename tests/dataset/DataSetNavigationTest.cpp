// Moving through a dataset: scroll events, the edges, bookmarks, and the
// record window that links read through.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"
#include "dataset/DatabaseError.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TEvents = std::vector<std::string>;

std::string Name(TDataSet& dataSet) { return dataSet.FieldByName("name")->GetAsString(); }

TEST(DataSetNavigationTest, FirstAndLastScroll) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Last();
  EXPECT_EQ(log.Events(), (TEvents{"BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(Name(*dataSet), "row3");
  EXPECT_TRUE(dataSet->GetEof());
  EXPECT_FALSE(dataSet->GetBof());
  log.Clear();
  dataSet->First();
  EXPECT_EQ(log.Events(), (TEvents{"BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(Name(*dataSet), "row1");
  EXPECT_TRUE(dataSet->GetBof());
}

// A move that finds no record asks to scroll but does not scroll.
TEST(DataSetNavigationTest, NextAtTheEndOnlyAsksToScroll) {
  auto dataSet = MakeNumbered(2);
  dataSet->Open();
  dataSet->Next();
  EXPECT_FALSE(dataSet->GetEof());
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Next();
  EXPECT_TRUE(dataSet->GetEof());
  EXPECT_EQ(Name(*dataSet), "row2");
  EXPECT_EQ(log.Events(), (TEvents{"BeforeScroll"}));
  log.Clear();
  dataSet->Next();
  EXPECT_EQ(log.Events(), (TEvents{"BeforeScroll"}));
  dataSet->Prior();
  EXPECT_EQ(Name(*dataSet), "row1");
}

// The refill around the cursor (after a post, a cancel, a delete, a refresh)
// reads the cursor's record and its neighbours with the check: a record that
// cannot be read is a failure, never an empty dataset nor a window moved on
// to the next record, and the records shown before stay. A cursor whose
// record has gone stands before or after its neighbours, which is no
// failure.
TEST(DataSetNavigationTest, ARefillThatCannotReadRaisesAndKeepsTheRecordsShown) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  dataSet->Next();
  for (const int failures : {1, 2}) {  // the cursor's record, or the one after it as well
    SCOPED_TRACE(failures);
    dataSet->FailFetch = failures;
    EXPECT_THROW(dataSet->Resync({}), EDatabaseError);
    EXPECT_FALSE(dataSet->IsEmpty());
    EXPECT_EQ(Name(*dataSet), "row2");
    dataSet->FailFetch = failures;
    EXPECT_THROW(dataSet->Refresh(), EDatabaseError);
    EXPECT_EQ(Name(*dataSet), "row2");
    dataSet->FailFetch = 0;
  }
  dataSet->Resync({});
  EXPECT_EQ(Name(*dataSet), "row2");

  // The last record deleted: the refill stands on the one before it.
  dataSet->Last();
  dataSet->Delete();
  EXPECT_EQ(Name(*dataSet), "row2");

  // A dataset whose records are all gone is empty without a failure.
  dataSet->First();
  while (!dataSet->IsEmpty()) dataSet->Delete();
  dataSet->Resync({});
  EXPECT_TRUE(dataSet->IsEmpty());
}

TEST(DataSetNavigationTest, MoveByStopsAtTheEdges) {
  auto dataSet = MakeNumbered(5);
  dataSet->Open();
  EXPECT_EQ(dataSet->MoveBy(10), 4);
  EXPECT_TRUE(dataSet->GetEof());
  EXPECT_EQ(Name(*dataSet), "row5");
  EXPECT_EQ(dataSet->MoveBy(-2), -2);
  EXPECT_EQ(Name(*dataSet), "row3");
  EXPECT_EQ(dataSet->MoveBy(-10), -2);
  EXPECT_TRUE(dataSet->GetBof());
  EXPECT_EQ(Name(*dataSet), "row1");
}

TEST(DataSetNavigationTest, BookmarksReturnToTheirRecordWithScrollEvents) {
  auto dataSet = MakeNumbered(5);
  dataSet->Open();
  dataSet->MoveBy(2);
  const TBookmark mark = dataSet->GetBookmark();
  ASSERT_EQ(mark.size(), 4u);
  dataSet->Last();
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->GotoBookmark(mark);
  EXPECT_EQ(Name(*dataSet), "row3");
  EXPECT_EQ(log.Events(), (TEvents{"BeforeScroll", "AfterScroll"}));
  dataSet->Next();
  EXPECT_EQ(Name(*dataSet), "row4");

  // An empty dataset gives no bookmark, and going to none does nothing.
  auto empty = MakeNumbered(0);
  empty->Open();
  EXPECT_TRUE(empty->GetBookmark().empty());
  log.Clear();
  dataSet->GotoBookmark({});
  EXPECT_TRUE(log.Events().empty());
}

TEST(DataSetNavigationTest, WindowHoldsOneRecordUnlessALinkAsksForMore) {
  auto dataSet = MakeNumbered(10);
  dataSet->Open();
  EXPECT_EQ(dataSet->GetBufferCount(), 1);
  EXPECT_EQ(dataSet->GetLiveBuffers(), 3);  // the record, a temporary and a calculation buffer
  dataSet->ResetFetches();
  dataSet->Next();
  EXPECT_EQ(dataSet->GetFetches(), 1);
}

TEST(DataSetNavigationTest, LinkReadsItsRowsWithoutFetchingOrScrolling) {
  auto dataSet = MakeNumbered(10);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  dataSet->Open();
  EXPECT_EQ(dataSet->GetBufferCount(), 5);
  EXPECT_EQ(grid.GetRecordCount(), 5);
  EXPECT_EQ(grid.GetActiveRecord(), 0);

  TEventLog log;
  log.Attach(*dataSet);
  grid.Calls.clear();
  dataSet->ResetFetches();
  std::vector<std::string> rows;
  const int active = grid.GetActiveRecord();
  for (int i = 0; i < grid.GetRecordCount(); ++i) {
    grid.SetActiveRecord(i);
    rows.push_back(Name(*dataSet));
  }
  grid.SetActiveRecord(active);
  EXPECT_EQ(rows, (std::vector<std::string>{"row1", "row2", "row3", "row4", "row5"}));
  EXPECT_EQ(dataSet->GetFetches(), 0);
  EXPECT_TRUE(log.Events().empty());
  EXPECT_TRUE(grid.Calls.empty());

  // Inside the window the dataset moves without fetching; past it, one fetch.
  for (int i = 0; i < 4; ++i) dataSet->Next();
  EXPECT_EQ(dataSet->GetFetches(), 0);
  EXPECT_EQ(grid.GetActiveRecord(), 4);
  EXPECT_EQ(grid.Moves(), (std::vector<std::string>(4, "scrolled 0")));
  grid.Calls.clear();
  dataSet->Next();
  EXPECT_EQ(dataSet->GetFetches(), 1);
  EXPECT_EQ(Name(*dataSet), "row6");
  EXPECT_EQ(grid.GetActiveRecord(), 4);
  EXPECT_EQ(grid.Moves(), (std::vector<std::string>{"scrolled 1"}));
  grid.SetActiveRecord(0);
  EXPECT_EQ(Name(*dataSet), "row2");
  grid.SetActiveRecord(4);
}

TEST(DataSetNavigationTest, SecondLinkAskingMoreWidensTheWindow) {
  auto dataSet = MakeNumbered(20);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink small, large;
  small.SetBufferCount(5);
  small.SetDataSource(&source);
  dataSet->Open();
  dataSet->MoveBy(7);
  EXPECT_EQ(Name(*dataSet), "row8");

  large.SetDataSource(&source);
  large.SetBufferCount(10);
  EXPECT_EQ(dataSet->GetBufferCount(), 10);
  EXPECT_EQ(dataSet->GetLiveBuffers(), 12);
  EXPECT_EQ(Name(*dataSet), "row8");  // widening keeps the active record
  EXPECT_EQ(large.GetRecordCount(), 10);
  EXPECT_EQ(small.GetRecordCount(), 5);
  // Both links still see the active record among their rows.
  EXPECT_GE(large.GetActiveRecord(), 0);
  EXPECT_LT(large.GetActiveRecord(), 10);
  EXPECT_GE(small.GetActiveRecord(), 0);
  EXPECT_LT(small.GetActiveRecord(), 5);
  large.SetActiveRecord(0);
  const std::string firstOfLarge = Name(*dataSet);
  large.SetActiveRecord(9);
  EXPECT_EQ(std::stoi(Name(*dataSet).substr(3)) - std::stoi(firstOfLarge.substr(3)), 9);

  // When the large link goes, the window shrinks back and keeps the record.
  large.SetDataSource(nullptr);
  small.SetActiveRecord(small.GetActiveRecord());
  EXPECT_EQ(dataSet->GetBufferCount(), 5);
  EXPECT_EQ(dataSet->GetLiveBuffers(), 7);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
