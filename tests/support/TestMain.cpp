// The main of the engine's and the libraries' test programs: GoogleTest's
// own, with the guards every test program runs its cases under.
#include <gtest/gtest.h>

#include "support/CaseGuards.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  belvane::testing::InstallCaseGuards();
  return RUN_ALL_TESTS();
}
