/*
 * Checks where the labels of a three-column sheet land once a report is laid out. Each test makes
 * customers, has Labels build and run a one-band report over them, and finds the printed names
 * through a TPageQuery; SlotOf turns a hit into a page and a corner to compare. The expected
 * corners come from the same margin and column constants the report is built with. Long text,
 * oversized labels and impossible measurements are tried as well.
 */
#include <gtest/gtest.h>

#include "PageQuery.h"
#include "ReportTestData.h"
#include "app/reportkit/ReportError.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/TextItems.h"
#include "app/reportkit/TextMeasure.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using namespace belvane::testing;

// Half-inch margins, three columns 0.4 in apart, labels 1 in high: three
// labels across and ten down.
constexpr TUnit kColumnSpace = 2880;
constexpr TUnit kLabelHeight = 7200;
// With a body of 54000 units, Letter less two half-inch margins, this is (54000 - 5760) / 3 =
// 16080.
constexpr TUnit kColumnWidth = (kBodyWidth - 2 * kColumnSpace) / 3;

// One label per customer: a memo of the name and the notes, in a band that
// asks to stretch as the label templates' memo does.
TReportPages Labels(TMemoryDataSet& customers, int firstLabel, TUnit labelHeight = kLabelHeight,
                    TUnit columnSpace = kColumnSpace) {
  TReport report;
  report.PageSetup().SetMargins(kMargin, kMargin, kMargin, kMargin);
  report.PageSetup().SetColumns(3);
  report.PageSetup().SetColumnSpace(columnSpace);
  report.SetLabelSheet(TLabelSheet(labelHeight, firstLabel));
  report.SetDataSet(customers);
  TBand& label = report.AddBand(TBandKind::Detail, labelHeight);
  label.SetStretch(true);
  // The callback holds customers by reference and reads its current record, so it gives each label
  // its own text only while the layout steps through that same data set. The line break is added
  // just for customers with notes.
  label.Add<TMemoItem>(TRectU{0, 0, kColumnWidth, labelHeight}, [&customers] {
    const QString name = ToQString(customers.FieldByName("Name")->GetAsString());
    const QString notes = ToQString(customers.FieldByName("Notes")->GetAsString());
    return notes.isEmpty() ? name : name + "\n" + notes;
  });
  return TReportLayout::Run(report);
}

struct TSlot {
  int Page;
  TUnit Left;
  TUnit Top;
};

TSlot SlotOf(const TPageQuery& query, int customer) {
  const auto found = query.Find(CustomerName(customer));
  // Pages count from 1, so page 0 at -1,-1 equals no expected slot: a missing label shows as a
  // failed comparison instead of a read through an empty result.
  if (!found) return {0, -1, -1};
  return {found->Page, found->Box().Left, found->Box().Top};
}

bool operator==(const TSlot& a, const TSlot& b) { return a.Page == b.Page && a.Left == b.Left && a.Top == b.Top; }
void PrintTo(const TSlot& s, std::ostream* out) { *out << "page " << s.Page << " at " << s.Left << "," << s.Top; }

constexpr TUnit kSecond = kMargin + kColumnWidth + kColumnSpace;
constexpr TUnit kThird = kSecond + kColumnWidth + kColumnSpace;

TEST(LabelLayoutTest, ThirtyLabelsASheetRowByRowFromTheFirstLabelPosition) {
  struct TCase {
    const char* Name;
    int Customers;
    int FirstLabel;
    int Pages;
    std::vector<std::pair<int, TSlot>> Slots;  // customer, where its label is
  };
  // Positions count from 1 and run along a row first. Starting at 5 skips 4 places, so sheet 1
  // takes 30 - 4 = 26 customers, 0 to 25, and customer 26 opens sheet 2. Position 40 is held to
  // 30, the third column of the tenth row.
  const TCase cases[] = {
      {"from the first position", 31, 1, 2,
       {{0, {1, kMargin, kMargin}},
        {1, {1, kSecond, kMargin}},
        {2, {1, kThird, kMargin}},
        {3, {1, kMargin, kMargin + kLabelHeight}},
        {29, {1, kThird, kMargin + 9 * kLabelHeight}},
        {30, {2, kMargin, kMargin}}}},
      {"position 5 leaves four empty on sheet 1 only", 28, 5, 2,
       {{0, {1, kSecond, kMargin + kLabelHeight}},
        {25, {1, kThird, kMargin + 9 * kLabelHeight}},
        {26, {2, kMargin, kMargin}},
        {27, {2, kSecond, kMargin}}}},
      {"a position past the sheet starts at its last label", 2, 40, 2,
       {{0, {1, kThird, kMargin + 9 * kLabelHeight}}, {1, {2, kMargin, kMargin}}}},
      {"a position below 1 starts at the first", 1, 0, 1, {{0, {1, kMargin, kMargin}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto customers = MakeCustomers(c.Customers);
    const TReportPages pages = Labels(*customers, c.FirstLabel);
    const TPageQuery query(pages);
    EXPECT_EQ(query.PageCount(), c.Pages);
    for (const auto& [customer, slot] : c.Slots) EXPECT_EQ(SlotOf(query, customer), slot) << "customer " << customer;
  }
}

TEST(LabelLayoutTest, ALongAddressIsCutToItsLabelAndMovesNoOtherLabel) {
  std::string longNotes;
  for (int i = 0; i < 20; ++i) longNotes += "Address line " + std::to_string(i) + "\n";
  auto customers = MakeCustomers(4, {}, {longNotes});
  const TReportPages pages = Labels(*customers, 1);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_EQ(SlotOf(query, 1), (TSlot{1, kSecond, kMargin}));
  // Customer 3 sits right below the long label of customer 0, so it would move down if that band
  // stretched.
  EXPECT_EQ(SlotOf(query, 3), (TSlot{1, kMargin, kMargin + kLabelHeight}));
  const auto lines = query.FindContaining("Address line ");
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), 20u);
  for (const TFoundText& line : lines) EXPECT_LE(line.Box().Bottom(), kMargin + kLabelHeight);
  EXPECT_EQ(lines.front().Command->Text, "Address line 0");
}

TEST(LabelLayoutTest, ALabelTallerThanThePageIsCutToTheBody) {
  auto customers = MakeCustomers(4);
  // 100000 units exceed the body's height of 72000, which leaves a single row, so the fourth
  // customer needs a second sheet.
  const TReportPages pages = Labels(*customers, 1, 100000);
  const TPageQuery query(pages);
  // One row of three labels a sheet, each as tall as the body.
  ASSERT_EQ(query.PageCount(), 2);
  EXPECT_EQ(SlotOf(query, 2), (TSlot{1, kThird, kMargin}));
  EXPECT_EQ(SlotOf(query, 3), (TSlot{2, kMargin, kMargin}));
}

TEST(LabelLayoutTest, ColumnsWithoutRoomOrLabelsWithoutHeightAreRefused) {
  struct TCase {
    TUnit LabelHeight;
    TUnit ColumnSpace;
    const char* Message;
  };
  // Two spaces of 27000 use up all 54000 units of the body and leave columns of zero width, the
  // exact limit; 40000 goes well beyond it.
  const TCase cases[] = {
      {kLabelHeight, 27000, "The page has no room for its columns."},
      {kLabelHeight, 40000, "The page has no room for its columns."},
      {0, kColumnSpace, "A label must be taller than zero."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    auto customers = MakeCustomers(2);
    try {
      Labels(*customers, 1, c.LabelHeight, c.ColumnSpace);
      FAIL() << "laid out";
    } catch (const EReportError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
