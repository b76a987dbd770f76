/*
 * Pins the string rules for file extensions, path delimiters and path recognition. Slash and
 * backslash both count as delimiters on input, and the helpers that add or normalise one write a
 * forward slash, even those with Backslash in their name. The cases pair each plain use with its
 * edge: dots in directory names, surrounding blanks, empty text and text made only of delimiters.
 */
#include "engine/base/PathNames.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(PathNames, Extensions) {
  EXPECT_EQ(RemoveFileExtension("customer.dat"), "customer");
  EXPECT_EQ(RemoveFileExtension("customer.dat", ".DAT"), "customer");
  // A given extension is removed only if it matches, ignoring case; otherwise the name comes back
  // whole.
  EXPECT_EQ(RemoveFileExtension("customer.dat", ".idx"), "customer.dat");
  // A dot before the last delimiter belongs to a directory and is not an extension.
  EXPECT_EQ(RemoveFileExtension("data.v1/customer"), "data.v1/customer");
  EXPECT_EQ(RemoveFileExtension("data.v1\\customer"), "data.v1\\customer");
  EXPECT_EQ(RemoveFileExtension("customer"), "customer");
  EXPECT_EQ(ReplaceOrAppendFileExt("  customer  ", ".dat", ".dat"), "customer.dat");
  EXPECT_EQ(ReplaceOrAppendFileExt("customer.DAT", ".dat", ".idx"), "customer.idx");
  // Only the named old extension is replaced; after a different one the new extension is appended.
  EXPECT_EQ(ReplaceOrAppendFileExt("customer.bak", ".dat", ".idx"), "customer.bak.idx");
  EXPECT_EQ(ReplaceOrAppendFileExt("v.1/customer", ".dat", ".idx"), "v.1/customer.idx");
}

TEST(PathNames, Delimiters) {
  EXPECT_EQ(NormalizePathDelimiters("a\\b/c\\"), "a/b/c/");
  EXPECT_EQ(EnsureTrailingBackslash(" /data "), "/data/");
  EXPECT_EQ(EnsureTrailingBackslash("/data/"), "/data/");
  // Empty stays empty, so a missing path does not turn into the root.
  EXPECT_EQ(EnsureTrailingBackslash(""), "");
  EXPECT_EQ(RemoveTrailingBackslash("/data//"), "/data/");
  EXPECT_EQ(RemoveLeadingBackslash("//data"), "/data");
  EXPECT_EQ(RemoveTrailingBackslashes(" /data// "), "/data");
  EXPECT_EQ(RemoveLeadingBackslashes("\\/data"), "data");
  EXPECT_EQ(RemoveOuterBackslashes("//data//"), "data");
  EXPECT_EQ(RemoveOuterBackslashes("///"), "");
}

TEST(PathNames, NamesAndPaths) {
  EXPECT_TRUE(IsPathName("/home/data"));
  EXPECT_TRUE(IsPathName("C:"));
  EXPECT_TRUE(IsPathName("a\\b"));
  EXPECT_FALSE(IsPathName("Belvane"));
  EXPECT_TRUE(IsMemoryDirectoryName("\\MEMORY\\"));
  EXPECT_TRUE(IsMemoryDirectoryName("memory"));
  EXPECT_TRUE(IsMemoryDirectoryName("/Memory/"));
  EXPECT_FALSE(IsMemoryDirectoryName("Memory2"));
  EXPECT_EQ(ExtractBareFileName("/data/customer.dat", ".dat"), "customer");
  EXPECT_EQ(ExtractBareFileName("C:\\data\\customer.dat"), "customer");
  // The drive colon ends the path part just as a slash does, and .idx stays because only .dat was
  // to be removed.
  EXPECT_EQ(ExtractBareFileName("C:customer.idx", ".dat"), "customer.idx");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
