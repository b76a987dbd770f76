// The address lines of the reports and the first page's blank page number.
#include "app/reports/AddressBlock.h"

#include <gtest/gtest.h>

#include "app/reports/PageNumberHook.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Blanks count in the expected lines. With city, state and zip all empty the separators still
// print, ",  " in one form and " ,  " in the other, and a state without a zip keeps the blank
// after it. A name of one blank is dropped just like an empty one.
TEST(AddressBlockTest, BlankNameAndAddressAreLeftOutAndTheCityLineAlwaysPrints) {
  struct TCase {
    TAddress Address;
    TCityLineForm Form;
    QStringList Expected;
  };
  using F = TCityLineForm;
  for (const TCase& c : {
           TCase{{"Pat O'Brien", "7 Shamrock Rd", "Shelbyville", "OH", "44101"}, F::CommaAfterCity,
                 {"Pat O'Brien", "7 Shamrock Rd", "Shelbyville, OH 44101"}},
           TCase{{"Ann Seller", "1 Main St", "Springfield", "IL", "62701"}, F::BlankCommaBlank,
                 {"Ann Seller", "1 Main St", "Springfield , IL 62701"}},
           // A customer without a name: the label starts with the address.
           TCase{{" ", "2 Rest Pl", "", "", ""}, F::CommaAfterCity, {"2 Rest Pl", ",  "}},
           TCase{{"", "", "", "", ""}, F::BlankCommaBlank, {" ,  "}},
           TCase{{"Jane Smythe", "", "", "OH", ""}, F::CommaAfterCity, {"Jane Smythe", ", OH "}},
           TCase{{"Jane Smythe", "4 Elm Rd", "", "", "44101"}, F::BlankCommaBlank,
                 {"Jane Smythe", "4 Elm Rd", " ,  44101"}},
       }) {
    // The cases have no names, so a failure is identified by its expected lines.
    SCOPED_TRACE(c.Expected.join(" | ").toStdString());
    EXPECT_EQ(AddressLines(c.Address, c.Form), c.Expected);
  }
}

// The function changes the text in place. "10" and "11" make sure the whole text is compared and
// not just a leading 1, and an empty text stays empty.
TEST(PageNumberHookTest, OnlyTheFirstPagesNumberIsBlanked) {
  for (const auto& [shown, printed] : {std::pair{"1", ""}, {"2", "2"}, {"10", "10"}, {"11", "11"}, {"", ""}}) {
    QString text = shown;
    BlankFirstPageNumber(text);
    EXPECT_EQ(text, printed) << shown;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
