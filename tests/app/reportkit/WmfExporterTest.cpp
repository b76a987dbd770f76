// Metafile export: each page file read back by wmf2svg and by a small
// reader here that walks the format field by field.
#include "ExportedFile.h"
#include "app/reportkit/WmfExporter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ForkedChild.h"
#include "PageFixtures.h"
#include "ReaderTools.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/ReportError.h"
#include "app/reportkit/ReportFonts.h"
#include "engine/base/LittleEndian.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Contents;
using testing::WriteFile;

using testing::kNastyText;

// Text and picture records are looked up by these numbers but have no entry in the size table
// below, because their length depends on what they carry.
constexpr std::uint16_t kExtTextOut = 0x0A32;
constexpr std::uint16_t kCreateFontIndirect = 0x02FB;
constexpr std::uint16_t kRectangle = 0x041B;
constexpr std::uint16_t kLineTo = 0x0213;
constexpr std::uint16_t kStretchDib = 0x0F43;
constexpr std::uint16_t kDeleteObject = 0x01F0;
constexpr std::uint16_t kSelectObject = 0x012D;
// The records that make an object: pen, font and brush.
constexpr std::uint16_t kCreatePenIndirect = 0x02FA;
constexpr std::uint16_t kCreateBrushIndirect = 0x02FC;

// The size in words, header included, of every record of fixed size the
// exporter writes, as the format defines them.
const std::map<std::uint16_t, std::uint32_t> kFixedWords = {
    {0x0103, 4},  // map mode
    {0x020B, 5},  // window origin
    {0x020C, 5},  // window extent
    {0x0102, 4},  // background mode
    {0x012E, 4},  // text alignment
    {0x0209, 5},  // text colour
    {0x02FA, 8},  // pen
    {0x02FC, 7},  // brush
    {0x02FB, 28}, // font, with its 32-byte face
    {0x012D, 4},  // select
    {0x01F0, 4},  // delete
    {0x041B, 7},  // rectangle
    {0x0214, 5},  // move to
    {0x0213, 5},  // line to
};

// One record without its size and function words, so offset 0 is the first parameter. The format
// stores coordinates in reverse order: y comes before x, and bottom before right.
struct TRecordRead {
  std::uint16_t Function = 0;
  QByteArray Parameters;

  // The offset counts bytes, not words, and must leave two bytes inside Parameters.
  std::int16_t I16(int offset) const {
    return tarn::ReadI16LE(reinterpret_cast<const std::uint8_t*>(Parameters.constData()) + offset);
  }
};

// What a placeable metafile holds, read without trusting any of it: every
// length is checked against the bytes there are, and a fault raises.
struct TMetafileRead {
  std::int16_t BoxRight = 0;
  std::int16_t BoxBottom = 0;
  // Units to the inch, which gives the box its real size: 12240 units at 1440 to the inch are 8.5
  // inches.
  std::uint16_t Inch = 0;
  // In file order and without the end record, which ReadMetafile checks but does not store.
  std::vector<TRecordRead> Records;

  std::vector<TRecordRead> Of(std::uint16_t function) const {
    std::vector<TRecordRead> found;
    for (const TRecordRead& record : Records)
      if (record.Function == function) found.push_back(record);
    return found;
  }
  // The bytes of every text drawn, in order.
  std::vector<QByteArray> Texts() const {
    std::vector<QByteArray> texts;
    // Four words come before the text: y, x, byte count and options. The count has to cut the text
    // out, because a text of odd length is followed by a padding byte.
    for (const TRecordRead& record : Of(kExtTextOut))
      texts.push_back(record.Parameters.mid(8, record.I16(4)));
    return texts;
  }
};

// Throws instead of using EXPECT, because reading on after a wrong length would only produce
// nonsense. gtest reports the uncaught exception as a failure of the running test.
void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("metafile: " + what);
}

// Checks the 22-byte placeable header and the 18-byte metafile header, then walks the records by
// their own sizes up to the end record. On the way it keeps track of object slots and the largest
// record, so that the totals in the header can be compared with what the file really holds.
TMetafileRead ReadMetafile(const QByteArray& file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
  const auto size = static_cast<std::size_t>(file.size());
  // Every fixed header offset read below lies within these 40 bytes.
  Require(size >= 22 + 18, "shorter than its headers");
  Require(tarn::ReadU32LE(bytes) == 0x9AC6CDD7, "no placeable key");
  // The checksum is the exclusive or of the ten words before it, bytes 0 to 19, and is stored at
  // byte 20.
  std::uint16_t checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= tarn::ReadU16LE(bytes + 2 * i);
  Require(tarn::ReadU16LE(bytes + 20) == checksum, "placeable checksum");
  TMetafileRead read;
  // With left and top at zero, the right and bottom edges are also the width and height of the
  // page.
  Require(tarn::ReadI16LE(bytes + 6) == 0 && tarn::ReadI16LE(bytes + 8) == 0, "box not at the origin");
  read.BoxRight = tarn::ReadI16LE(bytes + 10);
  read.BoxBottom = tarn::ReadI16LE(bytes + 12);
  read.Inch = tarn::ReadU16LE(bytes + 14);

  const std::uint8_t* header = bytes + 22;
  Require(tarn::ReadU16LE(header) == 1 && tarn::ReadU16LE(header + 2) == 9, "header type or size");
  Require(tarn::ReadU16LE(header + 4) == 0x0300, "version");
  // The header counts 16-bit words and leaves out the placeable header: a file of 122 bytes must
  // state 50.
  Require(tarn::ReadU32LE(header + 6) * 2 == size - 22, "file size in the header");
  const std::uint16_t objects = tarn::ReadU16LE(header + 10);
  const std::uint32_t maxRecord = tarn::ReadU32LE(header + 12);

  std::uint32_t largest = 0;
  // Mirrors the object table a player keeps. Records name an object by its slot alone, so slots
  // must be handed out here exactly as a player would do it.
  std::map<std::uint16_t, bool> live;  // object slot -> in use
  std::size_t at = 22 + 18;
  for (;;) {
    Require(at + 6 <= size, "record header past the end");
    const std::uint32_t words = tarn::ReadU32LE(bytes + at);
    // A record is at least its own three-word header; a smaller size would make the parameter
    // length below wrap around, and zero would never advance. Widening before doubling keeps a
    // huge size from wrapping to a small one in 32 bits.
    Require(words >= 3 && at + 2 * std::size_t{words} <= size, "record size");
    largest = std::max(largest, words);
    TRecordRead record{tarn::ReadU16LE(bytes + at + 4),
                       QByteArray(file.constData() + at + 6, static_cast<qsizetype>(2 * (words - 3)))};
    at += 2 * std::size_t{words};
    // The end record has function 0 and no parameters, and nothing may follow it. Its three words
    // have already been counted towards the largest record.
    if (record.Function == 0) {
      Require(words == 3 && at == size, "end record not last");
      break;
    }
    if (const auto fixed = kFixedWords.find(record.Function); fixed != kFixedWords.end())
      Require(words == fixed->second, "size of record " + std::to_string(record.Function));
    // Three header words and four parameter words, then the text rounded up to whole words: the 11
    // bytes of "12 Main St." take 6 words, 13 in all.
    if (record.Function == kExtTextOut)
      Require(words == 7 + (std::uint32_t(record.I16(4)) + 1) / 2, "text record size");
    if (record.Function == kCreatePenIndirect || record.Function == kCreateFontIndirect ||
        record.Function == kCreateBrushIndirect) {
      // A new object takes the lowest free slot: with 0 and 1 in use and 0 deleted, the next one
      // is 0 again.
      std::uint16_t slot = 0;
      while (live[slot]) ++slot;
      // The header states how many slots a player must provide, so a slot number has to stay below
      // that count.
      Require(slot < objects, "more objects than the header counts");
      live[slot] = true;
    }
    // The slot is the only parameter of both records. Selecting or deleting a slot that is empty
    // or already deleted is an error.
    if (record.Function == kSelectObject || record.Function == kDeleteObject)
      Require(live[static_cast<std::uint16_t>(record.I16(0))], "unknown object");
    if (record.Function == kDeleteObject) live[static_cast<std::uint16_t>(record.I16(0))] = false;
    read.Records.push_back(std::move(record));
  }
  Require(largest == maxRecord, "largest record in the header");
  // A slot still in use after the last record means that its object was created without a matching
  // delete.
  for (const auto& [slot, inUse] : live) Require(!inUse, "object never deleted");
  return read;
}

// The pointers lead into the page's own commands, so the page must outlive them and stay
// unchanged. They keep page order, which lets them be compared with TMetafileRead::Texts.
std::vector<const TTextCommand*> TextsOf(const TPage& page) {
  std::vector<const TTextCommand*> texts;
  for (const TPageCommand& command : page.Commands)
    if (const auto* text = std::get_if<TTextCommand>(&command)) texts.push_back(text);
  return texts;
}

template <class TCommand>
int CountOf(const TPage& page) {
  int count = 0;
  for (const TPageCommand& command : page.Commands) count += std::holds_alternative<TCommand>(command) ? 1 : 0;
  return count;
}

QString InFolder(const testing::TempDir& dir, const std::string& name) {
  return QString::fromStdString(dir.File(name));
}

class WmfExporterTest : public ::testing::Test {
 protected:
  // Declared ahead of FMeasure, so it is constructed first and destroyed last.
  TReportFonts FFonts;
  TTextMeasure FMeasure;
};

// Page 1 keeps the name as typed. For later pages only the last dot after the last slash starts an
// extension, so "/tmp/a.b/inv" becomes "/tmp/a.b/inv-2" and the folder's dot is left alone.
TEST(WmfPageFileNameTest, TheNumberGoesBeforeTheExtensionOfTheFileNamePartOnly) {
  const struct {
    const char* Name;
    int Page;
    const char* Expected;
  } cases[] = {
      {"inv.wmf", 1, "inv.wmf"},
      {"inv.wmf", 2, "inv-2.wmf"},
      {"/tmp/inv.WMF", 12, "/tmp/inv-12.WMF"},
      {"/tmp/a.b/inv", 2, "/tmp/a.b/inv-2"},
      {"/tmp/a.b/inv.wmf", 3, "/tmp/a.b/inv-3.wmf"},
      {"inv", 2, "inv-2"},
      {".wmf", 2, "-2.wmf"},
      {"/tmp/.wmf", 2, "/tmp/-2.wmf"},
      {"inv.tar.wmf", 2, "inv.tar-2.wmf"},
      {"inv.", 2, "inv-2."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WmfPageFileName(c.Name, c.Page), c.Expected) << c.Name << " page " << c.Page;
}

TEST_F(WmfExporterTest, EveryPageFileHoldsItsOwnTextsForAnIndependentReader) {
  testing::TempDir dir;
  // A dot in the folder and no extension on the name: the page files go
  // beside the first one, named as typed.
  const QString folder = InFolder(dir, "exports.2024");
  ASSERT_TRUE(QDir().mkpath(folder));
  const TReportPages pages = testing::TwoLetterPages(FMeasure);
  // Goes through MakeExporter, so the choice of exporter by format is covered along with the
  // export itself.
  MakeExporter(TExportFormat::Wmf)->Export(pages, folder + "/list");

  EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"list", "list-2"}));
  const QByteArray first = testing::WmfSvgBytes(folder + "/list");
  const QByteArray second = testing::WmfSvgBytes(folder + "/list-2");
  for (const TTextCommand* text : TextsOf(pages.Pages[0])) {
    const QByteArray bytes = testing::Win1252Bytes(text->Text);
    EXPECT_TRUE(first.contains(bytes)) << "page 1 lacks " << bytes.toStdString();
  }
  for (const TTextCommand* text : TextsOf(pages.Pages[1])) {
    const QByteArray bytes = testing::Win1252Bytes(text->Text);
    EXPECT_TRUE(second.contains(bytes)) << "page 2 lacks " << bytes.toStdString();
  }
  EXPECT_TRUE(first.contains(testing::Win1252Bytes(kNastyText)));
  // Each of these texts belongs to the other page, so a file that held both pages, or pages in
  // swapped files, would fail here.
  EXPECT_FALSE(first.contains("Total Customers"));
  EXPECT_FALSE(second.contains("Customer List"));
}

TEST_F(WmfExporterTest, HeadersAndEveryRecordLengthHoldAndTheCommandsAreAllDrawn) {
  testing::TempDir dir;
  const TReportPages pages = testing::TwoLetterPages(FMeasure);
  const QString fileName = InFolder(dir, "list.wmf");
  TWmfExporter().Export(pages, fileName);

  const QString files[] = {fileName, WmfPageFileName(fileName, 2)};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i].toStdString());
    const TPage& page = pages.Pages[static_cast<std::size_t>(i)];
    const TMetafileRead read = ReadMetafile(Contents(files[i]));
    // Letter in twips.
    EXPECT_EQ(read.Inch, 1440);
    // Letter is 8.5 by 11 inches, and 1440 twips to the inch give 12240 by 15840.
    EXPECT_EQ(read.BoxRight, 12240);
    EXPECT_EQ(read.BoxBottom, 15840);
    std::vector<QByteArray> expected;
    for (const TTextCommand* text : TextsOf(page)) expected.push_back(testing::Win1252Bytes(text->Text));
    // Texts must agree in content, number and order. Fills, lines and pictures are only counted
    // below, one record for each command.
    EXPECT_EQ(read.Texts(), expected);
    EXPECT_EQ(static_cast<int>(read.Of(kRectangle).size()), CountOf<TFillCommand>(page));
    EXPECT_EQ(static_cast<int>(read.Of(kLineTo).size()), CountOf<TLineCommand>(page));
    EXPECT_EQ(static_cast<int>(read.Of(kStretchDib).size()), CountOf<TImageCommand>(page));
  }
}

TEST_F(WmfExporterTest, TextsStartAtTheirBaselineTurnedAndSizedAsOnThePage) {
  testing::TempDir dir;
  const TReportPages pages = testing::TwoLetterPages(FMeasure);
  const QString fileName = InFolder(dir, "list.wmf");
  TWmfExporter().Export(pages, fileName);
  const TMetafileRead read = ReadMetafile(Contents(fileName));

  // Each text is drawn right after the font made for it.
  std::map<QByteArray, std::pair<TRecordRead, TRecordRead>> drawn;  // text -> font, text out
  // Points into read.Records, which stays unchanged while the loop runs; the map keeps copies. If
  // a text occurs twice, the later one wins here and also in the search for its command below, so
  // both sides speak of the same text.
  const TRecordRead* font = nullptr;
  for (const TRecordRead& record : read.Records) {
    if (record.Function == kCreateFontIndirect) font = &record;
    if (record.Function == kExtTextOut && font != nullptr)
      drawn[record.Parameters.mid(8, record.I16(4))] = {*font, record};
  }
  const struct {
    const char* Text;
    // Tenths of a degree, counterclockwise, so text read upwards has 900 and text read downwards
    // 2700.
    std::int16_t Escapement;
    std::int16_t Height;  // negative: the character height, 20 twips a point
    std::int16_t Weight;
  } cases[] = {
      {"Customer List", 0, -280, 700},
      {"Up the page", 900, -200, 400},
      {"Down the page", 2700, -200, 400},
      {"12 Main St.", 0, -200, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(drawn.count(c.Text), 1u);
    const auto& [fontRecord, textRecord] = drawn.at(c.Text);
    EXPECT_EQ(fontRecord.I16(0), c.Height);
    // The format has separate angles for the line of text and for its characters; both must carry
    // the rotation.
    EXPECT_EQ(fontRecord.I16(4), c.Escapement);
    EXPECT_EQ(fontRecord.I16(6), c.Escapement);
    EXPECT_EQ(fontRecord.I16(8), c.Weight);
    const TTextCommand* command = nullptr;
    for (const TTextCommand* text : TextsOf(pages.Pages[0]))
      if (text->Text == c.Text) command = text;
    ASSERT_NE(command, nullptr);
    // The face name follows 18 bytes of sizes, angles and style, and is filled up with zero bytes
    // to its fixed 32.
    EXPECT_EQ(fontRecord.Parameters.mid(18, 32), command->Font.Family.toLatin1().leftJustified(32, '\0'));
    // The baseline's start, from the text's own top edge: down the page at
    // 0 degrees, to the right at 90 (read upwards), to the left at 270.
    const TRectU& box = command->Box;
    const std::map<int, std::pair<TUnit, TUnit>> starts = {
        {0, {box.Left, box.Top + command->Baseline}},
        {90, {box.Left + command->Baseline, box.Bottom()}},
        {270, {box.Right() - command->Baseline, box.Top}}};
    const auto [x, y] = starts.at(command->Rotation);
    // A page unit is 1/7200 inch and a twip 1/1440, hence the division by five. Half a twip allows
    // for rounding to whole numbers.
    EXPECT_NEAR(textRecord.I16(2), x / 5.0, 0.5);
    EXPECT_NEAR(textRecord.I16(0), y / 5.0, 0.5);
  }
}

TEST_F(WmfExporterTest, APictureIsA24BitBitmapStoredFromTheBottomRowUp) {
  testing::TempDir dir;
  // Three pixels a row, so each row is padded to four bytes; a transparent
  // pixel shows the paper.
  QImage picture(3, 2, QImage::Format_ARGB32);
  // Listed from the top row down, as QImage counts them; the file has to hold the second row
  // first.
  const QRgb pixels[2][3] = {{qRgb(255, 0, 0), qRgb(0, 0, 255), qRgba(0, 0, 0, 0)},
                             {qRgb(0, 255, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.setPixel(x, y, pixels[y][x]);
  TReportPages pages;
  TPage page{testing::kLetterWidth, testing::kLetterHeight, {}};
  // Position and size in page units; divided by five they are the twips expected below, such as
  // 3600 for the left edge becoming 720.
  page.Add(TImageCommand{{3600, 7200, 2160, 1440}, picture});
  pages.Pages.push_back(page);
  const QString fileName = InFolder(dir, "picture.wmf");
  TWmfExporter().Export(pages, fileName);

  const std::vector<TRecordRead> images = ReadMetafile(Contents(fileName)).Of(kStretchDib);
  ASSERT_EQ(images.size(), 1u);
  const TRecordRead& image = images[0];
  // Source height and width, then the box in twips: height, width, top, left.
  EXPECT_EQ(image.I16(6), 2);
  EXPECT_EQ(image.I16(8), 3);
  EXPECT_EQ(image.I16(14), 288);
  EXPECT_EQ(image.I16(16), 432);
  EXPECT_EQ(image.I16(18), 1440);
  EXPECT_EQ(image.I16(20), 720);
  const QByteArray dib = image.Parameters.mid(22);
  // A 40-byte bitmap header, then two rows of three pixels: nine bytes each, padded to twelve.
  ASSERT_EQ(dib.size(), 40 + 2 * 12);
  EXPECT_EQ(image.I16(22 + 14), 24);  // bits per pixel
  // Bytes run blue, green, red. The bottom row of green, white and black comes first, then red,
  // blue and the transparent pixel as white. The explicit length is needed because the data starts
  // with a zero byte, which would otherwise end the string.
  EXPECT_EQ(dib.mid(40), QByteArray("\x00\xFF\x00" "\xFF\xFF\xFF" "\x00\x00\x00" "\0\0\0"
                                    "\x00\x00\xFF" "\xFF\x00\x00" "\xFF\xFF\xFF" "\0\0\0", 24));
}

TEST_F(WmfExporterTest, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach) {
  testing::TempDir dir;
  const struct {
    const char* Text;
    // One byte for each character, in Windows code page 1252, where the euro sign is 0x80.
    QByteArray Bytes;
  } cases[] = {
      {"é € ‚ ÿ", "\xE9 \x80 \x82 \xFF"},
      {"Ω and ☺", "? and ?"},
      {"a\U0001F600b", "a?b"},  // outside the basic plane: one character, one mark
  };
  TReportPages pages;
  TPage page{testing::kLetterWidth, testing::kLetterHeight, {}};
  // All texts are placed at the same spot, so only their order in the file ties each one to its
  // case.
  for (const auto& c : cases)
    page.Add(testing::PlaceText(FMeasure, QString::fromUtf8(c.Text), {}, {720, 720}, {}));
  pages.Pages.push_back(page);
  const QString fileName = InFolder(dir, "marks.wmf");
  TWmfExporter().Export(pages, fileName);
  const std::vector<QByteArray> texts = ReadMetafile(Contents(fileName)).Texts();
  ASSERT_EQ(texts.size(), std::size(cases));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], cases[i].Bytes) << cases[i].Text;
}

TEST_F(WmfExporterTest, APageTooLargeForSixteenBitTwipsGetsFewerUnitsToTheInch) {
  testing::TempDir dir;
  // 30 by 40 inches: 57,600 twips down, past what a coordinate holds.
  TReportPages pages;
  TPage page{30 * kUnitsPerInch, 40 * kUnitsPerInch, {}};
  // Filling the whole page puts the largest coordinates of the page into one record, where an
  // overflow of 16 bits would show.
  page.Add(TFillCommand{{0, 0, page.Width, page.Height}, testing::kSilver});
  page.Add(testing::PlaceText(FMeasure, "Far corner", {}, {page.Width - kUnitsPerInch, page.Height - 1800}, {}));
  pages.Pages.push_back(page);
  const QString fileName = InFolder(dir, "poster.wmf");
  TWmfExporter().Export(pages, fileName);

  const TMetafileRead read = ReadMetafile(Contents(fileName));
  // 32,767 * 7,200 / 288,000 units of the page's height, rounded down.
  EXPECT_EQ(read.Inch, 819);
  // 819 is the largest whole number that works: 40 * 819 is 32,760, while 40 * 820 would be 32,800
  // and no longer fit.
  EXPECT_EQ(read.BoxRight, 30 * 819);
  EXPECT_EQ(read.BoxBottom, 40 * 819);
  const TRecordRead fill = read.Of(kRectangle).at(0);
  EXPECT_EQ(fill.I16(0), 40 * 819);  // bottom
  EXPECT_EQ(fill.I16(2), 30 * 819);  // right
  const TRecordRead text = read.Of(kExtTextOut).at(0);
  EXPECT_EQ(text.I16(2), 29 * 819);
  // The box starts a quarter inch above the page's bottom, about 32,555 units down, and the
  // baseline lies lower still; 39 * 819 is 31,941.
  EXPECT_GT(text.I16(0), 39 * 819);
  EXPECT_TRUE(testing::WmfSvgBytes(fileName).contains("Far corner"));
}

TEST_F(WmfExporterTest, APageThatCannotBeWrittenLeavesEveryOldPageFile) {
  testing::TempDir dir;
  const QString fileName = InFolder(dir, "list.wmf");
  const QString second = WmfPageFileName(fileName, 2);
  WriteFile(fileName, "old page 1");
  WriteFile(second, "old page 2");

  // Page 1 is small, page 2 carries a picture of some 30 KiB, past the
  // 8 KiB the child may write to a file: the disk fills while page 2 is
  // written, after page 1 was.
  TReportPages pages;
  TPage small{testing::kLetterWidth, testing::kLetterHeight, {}};
  small.Add(testing::PlaceText(FMeasure, "Page one", {}, {720, 720}, {}));
  TPage large = small;
  QImage picture(100, 100, QImage::Format_RGB32);
  picture.fill(Qt::red);
  large.Add(TImageCommand{{720, 7200, 7200, 7200}, picture});
  pages.Pages = {small, large};

  // The limit on file size holds for a whole process, so it is set in a child and the test process
  // can go on writing normally.
  auto [message, status] = testing::RunInChild([&] {
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write fail with an error that the exporter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("cannot limit the file size");
    try {
      TWmfExporter().Export(pages, fileName);
      return std::string("no error");
    } catch (const EReportError& e) {
      return std::string(e.what());
    }
  });
  // The message is compared only once the child is known to have ended normally.
  ASSERT_EQ(status, 0);
  // The error must name the file of the page that failed, not the name passed to Export.
  EXPECT_EQ(message, "Cannot write file \"" + second.toStdString() + "\": File too large");
  // Page 1 was written in full before the failure, so its old file survives only if no page
  // replaces its target until every page has been written.
  EXPECT_EQ(Contents(fileName), "old page 1");
  EXPECT_EQ(Contents(second), "old page 2");
  // Hidden files are listed too, so that a temporary file left behind by either page would show
  // up.
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path().string())).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"list-2.wmf", "list.wmf"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
