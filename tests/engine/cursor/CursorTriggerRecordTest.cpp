// The trigger-record slot of a cursor: the wrapper hung there is freed
// with the cursor, before the cursor lets go of its table, so that it may
// still read the cursor while it goes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/EngineHooks.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::TCursorShop;

// Records, as it is freed, whether its cursor still had its table open.
class TOpenAtEnd : public THookWrapper {
 public:
  TOpenAtEnd(const TDataCursor& cursor, std::optional<bool>& seen) : FCursor(cursor), FSeen(seen) {}
  ~TOpenAtEnd() override { FSeen = FCursor.IsOpen(); }

 private:
  const TDataCursor& FCursor;
  std::optional<bool>& FSeen;
};

TEST(CursorTriggerRecord, TheWrapperIsFreedFirstWhenTheCursorGoes) {
  TempDir dir;
  TCursorShop shop(dir.Path().string());
  shop.Create();
  std::optional<bool> openAtEnd;
  {
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("t");
    cursor.Open();
    cursor.TriggerRecord = std::make_unique<TOpenAtEnd>(cursor, openAtEnd);
  }
  ASSERT_TRUE(openAtEnd.has_value()) << "the wrapper was not freed with the cursor";
  EXPECT_TRUE(*openAtEnd);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
