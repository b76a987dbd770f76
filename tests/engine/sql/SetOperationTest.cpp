// UNION, INTERSECT and EXCEPT executed end to end: the six operations, a
// chain of INTERSECT members, ORDER BY and TOP over the combined result,
// conversion of member values, the type-mismatch error, and a result whose
// primary index lists every merged row once.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/sql/RowGenerator.h"
#include "engine/storage/RecordImage.h"
#include "tests/engine/sql/SelectRunFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

class SetOperationTest : public TSelectRunFixture {
 protected:
  SetOperationTest() {
    CreateNumbers("a", {1, 1, 2});
    CreateNumbers("b", {1});
  }

  // Executing the prepared statement fails on a member value that does not
  // convert into the first member's column.
  void ExpectMemberTypeMismatch() {
    try {
      Execute();
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::SqlExecutionError);
      EXPECT_NE(std::string(e.what()).find("SQL execution error - Internal error: type mismatch between columns in "
                                           "UNION, INTERSECT, or EXCEPT operation"),
                std::string::npos)
          << e.what();
    }
  }
};

TEST_F(SetOperationTest, EachOperationMergesTheMemberRows) {
  struct TCase {
    std::string Operation;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases{
      {"UNION", {"1", "2"}},          {"UNION ALL", {"1", "1", "1", "2"}}, {"INTERSECT", {"1"}},
      {"INTERSECT ALL", {"1"}},       {"EXCEPT", {"2"}},                   {"EXCEPT ALL", {"1", "2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Operation);
    EXPECT_EQ(Sorted(Rows("SELECT n FROM a " + c.Operation + " SELECT n FROM b")), c.Rows);
    EXPECT_EQ(Statement->RowsAffected, static_cast<std::int32_t>(c.Rows.size()));
    // A second run merges into an emptied result.
    EXPECT_EQ(Sorted(Execute()), c.Rows);
  }
}

TEST_F(SetOperationTest, EveryMemberOfAChainTakesPart) {
  CreateNumbers("c", {2, 3});
  CreateNumbers("d", {1, 2, 3});
  struct TCase {
    std::string Sql;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases{
      // Each INTERSECT member starts from cleared marks.
      {"SELECT n FROM d INTERSECT SELECT n FROM a INTERSECT SELECT n FROM c", {"2"}},
      {"SELECT n FROM d INTERSECT ALL SELECT n FROM a INTERSECT ALL SELECT n FROM c", {"2"}},
      {"SELECT n FROM a UNION SELECT n FROM c EXCEPT SELECT n FROM b", {"2", "3"}},
      {"SELECT n FROM a UNION ALL SELECT n FROM b UNION ALL SELECT n FROM c", {"1", "1", "1", "2", "2", "3"}},
      {"SELECT n FROM a UNION ALL SELECT n FROM b UNION SELECT n FROM c", {"1", "2", "3"}},
      {"SELECT n FROM d EXCEPT SELECT n FROM b EXCEPT SELECT n FROM c", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Sorted(Rows(c.Sql)), c.Rows);
  }
}

TEST_F(SetOperationTest, OrderByAndTopApplyToTheCombinedResult) {
  CreateNumbers("c", {5, 3});
  struct TCase {
    std::string Sql;
    std::int32_t MaxRows;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT n FROM a UNION SELECT n FROM c ORDER BY 1 DESC", -1, {"5", "3", "2", "1"}},
      {"SELECT n FROM a UNION ALL SELECT n FROM c ORDER BY 1 TOP 3", -1, {"1", "1", "2"}},
      {"SELECT n FROM c UNION SELECT n FROM a ORDER BY 1 DESC TOP 2", -1, {"5", "3"}},
      // The statement's limit counts the merged rows.
      {"SELECT n FROM a UNION SELECT n FROM c ORDER BY 1", 3, {"1", "2", "3"}},
      {"SELECT n FROM a EXCEPT SELECT n FROM b", 0, {}},
      // A member's own TOP limits that member alone.
      {"SELECT n FROM b UNION ALL SELECT n FROM c TOP 1 ORDER BY 1", -1, {"1", "5"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    Prepare(c.Sql);
    Statement->SetMaxRowCount(c.MaxRows);
    EXPECT_EQ(Execute(), c.Rows);
  }
}

TEST_F(SetOperationTest, MemberValuesAreConvertedToTheColumnTypes) {
  Db.CreateTable("real", {MakeField(0, "v", dt::Float, 0, 0)});
  Db.AppendRow("real", {{"v", ValueBytes(12.75)}});
  // Into an integer column the fraction goes.
  EXPECT_EQ(Sorted(Rows("SELECT n FROM a UNION SELECT v FROM real")), (std::vector<std::string>{"1", "12", "2"}));
  EXPECT_EQ(Result->GetFieldDesc(1).DataType, dt::Integer);
  EXPECT_EQ(Sorted(Rows("SELECT v FROM real UNION ALL SELECT n FROM b")), (std::vector<std::string>{"1", "12.75"}));
  EXPECT_EQ(Result->GetFieldDesc(1).DataType, dt::Float);
  // A value no integer holds.
  Db.AppendRow("real", {{"v", ValueBytes(1e30)}});
  Prepare("SELECT n FROM a UNION SELECT v FROM real");
  ExpectMemberTypeMismatch();
}

// A member's integer that the first member's narrower integer column cannot
// hold whole is refused, not stored as its low bits; the ends of the range
// still merge.
TEST_F(SetOperationTest, AMemberValueOutsideTheColumnRangeIsRefused) {
  Db.CreateTable("big", {MakeField(0, "v", dt::LargeInt, 0, 0)});
  Db.AppendRow("big", {{"v", ValueBytes(std::int64_t{2147483647})}});
  Db.AppendRow("big", {{"v", ValueBytes(std::int64_t{-2147483648LL})}});
  EXPECT_EQ(Sorted(Rows("SELECT n FROM b UNION SELECT v FROM big")),
            (std::vector<std::string>{"-2147483648", "1", "2147483647"}));
  const std::int64_t outside[] = {5000000000LL, -2147483649LL};
  for (std::size_t i = 0; i < std::size(outside); ++i) {
    SCOPED_TRACE(outside[i]);
    const std::string table = "over" + std::to_string(i);
    Db.CreateTable(table, {MakeField(0, "v", dt::LargeInt, 0, 0)});
    Db.AppendRow(table, {{"v", ValueBytes(outside[i])}});
    Prepare("SELECT n FROM a UNION ALL SELECT v FROM " + table);
    ExpectMemberTypeMismatch();
  }
}

TEST_F(SetOperationTest, BlobValuesMergeWhole) {
  Db.CreateTable("notes", {MakeField(0, "k", dt::Integer, 0, 0), MakeField(0, "Memo", dt::Blob, 0, 0, st::Memo)});
  Db.AppendRow("notes", {{"k", ValueBytes<std::int32_t>(1)}, {"Memo", BlobBytes("a note\tof some length")}});
  Db.AppendRow("notes", {{"k", ValueBytes<std::int32_t>(2)}});
  EXPECT_EQ(Sorted(Rows("SELECT k, Memo FROM notes UNION ALL SELECT k, Memo FROM notes WHERE k = 1")),
            (std::vector<std::string>{"1,a note\\tof some length", "1,a note\\tof some length", "2,\\N"}));
}

TEST_F(SetOperationTest, ThePrimaryIndexListsEveryMergedRowOnce) {
  CreateNumbers("c", {7, 8});
  for (const std::string operation : {"UNION ALL", "UNION"}) {
    SCOPED_TRACE(operation);
    Prepare("SELECT n FROM a " + operation + " SELECT n FROM c");
    Execute();
    std::vector<std::uint8_t> record(Result->GetRecordSize());
    std::set<std::int32_t> ids;
    std::int32_t walked = 0;
    Result->SetToBegin();
    while (Result->GetNextRecord(record.data()) == ReadOK) {
      ids.insert(ReadI32LE(record.data() + RecordIDOffset));
      ++walked;
    }
    EXPECT_EQ(walked, Statement->RowsAffected);
    EXPECT_EQ(static_cast<std::int32_t>(ids.size()), walked);
    EXPECT_EQ(walked, operation == "UNION" ? 4 : 5);
  }
}

TEST_F(SetOperationTest, RowsWithHiddenColumnsMergeByTheirVisibleValues) {
  // An AVG column carries a hidden count that member rows lack; equal
  // visible values still make equal rows.
  Db.CreateTable("g", {MakeField(0, "k", dt::Integer, 0, 0), MakeField(0, "x", dt::Integer, 0, 0)});
  for (const auto& [k, x] : std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 2}, {1, 4}, {2, 7}})
    Db.AppendRow("g", {{"k", ValueBytes(k)}, {"x", ValueBytes(x)}});
  EXPECT_EQ(Sorted(Rows("SELECT k, AVG(x) FROM g GROUP BY k UNION SELECT k, x FROM g WHERE x > 3")),
            (std::vector<std::string>{"1,3", "1,4", "2,7"}));
  EXPECT_EQ(Sorted(Rows("SELECT k, AVG(x) FROM g GROUP BY k INTERSECT SELECT k, x FROM g")),
            (std::vector<std::string>{"2,7"}));
}

TEST_F(SetOperationTest, TheRowDigestLeavesHiddenColumnsOut) {
  // The intersect mark is a hidden column of the result: marking a row
  // must not change the digest it is found by.
  Prepare("SELECT n FROM a INTERSECT SELECT n FROM b");
  ASSERT_EQ(Execute(), (std::vector<std::string>{"1"}));
  std::vector<std::uint8_t> row(Result->GetRecordSize());
  Result->SetToBegin();
  ASSERT_EQ(Result->GetNextRecord(row.data()), ReadOK);
  const TDigest stored = [&] {
    TDigest digest;
    std::copy_n(row.begin() + RecordHashOffset, digest.size(), digest.begin());
    return digest;
  }();
  EXPECT_EQ(ComputeResultRowDigest(*Result, row), stored);
  const std::int32_t mark = Result->GetTableFieldCount();
  ASSERT_TRUE(Result->GetTableFieldDesc(mark).Hidden);
  std::uint8_t yes[2] = {1, 0};
  Result->SetTableFieldValue(static_cast<std::int16_t>(mark), row, false, yes);
  EXPECT_EQ(ComputeResultRowDigest(*Result, row), stored);
  std::int32_t other = 9;
  Result->SetTableFieldValue(1, row, false, reinterpret_cast<const std::uint8_t*>(&other));
  EXPECT_NE(ComputeResultRowDigest(*Result, row), stored);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
