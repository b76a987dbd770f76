#include <filesystem>

#include "engine/components/ComponentMessages.h"
#include "engine/components/ComponentTypes.h"
#include "engine/components/TarnDBDataSet.h"
#include "engine/storage/DataEngine.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using ComponentFixtureTest = ComponentFixture;

// The fixture's tables exist in the scratch folder while the process's
// engine, which the components start, is still stopped.
TEST_F(ComponentFixtureTest, CreatesTablesWithoutStartingTheProcessEngine) {
  CreateTable("customer", {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 30, 0)});
  EXPECT_TRUE(std::filesystem::exists(Folder.Path() / "customer.dat"));
  EXPECT_TRUE(std::filesystem::exists(Folder.Path() / "customer.idx"));
  EXPECT_FALSE(GetDataEngine().Active());
}

TEST_F(ComponentFixtureTest, RecordsWhatReachesTheExceptionHandler) {
  RecordHandledExceptions();
  dataset::HandleException(std::make_exception_ptr(dataset::EDatabaseError(cmsg::MissingTableName)));
  ASSERT_EQ(HandledMessages.size(), 1u);
  EXPECT_EQ(HandledMessages[0], "Missing table name");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
