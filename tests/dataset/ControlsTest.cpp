// DisableControls: data events are held from sources and links while the
// dataset's own events go on; the last EnableControls sends one.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"

namespace dataset::testing {
namespace {

struct TWatchedDataSet {
  std::unique_ptr<TMemoryDataSet> DataSet = MakeNumbered(5);
  TDataSource Source;
  TRecordingLink Link;
  std::vector<std::string> SourceEvents;

  TWatchedDataSet() {
    Source.SetDataSet(DataSet.get());
    Link.SetDataSource(&Source);
    Source.SetOnDataChange([this](TDataSource&, TField* field) {
      SourceEvents.push_back(field != nullptr ? "data " + field->GetFieldName() : "data");
    });
    Source.SetOnStateChange([this](TDataSource&) { SourceEvents.push_back("state"); });
    DataSet->Open();
    Link.Calls.clear();
    SourceEvents.clear();
  }
};

TEST(ControlsTest, DisabledControlsHearNothingUntilTheLastEnable) {
  TWatchedDataSet w;
  TEventLog log;
  log.Attach(*w.DataSet);
  w.DataSet->DisableControls();
  w.DataSet->DisableControls();
  EXPECT_TRUE(w.DataSet->ControlsDisabled());
  w.DataSet->Next();
  w.DataSet->Last();
  w.DataSet->Edit();
  w.DataSet->FieldByName("name")->SetAsString("changed");
  w.DataSet->Post();
  EXPECT_EQ(log.Count("AfterScroll"), 2);
  EXPECT_EQ(log.Count("AfterPost"), 1);
  EXPECT_TRUE(w.Link.Calls.empty());
  EXPECT_TRUE(w.SourceEvents.empty());

  w.DataSet->EnableControls();
  EXPECT_TRUE(w.Link.Calls.empty());
  w.DataSet->EnableControls();
  EXPECT_FALSE(w.DataSet->ControlsDisabled());
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"changed"}));
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"data"}));
  w.DataSet->EnableControls();  // one too many does nothing
  EXPECT_EQ(w.Link.Calls.size(), 1u);
}

TEST(ControlsTest, EnableSendsTheStateFirstWhenItChanged) {
  TWatchedDataSet w;
  w.DataSet->DisableControls();
  w.DataSet->Edit();
  EXPECT_EQ(w.Source.GetState(), TDataSetState::Browse);
  w.DataSet->EnableControls();
  EXPECT_EQ(w.Source.GetState(), TDataSetState::Edit);
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"editing", "changed"}));
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"state", "data"}));
}

TEST(ControlsTest, ReopenedWhileDisabledShowsOneChangeOfLayout) {
  TWatchedDataSet w;
  w.DataSet->DisableControls();
  w.DataSet->Close();
  w.DataSet->Open();
  w.DataSet->Next();
  w.DataSet->EnableControls();
  // The fields were remade: the link hears of a new layout, once, and never
  // that the dataset was inactive.
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"layout", "changed"}));
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"data"}));
  EXPECT_EQ(w.Source.GetState(), TDataSetState::Browse);
}

TEST(ControlsTest, ClosedWhileDisabledSendsOnlyTheState) {
  TWatchedDataSet w;
  w.DataSet->DisableControls();
  w.DataSet->Close();
  w.DataSet->EnableControls();
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"inactive"}));
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"state"}));
}

}  // namespace
}  // namespace dataset::testing
