// Names longer than the engine keeps (60 characters for a table without
// folder and extension, for a field, for an index) are refused in SQL with
// the engine's invalid-name error, never cut: cut, a statement on one name
// would act on another table, or make a field no statement can name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {

const std::string A(60, 'a');

class NameLengthTest : public ::testing::Test {
 protected:
  int Run(const std::string& sql) {
    return ErrorCodeOf([&] {
      auto statement = Db.NewStatement();
      statement->Prepare(sql, 1, 1);
      statement->Execute({}, false);
    });
  }

  // The table's field names and record count, as a cursor reads them.
  std::string Shape(const std::string& table) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open({.ReadOnly = true});
    std::string shape;
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) shape += cursor.GetFieldDesc(n).FieldName + " ";
    return shape + std::to_string(cursor.GetRecordCount()) + " rows, " +
           std::to_string(cursor.GetTable().GetSecondaryIndexCount()) + " secondary indexes";
  }

  // The files of the folder, without the lock file.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Db.Folder.Path())) {
      if (entry.path().filename() != "tarn.lck") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TSqlTestDatabase Db;
};

TEST_F(NameLengthTest, ANameOneLongerThanSixtyIsRefusedAndTouchesNoTable) {
  // Exactly 60 characters are a name like any other.
  ASSERT_EQ(Run("CREATE TABLE " + A + " (n INTEGER)"), 0);
  ASSERT_EQ(Run("INSERT INTO " + A + " VALUES (1)"), 0);
  const std::string shape = Shape(A);
  const std::vector<std::string> files = Files();
  ASSERT_EQ(shape, "n 1 rows, 0 secondary indexes");

  struct TCase {
    std::string Sql;
    int Code;
  };
  const TCase cases[] = {
      // Cut, each of these names would be A's.
      {"CREATE TABLE " + A + "X (n INTEGER)", err::InvalidFile},
      {"CREATE TABLE IF NOT EXISTS " + A + "X (n INTEGER)", err::InvalidFile},
      {"SELECT * FROM " + A + "Y", err::InvalidFile},
      {"SELECT * FROM \"" + A + "Y.dat\"", err::InvalidFile},
      {"INSERT INTO " + A + "Y VALUES (2)", err::InvalidFile},
      {"UPDATE " + A + "Y SET n = 2", err::InvalidFile},
      {"DELETE FROM " + A + "Y", err::InvalidFile},
      {"EMPTY TABLE " + A + "Y", err::InvalidFile},
      {"DROP TABLE " + A + "Y", err::InvalidFile},
      {"DROP TABLE IF EXISTS " + A + "Y", err::InvalidFile},
      {"ALTER TABLE " + A + "Y ADD m INTEGER", err::InvalidFile},
      {"RENAME TABLE " + A + " TO " + A + "Z", err::InvalidFile},
      {"START TRANSACTION WITH " + A + "Y", err::InvalidFile},
      // A field of 61 characters no statement could name once cut.
      {"CREATE TABLE t (" + A + "X INTEGER)", err::DuplicateFieldName},
      {"ALTER TABLE " + A + " ADD " + A + "X INTEGER", err::DuplicateFieldName},
      {"ALTER TABLE " + A + " REDEFINE n " + A + "X INTEGER", err::DuplicateFieldName},
      {"CREATE INDEX " + A + "X ON " + A + " (n)", err::InvalidIndexName},
      {"DROP INDEX " + A + "." + A + "X", err::InvalidIndexName},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Run(c.Sql), c.Code);
    EXPECT_FALSE(Db.Directory->InTransaction());
    EXPECT_EQ(Shape(A), shape);
    EXPECT_EQ(Files(), files);
  }
}

TEST_F(NameLengthTest, SixtyCharacterNamesWorkAndALongFolderIsNoLongName) {
  ASSERT_EQ(Run("CREATE TABLE t (" + A + " INTEGER)"), 0);
  ASSERT_EQ(Run("CREATE INDEX " + A + " ON t (" + A + ")"), 0);
  ASSERT_EQ(Run("INSERT INTO t VALUES (7)"), 0);
  EXPECT_EQ(Run("UPDATE t SET " + A + " = " + A + " + 1 WHERE " + A + " = 7"), 0);
  EXPECT_EQ(Shape("t"), A + " 1 rows, 1 secondary indexes");
  EXPECT_EQ(Run("DROP INDEX t." + A), 0);
  EXPECT_EQ(Shape("t"), A + " 1 rows, 0 secondary indexes");

  // The folder's name is 70 characters; the table's own is short.
  const std::filesystem::path folder = Db.Folder.Path() / std::string(70, 'f');
  std::filesystem::create_directory(folder);
  const std::string table = "\"" + (folder / "s").string() + "\"";
  ASSERT_EQ(Run("CREATE TABLE " + table + " (n INTEGER)"), 0);
  EXPECT_EQ(Run("INSERT INTO " + table + " VALUES (3)"), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "s.dat"));
  EXPECT_EQ(Run("DROP TABLE " + table), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "s.dat"));
}

}  // namespace
}  // namespace tarn::testing
