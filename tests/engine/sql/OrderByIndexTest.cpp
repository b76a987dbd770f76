// Whether an index delivers a table's rows in the order an ORDER BY asks
// for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/OrderByIndex.h"
#include "tests/engine/sql/ResultFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Tests index matching at two levels. The first test hands hand-built key descriptions straight to
// TOrderByIndex::IndexMatchesFields and compares its yes or no with a table of cases. The
// fixture's tests prepare whole statements instead and read from the resulting query block whether
// an index was chosen, and which. Both levels cover the rule that direction counts for an ORDER BY
// but can be waived, as it is for the order implied by an IN subquery.
struct TMatchCase {
  std::string Name;
  std::vector<TWantedKeyField> Wanted;
  bool CaseInsensitive = false;
  bool CompareDescending = true;
  bool Matches = false;
};

// The wanted fields must be a leading part of the key, in key order. In each wanted entry the
// first value is the field number, the second asks for descending, and the third marks a string,
// the only kind for which the case option matters.
TEST(OrderByIndexMatchTest, LeadingFieldsCaseAndDirection) {
  // Fields 1 (integer) and 2 (string) ascending, then 3 descending; the
  // index ignores case.
  TIndexDescriptor index = MakeIndex("i", {1, 2, 3}, false);
  // Counted from zero, so this is the third key field, field 3.
  index.FieldDescending[2] = 1;
  index.CaseInsensitive = true;
  const std::vector<TMatchCase> cases = {
      {"the whole key", {{1, false, false}, {2, false, true}, {3, true, false}}, true, true, true},
      {"a leading part", {{1, false, false}, {2, false, true}}, true, true, true},
      {"the first field alone", {{1, false, false}}, false, true, true},
      {"no string: the case option does not matter", {{1, false, false}}, true, true, true},
      {"a string ordered with case", {{1, false, false}, {2, false, true}}, false, true, false},
      {"fields out of order", {{2, false, true}, {1, false, false}}, true, true, false},
      {"not the leading field", {{2, false, true}}, true, true, false},
      {"more fields than the key", {{1, false, false}, {2, false, true}, {3, true, false}, {4, false, false}}, true,
       true, false},
      {"another direction", {{1, true, false}}, false, true, false},
      {"another direction further on", {{1, false, false}, {2, false, true}, {3, false, false}}, true, true, false},
      {"any direction will do", {{1, true, false}, {2, true, true}, {3, false, false}}, true, false, true},
      {"nothing wanted", {}, false, true, false},
  };
  for (const TMatchCase& c : cases) {
    EXPECT_EQ(TOrderByIndex::IndexMatchesFields(index, c.Wanted, c.CaseInsensitive, c.CompareDescending), c.Matches)
        << c.Name;
  }
}

// Prepares a statement and reduces the outcome for its root block to one word, so that the cases
// can be a plain table of SQL and expected name.
class OrderByIndexTest : public TResultFixture {
 protected:
  // The index number serving the root block's ORDER BY, "computed", or
  // "none".
  std::string ServedBy(const std::string& sql) {
    Prepare(sql);
    const TDataQuery& root = Root();
    // Tested before OrderByIndexed, so a computed order is reported as such whatever that flag
    // says.
    if (root.OrderByComputed) return "computed";
    if (!root.OrderByIndexed) return "none";
    return root.GetFirstSourceTable()->Cursor->GetIndexDesc(root.OrderByIndex).Name;
  }
};

TEST_F(OrderByIndexTest, TheFirstIndexThatServesTheOrderIsTaken) {
  // Direction counts here: CustomerID DESC is served by ByIdDown, while the ascending order on the
  // same field gets "none".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT Name FROM customer ORDER BY Name", "ByName"},
      {"SELECT Name AS n FROM customer ORDER BY 1", "ByName"},
      {"SELECT RecordID FROM customer ORDER BY RecordID", ""},
      {"SELECT City FROM customer ORDER BY City NOCASE", "ByCity"},
      {"SELECT CustomerID FROM customer ORDER BY CustomerID DESC", "ByIdDown"},
      {"SELECT CustomerID FROM customer ORDER BY CustomerID", "none"},
      {"SELECT Name, City FROM customer ORDER BY Name, City", "none"},
      // A canned result keeps what was found only with TOP.
      {"SELECT CustomerID + 1 AS n FROM customer ORDER BY n TOP 3", "computed"},
      {"SELECT Name FROM customer ORDER BY Name TOP 3", "ByName"},
      {"SELECT Name FROM customer", "none"},
      // The rows of set members are merged afterwards: no index is sought.
      {"SELECT Name FROM customer UNION SELECT City FROM customer ORDER BY 1 TOP 3", "none"},
  };
  for (const auto& [sql, served] : cases) EXPECT_EQ(ServedBy(sql), served) << sql;
}

// The subquery wants CustomerID without any ORDER BY of its own, and the descending index ByIdDown
// serves it, though an explicit ascending ORDER BY on that field finds none.
TEST_F(OrderByIndexTest, AnInSubQuerysOwnOrderTakesAnIndexInEitherDirection) {
  Prepare("DELETE FROM orders WHERE CustomerID IN (SELECT CustomerID FROM customer)");
  const TDataQuery& sub = *Root().SubQueries[0];
  ASSERT_TRUE(sub.ImpliedOrderBy);
  // Asserted, not expected, because the next check uses OrderByIndex to look up a descriptor.
  ASSERT_TRUE(sub.OrderByIndexed);
  EXPECT_EQ(sub.GetFirstSourceTable()->Cursor->GetIndexDesc(sub.OrderByIndex).Name, "ByIdDown");
  EXPECT_TRUE(sub.ResultIsLive);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
