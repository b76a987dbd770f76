/*
 * Checks that text becomes an SQL literal by doubling its inner quotes and enclosing it in quotes,
 * and that the equality filter does the same to its value.
 */
#include "app/shell/SqlLiteral.h"

#include <gtest/gtest.h>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(SqlLiteral, QuotesAndDoublesInnerQuotes) {
  struct TCase {
    std::string Text;
    std::string Quoted;
  };
  for (const TCase& c : {
           // Two quotes, for example, become six: each is doubled, making four, and the enclosing
           // pair is added.
           TCase{"abc", "'abc'"},
           TCase{"O'Brien1", "'O''Brien1'"},
           TCase{"", "''"},
           TCase{"''", "''''''"},
           TCase{"'", "''''"},
           TCase{"a'b'c", "'a''b''c'"},
           // Code-page bytes pass unchanged.
           TCase{"Caf\xE9", "'Caf\xE9'"},
       })
    EXPECT_EQ(SqlQuoted(c.Text), c.Quoted) << c.Text;
}

TEST(SqlLiteral, EqualsQuotesTheValue) {
  EXPECT_EQ(SqlEquals("CustomerID", "O'Brien1"), "CustomerID = 'O''Brien1'");
  EXPECT_EQ(SqlEquals("ProductID", ""), "ProductID = ''");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
