#include "app/reportkit/ExcelExporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <filesystem>
#include <string>

#include "ContainerReader.h"
#include "PageFixtures.h"
#include "QStringPrinter.h"
#include "ReaderTools.h"
#include "app/reportkit/ExportFormats.h"
#include "engine/base/LittleEndian.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::kNastyText;

// Each cell xlrd reads as "sheet|row|column|text", in xlrd's order.
QStringList ReadCells(const QString& fileName) {
  QStringList cells;
  for (const QJsonValue& cell : testing::ExcelCells(fileName)) {
    const QJsonArray c = cell.toArray();
    cells << QString("%1|%2|%3|%4").arg(c[0].toString()).arg(c[1].toInt()).arg(c[2].toInt()).arg(c[3].toString());
  }
  return cells;
}

QByteArray ReadFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A text as the layout would place it on band line Line, Column-th from
// the left; the exporter reads only its text, line and left edge.
TTextCommand Text(const QString& text, int line, int column = 0) {
  TTextCommand command;
  command.Box = {3600 + 7200 * column, 0, 7200, 200};
  command.Text = text;
  command.Line = {line, 0, TBandKind::Detail};
  return command;
}

struct TRecord {
  std::uint16_t Id;
  qsizetype Offset;  // of the record's header in the stream
  QByteArray Data;
};

// Walks the workbook stream record by record; every record must fit the
// format's limit and the stream must end with the last record.
std::vector<TRecord> Records(const QByteArray& stream) {
  std::vector<TRecord> records;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.constData());
  qsizetype offset = 0;
  while (offset + 4 <= stream.size()) {
    const std::uint16_t id = tarn::ReadU16LE(bytes + offset);
    const std::uint16_t length = tarn::ReadU16LE(bytes + offset + 2);
    EXPECT_LE(length, 8224) << "record " << id << " at " << offset;
    if (offset + 4 + length > stream.size()) break;
    records.push_back({id, offset, stream.mid(offset + 4, length)});
    offset += 4 + length;
  }
  EXPECT_EQ(offset, stream.size()) << "the stream ends inside a record";
  return records;
}

constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kBof = 0x0809;

// The shared string table as the format describes it: SST, then CONTINUE
// records; a string's length and flag in one record, its characters
// possibly carried on in the next, which then starts with the flag again.
struct TStringTable {
  std::uint32_t References = 0;
  QStringList Strings;
  int Continues = 0;
  QStringList SplitStrings;
};

TStringTable ReadStringTable(const std::vector<TRecord>& records) {
  TStringTable table;
  std::vector<QByteArray> parts;
  for (auto r = records.begin(); r != records.end(); ++r) {
    if (r->Id != kSst) continue;
    parts.push_back(r->Data);
    for (auto c = r + 1; c != records.end() && c->Id == kContinue; ++c) parts.push_back(c->Data);
    break;
  }
  if (parts.empty() || parts[0].size() < 8) {
    ADD_FAILURE() << "no SST record";
    return table;
  }
  table.Continues = static_cast<int>(parts.size()) - 1;
  auto at = [&](std::size_t part, qsizetype pos) { return reinterpret_cast<const std::uint8_t*>(parts[part].constData()) + pos; };
  table.References = tarn::ReadU32LE(at(0, 0));
  const std::uint32_t unique = tarn::ReadU32LE(at(0, 4));
  std::size_t part = 0;
  qsizetype pos = 8;
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (pos == parts[part].size() && part + 1 < parts.size()) {
      ++part;
      pos = 0;
    }
    if (pos + 3 > parts[part].size()) {
      ADD_FAILURE() << "string " << i << " has its length and flag split or missing";
      return table;
    }
    qsizetype need = tarn::ReadU16LE(at(part, pos));
    EXPECT_EQ(*at(part, pos + 2), 0x01) << "string " << i << " is not UTF-16";
    pos += 3;
    QString text;
    for (;;) {
      const qsizetype take = std::min(need, (parts[part].size() - pos) / 2);
      for (qsizetype k = 0; k < take; ++k) text += QChar(tarn::ReadU16LE(at(part, pos + 2 * k)));
      pos += 2 * take;
      need -= take;
      if (need == 0) break;
      if (pos != parts[part].size() || part + 1 >= parts.size()) {
        ADD_FAILURE() << "string " << i << " breaks off";
        return table;
      }
      ++part;
      EXPECT_EQ(*at(part, 0), 0x01) << "the record carrying on string " << i << " starts without its flag";
      pos = 1;
      if (table.SplitStrings.empty() || table.SplitStrings.back() != text) table.SplitStrings << text;
    }
    table.Strings << text;
  }
  EXPECT_EQ(part + 1, parts.size());
  EXPECT_EQ(pos, parts[part].size()) << "bytes left after the last string";
  return table;
}

// Every sheet the globals list starts where they say, with a BOF record.
void ExpectSheetsWhereListed(const std::vector<TRecord>& records, const QByteArray& stream) {
  int sheets = 0;
  for (const TRecord& record : records) {
    if (record.Id != kBoundSheet) continue;
    ++sheets;
    const std::uint32_t offset = tarn::ReadU32LE(reinterpret_cast<const std::uint8_t*>(record.Data.constData()));
    ASSERT_LE(offset + 8, static_cast<std::uint32_t>(stream.size()));
    EXPECT_EQ(tarn::ReadU16LE(reinterpret_cast<const std::uint8_t*>(stream.constData()) + offset), kBof);
    // A worksheet.
    EXPECT_EQ(tarn::ReadU16LE(reinterpret_cast<const std::uint8_t*>(stream.constData()) + offset + 6), 0x0010);
  }
  EXPECT_GE(sheets, 1);
}

TEST(ExcelExporterTest, EveryTextIsACellOfItsBandLineInASmallBookInTheMiniStream) {
  testing::TempDir dir;
  // Typed without an extension, and written under that very name.
  const QString fileName = QString::fromStdString(dir.File("customers"));
  TTextMeasure measure;
  MakeExporter(TExportFormat::Excel)->Export(testing::TwoLetterPages(measure), fileName);

  EXPECT_EQ(ReadCells(fileName), (QStringList{
                                      "Report|0|0|Customer List",
                                      "Report|1|0|Name",
                                      "Report|1|1|Address",
                                      "Report|1|2|Balance",
                                      "Report|2|0|" + kNastyText,
                                      "Report|2|1|12 Main St.",
                                      "Report|2|2|$19.00",
                                      "Report|3|0|Jones, Mary",
                                      "Report|3|1|4 Elm Rd",
                                      "Report|3|2|($1.90)",
                                      "Report|4|0|Apt. 3",
                                      "Report|5|0|Up the page",
                                      "Report|6|0|Down the page",
                                      "Report|7|0|1",
                                      "Report|8|0|Name",
                                      "Report|8|1|Address",
                                      "Report|8|2|Balance",
                                      "Report|9|0|Zeta, Al",
                                      "Report|9|1|9 Oak Ave",
                                      "Report|9|2|$0.00",
                                      "Report|10|0|3 Total Customers",
                                      "Report|11|0|2",
                                  }));

  const testing::TContainer container = testing::TContainerReader(ReadFile(fileName)).Read();
  EXPECT_EQ(container.StreamName, "Workbook");
  EXPECT_LT(container.Stream.size(), 4096);
  EXPECT_GT(container.MiniFatSectors, 0u);
  const std::vector<TRecord> records = Records(container.Stream);
  ExpectSheetsWhereListed(records, container.Stream);
  // "Name", "Address" and "Balance" are stored once for both pages.
  const TStringTable table = ReadStringTable(records);
  EXPECT_EQ(table.References, 22u);
  EXPECT_EQ(table.Strings.size(), 19);
}

TEST(ExcelExporterTest, PagesWithoutTextsGiveABookXlrdOpensWithNoCells) {
  // Only a rule: no rows, no strings, a sheet of no size.
  TReportPages pages;
  pages.Pages.resize(2);
  pages.Pages[0].Add(TLineCommand{0, 0, 7200, 0});
  testing::TempDir dir;
  const QString fileName = QString::fromStdString(dir.File("empty.xls"));
  TExcelExporter().Export(pages, fileName);
  EXPECT_EQ(ReadCells(fileName), QStringList{});
  const testing::TContainer container = testing::TContainerReader(ReadFile(fileName)).Read();
  const std::vector<TRecord> records = Records(container.Stream);
  ExpectSheetsWhereListed(records, container.Stream);
  EXPECT_EQ(ReadStringTable(records).Strings, QStringList{});
}

TEST(ExcelExporterTest, ALargeBookCarriesItsStringTableOverContinueRecordsWithSplitStringsIntact) {
  // Rows long enough that the string table needs several CONTINUE records
  // and record ends fall inside texts of é and €; each row also repeats
  // "Total", stored once; one text is longer than a cell holds.
  const QString accents = QString::fromUtf8("é€").repeated(150);
  TReportPages pages;
  TPage page{61200, 79200, {}};
  QStringList expectedCells;
  QStringList expectedStrings;
  constexpr int kRows = 60;
  for (int row = 0; row < kRows; ++row) {
    const QString text = QString("Row %1 ").arg(row) + accents;
    page.Add(Text(text, row, 0));
    page.Add(Text("Total", row, 1));
    expectedCells << QString("Report|%1|0|%2").arg(row).arg(text) << QString("Report|%1|1|Total").arg(row);
    expectedStrings << text;
    if (row == 0) expectedStrings << "Total";
  }
  // 40,000 UTF-16 units of surrogate pairs: neither the cut at 32,767 nor a
  // record end may part a pair.
  const QString tooLong = QString::fromUtf8("😀").repeated(20000);
  page.Add(Text(tooLong, kRows));
  expectedCells << QString("Report|%1|0|%2").arg(kRows).arg(tooLong.left(32766));
  expectedStrings << tooLong.left(32766);
  pages.Pages.push_back(std::move(page));

  testing::TempDir dir;
  const QString fileName = QString::fromStdString(dir.File("large.xls"));
  TExcelExporter().Export(pages, fileName);
  EXPECT_EQ(ReadCells(fileName), expectedCells);

  const testing::TContainer container = testing::TContainerReader(ReadFile(fileName)).Read();
  EXPECT_GE(container.Stream.size(), 4096);
  EXPECT_EQ(container.MiniFatSectors, 0u);
  const std::vector<TRecord> records = Records(container.Stream);
  ExpectSheetsWhereListed(records, container.Stream);
  const TStringTable table = ReadStringTable(records);
  EXPECT_EQ(table.Strings, expectedStrings);
  EXPECT_EQ(table.References, 2u * kRows + 1);
  EXPECT_GE(table.Continues, 3);
  // A record ended inside a row of é and € and the long text, at least.
  ASSERT_GE(table.SplitStrings.size(), 2);
  EXPECT_TRUE(table.SplitStrings.front().contains(QString::fromUtf8("é€é€")));
}

TEST(ExcelExporterTest, RowsPastWhatASheetHoldsContinueOnTheNextSheet) {
  // Band lines over two pages, each line one text: the 65,537th line opens
  // "Report 2".
  constexpr int kLines = 65536 + 2;
  constexpr int kFirstPageLines = 40000;
  TReportPages pages;
  pages.Pages.resize(2);
  for (int line = 0; line < kLines; ++line)
    pages.Pages[line < kFirstPageLines ? 0 : 1].Add(Text(QString::number(line), line));

  testing::TempDir dir;
  const QString fileName = QString::fromStdString(dir.File("many.xls"));
  TExcelExporter().Export(pages, fileName);
  const QStringList cells = ReadCells(fileName);
  ASSERT_EQ(cells.size(), kLines);
  EXPECT_EQ(cells[0], "Report|0|0|0");
  EXPECT_EQ(cells[kFirstPageLines], QString("Report|%1|0|%1").arg(kFirstPageLines));
  EXPECT_EQ(cells[65535], "Report|65535|0|65535");
  EXPECT_EQ(cells[65536], "Report 2|0|0|65536");
  EXPECT_EQ(cells[65537], "Report 2|1|0|65537");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
