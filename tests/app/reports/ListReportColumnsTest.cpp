// The three list reports printed to PDF and read back with pdftotext -bbox:
// on every row, each column's text ends at least a blank's width before the
// next column begins, however long the names, addresses, cities and
// amounts, so no two columns ever run together ("Residential ToShelbyville").
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ListReportTesting.h"
#include "app/reports/rptCustomerListSummary.h"
#include "app/reports/rptCustomerTotal.h"
#include "app/reports/rptInvoiceListSummary.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A word as pdftotext -bbox places it: points from the page's top left.
struct TPdfWord {
  int Page = 0;
  double Left = 0, Top = 0, Right = 0;
  QString Text;
};

std::vector<TPdfWord> PdfWords(const QString& file) {
  const QString html = QString::fromUtf8(ReadBack(kPdfToText, {"-bbox", file, "-"}));
  static const QRegularExpression kPageOrWord(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::vector<TPdfWord> words;
  int page = 0;
  for (auto match = kPageOrWord.globalMatch(html); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    if (found.captured(0).startsWith("<page")) {
      ++page;
      continue;
    }
    words.push_back({page, found.captured(1).toDouble(), found.captured(2).toDouble(), found.captured(3).toDouble(),
                     QTextDocumentFragment::fromHtml(found.captured(4)).toPlainText()});
  }
  return words;
}

// The columns' left edges in points on a Letter page with half-inch
// margins (a 7.5-inch body), as fractions of the body, and the body's
// right edge.
std::vector<double> ColumnLefts(std::initializer_list<double> fractions) {
  std::vector<double> lefts;
  for (double fraction : fractions) lefts.push_back(36 + fraction * 540);
  lefts.push_back(36 + 540);
  return lefts;
}

// A blank of the reports' 10-point Tahoma is about 3.1 points wide.
constexpr double kLeastGap = 2.5;

class ListReportColumns : public ListReportTest {
 protected:
  // One customer, one city and one invoice given texts and amounts longer
  // than their columns.
  ListReportColumns() {
    auto customer = PrivateTable("customer");
    EXPECT_TRUE(LocateId(*customer, "CustomerID", rows::kCustomerOBrien));
    customer->Edit();
    customer->FieldByName("FirstName")->SetAsString("Dagny-Margareta Louisa");
    customer->FieldByName("LastName")->SetAsString("Holmqvist-Fredriksson");
    customer->FieldByName("Address")->SetAsString("Apartment 4711, Sunnyside Residential Tower, 12345");
    customer->FieldByName("CityID")->SetAsString(rows::kCityCustomer);
    customer->Post();
    auto city = PrivateTable("city");
    EXPECT_TRUE(LocateId(*city, "CityID", rows::kCityCustomer));
    city->Edit();
    city->FieldByName("City")->SetAsString("Shelbyville Heights Northside");
    city->Post();
    auto invoice = PrivateTable("invoice");
    EXPECT_TRUE(LocateId(*invoice, "InvoiceID", rows::kInvoiceOBrien1));
    invoice->Edit();
    invoice->FieldByName("InvoiceNo")->SetAsInteger(1234567890);
    invoice->FieldByName("InvoiceTotal")->SetAsFloat(98765432.10);
    invoice->FieldByName("InvoicePayments")->SetAsFloat(12345678.90);
    invoice->FieldByName("InvoiceBalance")->SetAsFloat(86419753.20);
    invoice->Post();
  }

  // Every word of the detail rows of Pages, as printed to PDF, lies in one
  // column and ends at least a blank before the next; the number of rows.
  int ExpectColumnsApart(const TReportPages& pages, const std::vector<double>& lefts) {
    // The rows' tops in points, by page, from the laid-out pages.
    std::map<int, std::vector<double>> rowTops;
    for (std::size_t page = 0; page < pages.Pages.size(); ++page)
      for (const TPageCommand& command : pages.Pages[page].Commands)
        if (const auto* text = std::get_if<TTextCommand>(&command); text && text->Line.Kind == TBandKind::Detail)
          rowTops[static_cast<int>(page) + 1].push_back(text->Box.Top * 72.0 / kUnitsPerInch);
    std::map<std::pair<int, int>, bool> rows;
    for (const TPdfWord& word : PdfWords(PdfFile(pages))) {
      const std::vector<double>& tops = rowTops[word.Page];
      const auto row = std::find_if(tops.begin(), tops.end(), [&](double top) { return std::abs(top - word.Top) < 4; });
      if (row == tops.end()) continue;
      rows[{word.Page, static_cast<int>(*row * 10)}] = true;
      const auto next = std::upper_bound(lefts.begin(), lefts.end(), word.Left + 0.01);
      if (next == lefts.begin() || next == lefts.end()) {
        ADD_FAILURE() << "\"" << word.Text.toStdString() << "\" at " << word.Left << " outside the body";
        continue;
      }
      EXPECT_LE(word.Right, *next - kLeastGap)
          << "\"" << word.Text.toStdString() << "\" at " << word.Left << "-" << word.Right << " runs into the column at "
          << *next;
    }
    return static_cast<int>(rows.size());
  }
};

TEST_F(ListReportColumns, CustomerListSummary) {
  const TReportPages pages = TrptCustomerListSummary({}, "Last Name", Clock.Now()).Layout();
  EXPECT_EQ(ExpectColumnsApart(pages, ColumnLefts({0.00, 0.30, 0.65, 0.87})), rows::kCustomerCount);
}

TEST_F(ListReportColumns, CustomerTotals) {
  const TReportPages pages = TrptCustomerTotal({}, "Last Name", Clock.Now()).Layout();
  EXPECT_GE(ExpectColumnsApart(pages, ColumnLefts({0.00, 0.27, 0.55, 0.70, 0.85})), 2);
}

TEST_F(ListReportColumns, InvoiceListSummary) {
  const TReportPages pages =
      TrptInvoiceListSummary({}, {Day(2000, 1, 1), Day(2030, 12, 31), TInvoiceStatus::Both, std::nullopt}, Clock.Now())
          .Layout();
  EXPECT_GE(ExpectColumnsApart(pages, ColumnLefts({0.00, 0.13, 0.27, 0.58, 0.72, 0.86})), 3);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
