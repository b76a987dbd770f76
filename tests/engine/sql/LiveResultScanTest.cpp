// A live result read row by row while another cursor of the session deletes
// or changes the row it stands on: the next step gives the row after it,
// the prior step the row before it, and the rest follow.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "tests/engine/sql/SelectRunFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

struct TScanCase {
  std::string Sql;
  // 0: the row n = 5 is deleted; else its new n.
  std::int32_t NewValue;
  bool Forwards;
  // What the result gives from there on.
  std::vector<std::int32_t> Rows;
};

void PrintTo(const TScanCase& c, std::ostream* out) {
  *out << c.Sql << (c.NewValue == 0 ? ", deleted" : ", changed") << (c.Forwards ? ", forwards" : ", backwards");
}

class LiveResultScanTest : public TSelectRunFixture, public ::testing::WithParamInterface<TScanCase> {
 protected:
  // The result cursor of a live SELECT over t, on the row whose n is 5.
  void LiveOnFive(const std::string& sql) {
    CreateNumbers("t", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Prepare(sql, true);
    Result = Statement->Execute({}, false).ResultCursor;
    ASSERT_NE(Result, nullptr);
    ASSERT_TRUE(Statement->RootQuery->ResultIsLive) << sql;
    Result->SetToBegin();
    for (std::int32_t n = NextValue(true); n != 5; n = NextValue(true)) ASSERT_NE(n, 0);
  }

  // n of the next (prior) row; 0 past the end.
  std::int32_t NextValue(bool forwards) {
    std::vector<std::uint8_t> record(Result->GetRecordSize());
    const TEngineErrorCode code =
        forwards ? Result->GetNextRecord(record.data()) : Result->GetPriorRecord(record.data());
    if (code != ReadOK) return 0;
    std::uint8_t value[4] = {};
    Result->GetFieldValue(1, record, value);
    return ReadI32LE(value);
  }

  std::vector<std::int32_t> ReadOn(bool forwards) {
    std::vector<std::int32_t> values;
    for (std::int32_t n = NextValue(forwards); n != 0 && values.size() <= 10; n = NextValue(forwards))
      values.push_back(n);
    return values;
  }

  // Another cursor of the session: deletes the record numbered 5 (the row
  // n = 5), or gives it newValue.
  void ChangeFive(std::int32_t newValue) {
    TDataCursor other(*Db.Directory);
    other.SetTableName("t");
    other.Open({.NaturalOrderOnOpen = true});
    std::vector<std::uint8_t> bookmark(4);
    WriteI32LE(bookmark.data(), 5);
    ASSERT_TRUE(other.SetToBookmark(bookmark, false));
    std::vector<std::uint8_t> record(other.GetRecordSize());
    ASSERT_EQ(other.GetCurrentRecord(record.data()), ReadOK);
    if (newValue == 0) {
      other.DeleteRecord(record.data());
      return;
    }
    ASSERT_EQ(other.GetCurrentRecord(record.data(), true), ReadOK);
    std::uint8_t value[4];
    WriteI32LE(value, newValue);
    other.SetFieldValue(1, record, false, false, value);
    other.ModifyRecord(record.data());
  }
};

TEST_P(LiveResultScanTest, StepsFromTheGapTheRowLeft) {
  const TScanCase& c = GetParam();
  LiveOnFive(c.Sql);
  ChangeFive(c.NewValue);
  EXPECT_EQ(ReadOn(c.Forwards), c.Rows);
}

INSTANTIATE_TEST_SUITE_P(
    DeletedOrChanged, LiveResultScanTest,
    ::testing::Values(TScanCase{"SELECT n FROM t", 0, true, {6, 7, 8, 9, 10}},
                      TScanCase{"SELECT n FROM t", 0, false, {4, 3, 2, 1}},
                      TScanCase{"SELECT n FROM t WHERE n < 100", 0, true, {6, 7, 8, 9, 10}},
                      TScanCase{"SELECT n FROM t WHERE n < 100", 0, false, {4, 3, 2, 1}},
                      TScanCase{"SELECT n, n * 2 AS twice FROM t WHERE n <> 6", 0, true, {7, 8, 9, 10}},
                      // Changed so that the condition no longer holds, the
                      // row is left behind like a deleted one.
                      TScanCase{"SELECT n FROM t WHERE n < 100", 500, true, {6, 7, 8, 9, 10}},
                      TScanCase{"SELECT n FROM t WHERE n < 100", 500, false, {4, 3, 2, 1}}));

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
