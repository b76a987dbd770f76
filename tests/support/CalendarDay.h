// A calendar day as the engine's date value; a day that does not exist
// fails the test that asks for it.
#pragma once

#include <gtest/gtest.h>

#include "engine/base/DateTime.h"

namespace belvane::testing {

inline tarn::TDateTime Day(int year, int month, int day) {
  tarn::TDateTime value = 0;
  EXPECT_TRUE(tarn::TryEncodeDate(year, month, day, value)) << year << "-" << month << "-" << day;
  return value;
}

}  // namespace belvane::testing
