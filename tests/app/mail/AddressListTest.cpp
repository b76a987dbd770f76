/*
 * Checks splitting, joining and mailbox extraction of address lists against literal inputs and
 * results. Splitting must keep each address as written, quotes and comments included, so that
 * joining and splitting again changes nothing; MailboxOf then takes one such address and gives the
 * bare mailbox or throws EMailError.
 */
#include "app/mail/AddressList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mail/MailError.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

struct TSplitCase {
  std::string Text;
  std::vector<std::string> Addresses;
};

TEST(AddressListTest, SplitsAtSeparatorsOutsideQuotesBracketsAndComments) {
  // Empty entries vanish, so " ,; ," gives no address, and blanks around an address are trimmed.
  // An escaped quote does not close the quoted name, so the comma after it still does not split.
  const TSplitCase cases[] = {
      {"", {}},
      {" ,; ,", {}},
      {"a@x.test", {"a@x.test"}},
      {"a@x.test, b@x.test;c@x.test", {"a@x.test", "b@x.test", "c@x.test"}},
      {"  a@x.test  ;;  b@x.test ", {"a@x.test", "b@x.test"}},
      {"\"Doe, Jane\" <j@x.test>", {"\"Doe, Jane\" <j@x.test>"}},
      {"\"Doe; Jane\" <j@x.test>, b@x.test", {"\"Doe; Jane\" <j@x.test>", "b@x.test"}},
      {"\"Say \\\"hi, there\\\"\" <h@x.test>;k@x.test", {"\"Say \\\"hi, there\\\"\" <h@x.test>", "k@x.test"}},
      {"Jane <j,ane@x.test>, b@x.test", {"Jane <j,ane@x.test>", "b@x.test"}},
      {"j@x.test (Doe, Jane), b@x.test", {"j@x.test (Doe, Jane)", "b@x.test"}},
      // An unclosed quote keeps the rest together rather than inventing addresses.
      {"\"Doe, Jane <j@x.test>, b@x.test", {"\"Doe, Jane <j@x.test>, b@x.test"}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(SplitAddressList(test.Text), test.Addresses) << test.Text;
  }
}

TEST(AddressListTest, JoinedListSplitsBackTheSame) {
  const std::vector<std::string> addresses = {"\"Doe, Jane\" <j@x.test>", "b@x.test", "Jo <jo@x.test>"};
  EXPECT_EQ(JoinAddressList(addresses), "\"Doe, Jane\" <j@x.test>, b@x.test, Jo <jo@x.test>");
  EXPECT_EQ(SplitAddressList(JoinAddressList(addresses)), addresses);
  EXPECT_EQ(JoinAddressList({}), "");
}

TEST(AddressListTest, MailboxIsWhatStandsInTheAngleBrackets) {
  EXPECT_EQ(MailboxOf("\"Doe, Jane\" <j@x.test>"), "j@x.test");
  EXPECT_EQ(MailboxOf("  j@x.test "), "j@x.test");
  EXPECT_EQ(MailboxOf("Jane < j@x.test >"), "j@x.test");
}

TEST(AddressListTest, MailboxThatWouldBreakAnSmtpCommandIsRefused) {
  // Blanks at the ends are trimmed, but an inner blank, a line break or an empty mailbox throws. A
  // line break would end the SMTP command early and make the rest a command of its own.
  for (const std::string address : {"", "Jane <>", "j@x.test\r\nRCPT TO:<e@x.test>", "a b@x.test", "Jane <j@x\n.test>"}) {
    EXPECT_THROW(MailboxOf(address), EMailError) << address;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
