// DisableControls: data events are held from sources and links while the
// dataset's own events go on; the last EnableControls sends one.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DataSetTestSupport.h"
#include "dataset/ControlsDisabled.h"
#include "dataset/ExceptionHook.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Records what a source and a link hear from one open dataset. The dataset is declared first and
// so outlives the source and link that point to it.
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
    // Opening sends events of its own, so the lists are emptied afterwards and each test starts
    // from silence, on row 1.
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
  // The calls are counted: after two of them a single EnableControls is not enough.
  w.DataSet->DisableControls();
  EXPECT_TRUE(w.DataSet->ControlsDisabled());
  w.DataSet->Next();
  w.DataSet->Last();
  w.DataSet->Edit();
  w.DataSet->FieldByName("name")->SetAsString("changed");
  w.DataSet->Post();
  // Next and Last each scroll once. The dataset's own events are not held back, only those for
  // sources and links.
  EXPECT_EQ(log.Count("AfterScroll"), 2);
  EXPECT_EQ(log.Count("AfterPost"), 1);
  EXPECT_TRUE(w.Link.Calls.empty());
  EXPECT_TRUE(w.SourceEvents.empty());

  w.DataSet->EnableControls();
  EXPECT_TRUE(w.Link.Calls.empty());
  w.DataSet->EnableControls();
  EXPECT_FALSE(w.DataSet->ControlsDisabled());
  // Two scrolls, an edit and a post come down to one "changed". The state is back at Browse, as it
  // was before the disabling, so no change of state is sent.
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"changed"}));
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"data"}));
  w.DataSet->EnableControls();  // one too many does nothing
  EXPECT_EQ(w.Link.Calls.size(), 1u);
}

TEST(ControlsTest, EnableSendsTheStateFirstWhenItChanged) {
  TWatchedDataSet w;
  w.DataSet->DisableControls();
  w.DataSet->Edit();
  // The source learns of the state through the held events, so it still reports Browse although
  // the dataset is already editing.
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
  // Closing and opening again ends in the state where it began, so the source hears of data but
  // not of a state.
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"data"}));
  EXPECT_EQ(w.Source.GetState(), TDataSetState::Browse);
}

TEST(ControlsTest, ClosedWhileDisabledSendsOnlyTheState) {
  TWatchedDataSet w;
  w.DataSet->DisableControls();
  w.DataSet->Close();
  w.DataSet->EnableControls();
  // A closed dataset has no record to show, so neither "changed" nor "data" follows the change of
  // state.
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"inactive"}));
  EXPECT_EQ(w.SourceEvents, (std::vector<std::string>{"state"}));
}

// A link whose control fails when told to show its dataset again.
class TFailingLink : public TDataLink {
 protected:
  void DataSetChanged() override { throw std::runtime_error("control broken"); }
};

TEST(ControlsTest, TheGuardEnablesOnEveryPathAndHandsAFailingControlToTheHandler) {
  TWatchedDataSet w;
  {
    TControlsDisabled outer(*w.DataSet);
    {
      TControlsDisabled inner(*w.DataSet);
      w.DataSet->Next();
    }
    // The inner guard has given back only its own count, which leaves one.
    EXPECT_TRUE(w.DataSet->ControlsDisabled()) << "the outer guard still holds";
    EXPECT_TRUE(w.Link.Calls.empty());
  }
  EXPECT_FALSE(w.DataSet->ControlsDisabled());
  EXPECT_EQ(w.Link.Calls, (std::vector<std::string>{"changed"}));

  // The exception unwinds the guard, and its destructor enables the controls on the way out.
  EXPECT_THROW(
      {
        TControlsDisabled guard(*w.DataSet);
        throw std::logic_error("walk failed");
      },
      std::logic_error);
  EXPECT_FALSE(w.DataSet->ControlsDisabled());

  TFailingLink failing;
  failing.SetDataSource(&w.Source);
  std::vector<std::string> handled;
  // The guard enables from its destructor, and an exception that left a destructor would end the
  // program. The link's failure therefore has to arrive here.
  SetExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      handled.push_back(e.what());
    }
  });
  { TControlsDisabled guard(*w.DataSet); }
  SetExceptionHandler({});
  EXPECT_EQ(handled, (std::vector<std::string>{"control broken"}));
  // The count must have come down even though the link threw while it was being told.
  EXPECT_FALSE(w.DataSet->ControlsDisabled());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
