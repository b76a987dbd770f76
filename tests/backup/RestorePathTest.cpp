// Where a stored name is restored to, and which names are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup/RestorePath.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(RestorePathTest, TargetsAndRefusals) {
  struct TCase {
    const char* Stored;
    const char* Destination;
    bool FullPath;
    std::optional<std::string> Target;
  };
  const std::optional<std::string> refused;
  const TCase cases[] = {
      {"/home/ann/data/customer.dat", "/restore/", false, "/restore/customer.dat"},
      {"/home/ann/data/customer.dat", "/restore/", true, "/restore/home/ann/data/customer.dat"},
      // Archives written on Windows: drive letter, colon and "\" dropped.
      {"c:\\belvane\\data\\customer.dat", "/restore/", false, "/restore/customer.dat"},
      {"c:\\belvane\\data\\customer.dat", "/restore/", true, "/restore/belvane/data/customer.dat"},
      {"/a/./b//c.dat", "/r/", true, "/r/a/b/c.dat"},
      // Without a destination: only names that stay below the current folder.
      {"data/customer.dat", "", false, "data/customer.dat"},
      {"/home/ann/data/customer.dat", "", false, refused},
      {"c:\\data\\customer.dat", "", false, refused},
      {"../customer.dat", "", false, refused},
      // ".." anywhere in a path that is used whole.
      {"/home/../../etc/passwd", "/r/", true, refused},
      {"/data/..", "/r/", false, refused},
      {"/data/.", "/r/", false, refused},
      {"/data/", "/r/", false, refused},
      {"", "/r/", false, refused},
      {"..", "/r/", true, refused},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(RestoreTarget(c.Stored, c.Destination, c.FullPath), c.Target)
        << c.Stored << " into '" << c.Destination << "' full " << c.FullPath;
  EXPECT_EQ(RestoreTarget(std::string("/a/b\0c", 6), "/r/", false), refused);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
