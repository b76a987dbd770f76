// The mark an invoice window leaves beside the data while lines are posted
// for an invoice not stored since, and the decision a start takes on one.
#include "app/records/InvoiceMark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/records/LeftInvoices.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

TInvoiceFields Typed() {
  TInvoiceFields fields;
  fields.InvoiceID = "Ab3dEf9Z";
  fields.CustomerID = "CUS00001";
  fields.InvoiceNo = 2147483647;
  fields.InvoiceDate = 45306.0;
  fields.InvoiceTax = 8.25;
  fields.TaxIncludesDiscount = true;
  return fields;
}

TEST(InvoiceMarkTest, EveryFieldComesBackAsWrittenNullsIncluded) {
  TInvoiceFields none;
  none.InvoiceID = "INV1";
  TInvoiceFields unchecked = Typed();
  unchecked.TaxIncludesDiscount = false;
  unchecked.InvoiceNo = -5;
  TInvoiceFields quoted = Typed();
  quoted.InvoiceID = "O'Brien1";
  quoted.CustomerID = "";
  for (const TInvoiceFields& fields : {Typed(), none, unchecked, quoted}) {
    const std::vector<std::uint8_t> bytes = EncodeInvoiceMark(fields);
    EXPECT_EQ(bytes.size(), 64u);
    EXPECT_EQ(DecodeInvoiceMark(bytes), fields) << fields.InvoiceID;
  }
}

TEST(InvoiceMarkTest, BytesThatAreNoMarkMarkNothing) {
  const std::vector<std::uint8_t> good = EncodeInvoiceMark(Typed());
  // Every byte changed, the digest's own included, and every length but
  // the mark's.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::vector<std::uint8_t> flipped = good;
    flipped[at] ^= 0x40;
    EXPECT_FALSE(DecodeInvoiceMark(flipped)) << "byte " << at;
  }
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{65}}) {
    std::vector<std::uint8_t> resized = good;
    resized.resize(size);
    EXPECT_FALSE(DecodeInvoiceMark(resized)) << size << " bytes";
  }
  // An identifier past the field's 8 characters is refused when written.
  TInvoiceFields longer = Typed();
  longer.InvoiceID = "INV000001";
  EXPECT_ANY_THROW(EncodeInvoiceMark(longer));
}

TEST(InvoiceMarkTest, AHeldMarkIsLeftToItsHolderAndALetGoOneIsTakenOnce) {
  const TempDir folder;
  const std::string dir = folder.Path().string() + "/";
  {
    TInvoiceMark mark(dir);
    mark.Write(Typed());
    TInvoiceFields later = Typed();
    later.InvoiceTax = 9;
    mark.Write(later);
    // Held: a start passes it over.
    EXPECT_TRUE(TakeLeftMarks(dir).empty());
    // Another window marking the same invoice gets a mark of its own.
    TInvoiceMark second(dir);
    second.Write(Typed());
    EXPECT_TRUE(fs::exists(folder.Path() / "belvane-invoice-Ab3dEf9Z-2.mark"));
    second.Clear();
    EXPECT_FALSE(fs::exists(folder.Path() / "belvane-invoice-Ab3dEf9Z-2.mark"));
  }
  // Let go of without its invoice stored: left for the next start, as last
  // written.
  ASSERT_TRUE(fs::exists(folder.Path() / "belvane-invoice-Ab3dEf9Z.mark"));
  {
    std::vector<TLeftMark> left = TakeLeftMarks(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Fields.InvoiceTax, 9.0);
    // Taken by this start: another one passes it over meanwhile.
    EXPECT_TRUE(TakeLeftMarks(dir).empty());
    left[0].File.Remove();
  }
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(InvoiceMarkTest, EmptyMarksGoAndFilesThatAreNoMarkStay) {
  const TempDir folder;
  const std::string dir = folder.Path().string() + "/";
  std::ofstream(folder.Path() / "belvane-invoice-EMPTY001.mark").close();
  std::ofstream(folder.Path() / "belvane-invoice-OTHER001.mark") << "not a mark";
  std::ofstream(folder.Path() / "notes.txt") << "kept";
  EXPECT_TRUE(TakeLeftMarks(dir).empty());
  EXPECT_FALSE(fs::exists(folder.Path() / "belvane-invoice-EMPTY001.mark"));
  EXPECT_TRUE(fs::exists(folder.Path() / "belvane-invoice-OTHER001.mark"));
  EXPECT_TRUE(fs::exists(folder.Path() / "notes.txt"));
}

TEST(InvoiceMarkTest, AStartStoresTheMarkedFieldsWithTheTotalsOfTheLines) {
  // One line of 10.00 less 1.00 at 8.25 % (tax before discounts: on 11.00),
  // 5.00 paid.
  const TInvoiceLines lines{1, 100000, 10000, 1, 50000};
  TInvoiceFields marked = Typed();
  marked.InvoiceNo = 12;
  marked.TaxIncludesDiscount = std::nullopt;
  TInvoiceFields stored = marked;
  stored.CustomerID = "CUS00002";
  stored.InvoiceNo = 4;
  stored.InvoiceTax = 0;
  struct TCase {
    const char* Name;
    std::optional<TInvoiceFields> Stored;
    TInvoiceLines Lines;
    std::optional<std::int32_t> MarkedNumber;
    bool MarkedNumberUsed;
    // Nothing: nothing is stored.
    std::optional<std::int32_t> Number;
    bool MadeAgain;
  };
  const TCase cases[] = {
      {"never stored", std::nullopt, lines, 12, false, 12, true},
      {"never stored, no lines", std::nullopt, TInvoiceLines{}, 12, false, std::nullopt, false},
      {"never stored, its number taken meanwhile", std::nullopt, lines, 12, true, 30, true},
      {"never stored, no number typed", std::nullopt, lines, std::nullopt, false, 30, true},
      {"stored", stored, lines, 12, false, 12, false},
      {"stored, every line removed", stored, TInvoiceLines{}, 12, false, 12, false},
      {"stored, the number typed taken meanwhile", stored, lines, 12, true, 4, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLeftInvoiceFacts facts;
    facts.Marked = marked;
    facts.Marked.InvoiceNo = c.MarkedNumber;
    facts.Stored = c.Stored;
    facts.Lines = c.Lines;
    facts.MarkedNumberUsed = c.MarkedNumberUsed;
    facts.NextNumber = 30;
    const std::optional<TLeftInvoice> left = DecideLeftInvoice(facts);
    ASSERT_EQ(left.has_value(), c.Number.has_value());
    if (!left) continue;
    EXPECT_EQ(left->MadeAgain, c.MadeAgain);
    EXPECT_EQ(left->Fields.InvoiceNo, c.Number);
    EXPECT_EQ(left->Fields.CustomerID, c.Stored ? "CUS00002" : "CUS00001");
    // The rate and date typed when the last line was posted, not the ones
    // stored before.
    EXPECT_EQ(left->Fields.InvoiceTax, 8.25);
    EXPECT_EQ(left->Fields.InvoiceDate, 45306.0);
    const bool anyLines = c.Lines.ItemCount > 0;
    EXPECT_EQ(left->Totals.Total, anyLines ? 100000 + 9075 : 0);
    EXPECT_EQ(left->Totals.Payments, anyLines ? 50000 : 0);
    EXPECT_EQ(left->Totals.Balance, anyLines ? 100000 + 9075 - 50000 : 0);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
