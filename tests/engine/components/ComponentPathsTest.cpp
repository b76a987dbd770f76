/*
 * Checks the helpers that clean up a directory, judge a database name and split a table path into
 * folder and table name. Each test runs through a list of inputs or a single plain name, and both
 * kinds of slash count as delimiters throughout.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/components/ComponentPaths.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Backslashes become slashes, outer blanks go first and then the trailing delimiters: " / " turns
// into "/", which stays because without it the root would become empty text.
TEST(ComponentPathsTest, DirectoryIsTrimmedWithoutTrailingDelimitersButTheRootStays) {
  const struct {
    const char* Given;
    const char* Stored;
  } cases[] = {
      {"/d//", "/d"},
      {"/d", "/d"},
      {"/", "/"},
      {"//", "/"},
      {" / ", "/"},
      {"\\", "/"},
      {"\\a\\b\\", "/a/b"},
      {"  /data/shop/  ", "/data/shop"},
      {"rel/dir/", "rel/dir"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDirectory(c.Given), c.Stored) << "'" << c.Given << "'";
}

// A slash, a backslash or a colon makes the name a path; blanks inside and empty text are
// accepted.
TEST(ComponentPathsTest, DatabaseNameHoldingAPathIsNotValid) {
  const struct {
    const char* Name;
    bool Valid;
  } cases[] = {
      {"BelvaneDB", true}, {"Memory", true}, {"", true},       {"a b", true},
      {"a/b", false},      {"a:b", false},   {"a\\b", false}, {"/data", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidDatabaseName(c.Name), c.Valid) << "'" << c.Name << "'";
}

// The folder keeps its last delimiter, so folder and name joined give the path back. A colon also
// ends a folder, and a path ending in a delimiter has an empty table name.
TEST(ComponentPathsTest, TablePathGivesItsFolderAndItsName) {
  const struct {
    const char* Given;
    const char* Folder;
    const char* Table;
  } cases[] = {
      {"/x/y/t", "/x/y/", "t"},
      {"\\x\\y\\t", "/x/y/", "t"},
      {"/t", "/", "t"},
      {"c:t", "c:", "t"},
      {"/x/y/", "/x/y/", ""},
  };
  for (const auto& c : cases) {
    TTablePath parts;
    ASSERT_TRUE(SplitTablePath(c.Given, parts)) << c.Given;
    EXPECT_EQ(parts.Folder, c.Folder) << c.Given;
    EXPECT_EQ(parts.TableName, c.Table) << c.Given;
  }
}

TEST(ComponentPathsTest, PlainTableNameIsNoPath) {
  // Filled beforehand to show that a false result leaves the caller's parts untouched.
  TTablePath parts{"kept", "kept"};
  EXPECT_FALSE(SplitTablePath("invoice", parts));
  EXPECT_EQ(parts.Folder, "kept");
  EXPECT_EQ(parts.TableName, "kept");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
