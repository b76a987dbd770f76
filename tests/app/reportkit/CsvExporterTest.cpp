/*
 * Exports report pages to CSV and checks the file both as parsed records and as raw bytes. One
 * test runs the shared fixture pages; the other sends single texts through CsvField directly and
 * then through a whole export, so the quoting rule and the written file have to agree.
 */
#include "app/reportkit/CsvExporter.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "PageFixtures.h"
#include "ReaderTools.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Texts with the same instance and line share a band line and so a record; left sets their order
// in it. The instance also moves the box down, so Text("last", 0, 2) has its top at 2000.
TTextCommand Text(const QString& text, TUnit left, int instance, int line = 0) {
  TTextCommand command;
  command.Box = {left, instance * 1000, 500, 200};
  command.Text = text;
  command.Line = {instance, line, TBandKind::Detail};
  return command;
}

TEST(CsvExporterTest, TheFixturePagesReadBackAsOneRecordPerBandLine) {
  testing::TempDir dir;
  TTextMeasure measure;
  const QString fileName = QString::fromStdString(dir.File("list.csv"));
  TCsvExporter().Export(testing::TwoLetterPages(measure), fileName);

  // Rotated texts, alone on their band lines, are records of their own;
  // rules, fills and the picture write nothing.
  const QJsonArray expected{
      QJsonArray{"Customer List"},
      QJsonArray{"Name", "Address", "Balance"},
      QJsonArray{testing::kNastyText, "12 Main St.", "$19.00"},
      QJsonArray{"Jones, Mary", "4 Elm Rd", "($1.90)"},
      QJsonArray{"Apt. 3"},
      QJsonArray{"Up the page"},
      QJsonArray{"Down the page"},
      QJsonArray{"1"},
      QJsonArray{"Name", "Address", "Balance"},
      QJsonArray{"Zeta, Al", "9 Oak Ave", "$0.00"},
      QJsonArray{"3 Total Customers"},
      QJsonArray{"2"},
  };
  EXPECT_EQ(testing::CsvRecords(fileName), expected);

  const std::string bytes = testing::FileBytes(fileName.toStdString());
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // Every record ends in CR LF, and there is no line feed without its CR.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "2\r\n");
  std::size_t bareLineFeeds = 0;
  // Testing i == 0 first keeps bytes[i - 1] from reading before the start. A bare line feed inside
  // a quoted field would count too, so this suits only texts without one.
  for (std::size_t i = 0; i < bytes.size(); ++i) bareLineFeeds += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  EXPECT_EQ(bareLineFeeds, 0u);
  EXPECT_NE(bytes.find("\r\n\"Smith & <Sons>, \"\"Jr\"\" {\xC3\xA9} \xE2\x82\xAC 1,00 C:\\Invoices\",12 Main St.,$19.00\r\n"),
            std::string::npos);
}

TEST(CsvExporterTest, FieldsThatWouldEndAFieldOrARecordAreQuoted) {
  struct TCase {
    QString Text;
    QString Field;
  };
  // A comma, quote, CR or LF brings quotes around the field; blanks at its ends and semicolons do
  // not. A lone quote becomes four: itself doubled, plus the enclosing pair.
  const TCase cases[] = {
      {"Main St.", "Main St."},
      {"Jones, Mary", "\"Jones, Mary\""},
      {"12\" ruler", "\"12\"\" ruler\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {" padded ", " padded "},
      {"it's; {é} € C:\\", "it's; {é} € C:\\"},
      {"", ""},
  };
  TPage page;
  QJsonArray fields;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Text.toStdString());
    EXPECT_EQ(CsvField(cases[i].Text), cases[i].Field);
    // Left edges 1000 apart keep the case order within one record; the empty tenth text, at 9000,
    // must still read back as its last field.
    page.Add(Text(cases[i].Text, static_cast<TUnit>(i) * 1000, 0));
    fields.push_back(cases[i].Text);
  }
  // A line holding only an empty text still reads back as a record.
  page.Add(Text("", 0, 1));
  page.Add(Text("last", 0, 2));
  TReportPages pages;
  pages.Pages.push_back(page);

  testing::TempDir dir;
  const QString fileName = QString::fromStdString(dir.File("fields.csv"));
  TCsvExporter().Export(pages, fileName);
  // Every field stays in its column.
  EXPECT_EQ(testing::CsvRecords(fileName), (QJsonArray{fields, QJsonArray{""}, QJsonArray{"last"}}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
