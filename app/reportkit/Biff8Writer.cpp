#include "app/reportkit/Biff8Writer.h"

#include <algorithm>
#include <stdexcept>

#include "app/reportkit/ByteAppend.h"
#include "engine/base/LittleEndian.h"

namespace belvane {
namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kWindow2 = 0x023E;

constexpr int kMaxRecordData = 8224;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;
constexpr std::uint16_t kWorksheetSubstream = 0x0010;
constexpr std::uint16_t kUtf16CodePage = 1200;
// Strings always carry their characters as UTF-16 (never the one-byte
// compressed form), so every text is written the same way.
constexpr std::uint8_t kUtf16Flag = 0x01;
// The cell XF every cell uses follows the 15 style XFs.
constexpr int kStyleXfCount = 15;
constexpr std::uint16_t kCellXf = kStyleXfCount;
constexpr int kFontCount = 4;  // font number 4 is never used in BIFF8

// A record's data, appended field by field, little-endian.
class TRecordData {
 public:
  TRecordData& U8(std::uint8_t value) {
    AppendU8(FBytes, value);
    return *this;
  }
  TRecordData& U16(std::uint16_t value) {
    AppendU16(FBytes, value);
    return *this;
  }
  TRecordData& U32(std::uint32_t value) {
    AppendU32(FBytes, value);
    return *this;
  }
  TRecordData& Utf16(QStringView text) {
    for (const QChar ch : text) U16(ch.unicode());
    return *this;
  }
  // A string with a one-byte length (font and sheet names).
  TRecordData& ShortString(QStringView text) {
    return U8(static_cast<std::uint8_t>(text.size())).U8(kUtf16Flag).Utf16(text);
  }
  qsizetype Size() const { return FBytes.size(); }
  const QByteArray& Bytes() const { return FBytes; }
  void Clear() { FBytes.clear(); }

 private:
  QByteArray FBytes;
};

void AppendRecord(QByteArray& stream, std::uint16_t id, const TRecordData& data = {}) {
  if (data.Size() > kMaxRecordData) throw std::logic_error("A BIFF record is longer than the format allows");
  AppendU16(stream, id);
  AppendU16(stream, static_cast<std::uint16_t>(data.Size()));
  stream.append(data.Bytes());
}

void AppendBof(QByteArray& stream, std::uint16_t substream) {
  // Version, substream kind, the build and year of the application that
  // wrote it, file history flags, lowest version that can read it (BIFF8).
  AppendRecord(stream, kBof, TRecordData().U16(kBiff8).U16(substream).U16(0x0DBB).U16(0x07CC).U32(0).U32(0x0006));
}

void AppendWindow1(QByteArray& stream) {
  // Position and size in twips; show both scroll bars and the sheet tabs;
  // first sheet active and shown; one sheet selected; tab bar ratio 600/1000.
  AppendRecord(stream, kWindow1,
               TRecordData().U16(0).U16(0).U16(0x3000).U16(0x1E00).U16(0x0038).U16(0).U16(0).U16(1).U16(0x0258));
}

void AppendFonts(QByteArray& stream) {
  for (int i = 0; i < kFontCount; ++i) {
    // 10 pt (in twentieths), no attributes, automatic colour, normal
    // weight, no escapement or underline, default family and character set.
    AppendRecord(stream, kFont,
                 TRecordData().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0).ShortString(u"Arial"));
  }
}

// Locked; a style XF has no parent (0xFFF), a cell XF's parent is the
// Normal style XF 0.
constexpr std::uint16_t kStyleXfType = 0xFFF5;
constexpr std::uint16_t kCellXfType = 0x0001;

// UsedAttributes: which attribute groups the XF sets itself. The Normal
// style sets all of them (0), the other style XFs leave them all to their
// cells (0xF4), and the cell XF takes everything from Normal (0).
void AppendXf(QByteArray& stream, std::uint16_t type, std::uint8_t usedAttributes) {
  TRecordData data;
  data.U16(0).U16(0);  // font 0, the General number format
  data.U16(type);
  data.U8(0x20);  // general horizontal alignment, bottom aligned, no wrap
  data.U8(0);     // no rotation
  data.U8(0);     // no indent, no shrink, context reading order
  data.U8(usedAttributes);
  data.U32(0).U32(0);  // no borders
  data.U16(0x20C0);    // no fill: pattern colours 64 (window text) and 65 (window)
  AppendRecord(stream, kXf, data);
}

void AppendXfs(QByteArray& stream) {
  AppendXf(stream, kStyleXfType, 0x00);
  for (int i = 1; i < kStyleXfCount; ++i) AppendXf(stream, kStyleXfType, 0xF4);
  AppendXf(stream, kCellXfType, 0x00);
}

// The shared string table: SST, continued in CONTINUE records when it
// outgrows one record, then EXTSST pointing at every few strings.
//
// A string's length and flag never part; its characters may, and the
// record that carries on with them starts with the flag byte again. A pair
// of UTF-16 surrogates is kept in one record, because readers decode each
// record's part of a string on its own.
class TSharedStringWriter {
 public:
  explicit TSharedStringWriter(QByteArray& stream) : FStream(stream) {}

  void Write(const QStringList& strings, std::uint32_t references) {
    FData.U32(references).U32(static_cast<std::uint32_t>(strings.size()));
    const int perBucket = std::max<int>(8, (strings.size() + 127) / 128);
    for (qsizetype i = 0; i < strings.size(); ++i) {
      const QString& text = strings[i];
      const int headerRoom = text.isEmpty() ? 3 : 5;  // length and flag, and a first character
      if (FData.Size() + headerRoom > kMaxRecordData) Flush();
      if (i % perBucket == 0) Mark();
      FData.U16(static_cast<std::uint16_t>(text.size())).U8(kUtf16Flag);
      WriteCharacters(text);
    }
    Flush();

    TRecordData ext;
    ext.U16(static_cast<std::uint16_t>(perBucket));
    for (const TBucket& bucket : FBuckets) ext.U32(bucket.StreamPosition).U16(bucket.RecordOffset).U16(0);
    AppendRecord(FStream, kExtSst, ext);
  }

 private:
  struct TBucket {
    std::uint32_t StreamPosition;
    std::uint16_t RecordOffset;  // from the start of the record's header
  };

  void WriteCharacters(QStringView text) {
    qsizetype done = 0;
    while (done < text.size()) {
      qsizetype room = (kMaxRecordData - FData.Size()) / 2;
      qsizetype count = std::min(room, text.size() - done);
      if (count < text.size() - done && count > 0 && text[done + count - 1].isHighSurrogate()) --count;
      FData.Utf16(text.mid(done, count));
      done += count;
      if (done < text.size()) {
        Flush();
        FData.U8(kUtf16Flag);
      }
    }
  }

  void Mark() {
    const qsizetype offset = 4 + FData.Size();
    FBuckets.push_back({static_cast<std::uint32_t>(FStream.size() + offset), static_cast<std::uint16_t>(offset)});
  }

  void Flush() {
    AppendRecord(FStream, FFirstRecord ? kSst : kContinue, FData);
    FFirstRecord = false;
    FData.Clear();
  }

  QByteArray& FStream;
  TRecordData FData;
  bool FFirstRecord = true;
  std::vector<TBucket> FBuckets;
};

// Cuts a text to the length a cell holds, never between the two halves of
// a surrogate pair.
QString CellText(const QString& text) {
  if (text.size() <= TBiff8Writer::kMaxTextLength) return text;
  qsizetype length = TBiff8Writer::kMaxTextLength;
  if (text[length - 1].isHighSurrogate()) --length;
  return text.left(length);
}

}  // namespace

void TBiff8Writer::AddSheet(const QString& name) { FSheets.push_back({name, 0, 0, {}}); }

void TBiff8Writer::AddRow(const QStringList& cells) {
  if (FSheets.empty() || FSheets.back().Rows >= kMaxRows)
    throw std::logic_error("A row was added to a workbook sheet that cannot take it");
  TSheet& sheet = FSheets.back();
  const int columns = static_cast<int>(std::min<qsizetype>(cells.size(), kMaxColumns));
  for (int column = 0; column < columns; ++column) {
    sheet.Cells.push_back(
        {static_cast<std::uint16_t>(sheet.Rows), static_cast<std::uint16_t>(column), StringIndex(CellText(cells[column]))});
  }
  sheet.Columns = std::max(sheet.Columns, columns);
  ++sheet.Rows;
}

int TBiff8Writer::RowCount() const { return FSheets.empty() ? 0 : FSheets.back().Rows; }

std::uint32_t TBiff8Writer::StringIndex(const QString& text) {
  const auto found = FStringIndex.constFind(text);
  if (found != FStringIndex.cend()) return *found;
  const auto index = static_cast<std::uint32_t>(FStrings.size());
  FStrings.push_back(text);
  FStringIndex.insert(text, index);
  return index;
}

QByteArray TBiff8Writer::Globals(std::vector<qsizetype>& sheetOffsetFields) const {
  QByteArray stream;
  AppendBof(stream, kGlobalsSubstream);
  AppendRecord(stream, kCodePage, TRecordData().U16(kUtf16CodePage));
  AppendWindow1(stream);
  AppendFonts(stream);
  AppendXfs(stream);
  // The built-in Normal style on style XF 0.
  AppendRecord(stream, kStyle, TRecordData().U16(0x8000).U8(0).U8(0xFF));
  for (const TSheet& sheet : FSheets) {
    // The sheet's offset is known only once the globals are complete.
    sheetOffsetFields.push_back(stream.size() + 4);
    AppendRecord(stream, kBoundSheet, TRecordData().U32(0).U16(0).ShortString(sheet.Name));
  }
  std::uint32_t references = 0;
  for (const TSheet& sheet : FSheets) references += static_cast<std::uint32_t>(sheet.Cells.size());
  TSharedStringWriter(stream).Write(FStrings, references);
  AppendRecord(stream, kEof);
  return stream;
}

QByteArray TBiff8Writer::Sheet(const TSheet& sheet, bool first) const {
  QByteArray stream;
  AppendBof(stream, kWorksheetSubstream);
  // First used row and column, and one past the last.
  AppendRecord(stream, kDimensions,
               TRecordData().U32(0).U32(static_cast<std::uint32_t>(sheet.Rows)).U16(0).U16(
                   static_cast<std::uint16_t>(sheet.Columns)).U16(0));
  for (const TCell& cell : sheet.Cells)
    AppendRecord(stream, kLabelSst, TRecordData().U16(cell.Row).U16(cell.Column).U16(kCellXf).U32(cell.String));
  // Grid lines, headings, zero values and outline symbols shown in the
  // default grid colour; the first sheet is the selected and shown one.
  const std::uint16_t options = first ? 0x06B6 : 0x00B6;
  AppendRecord(stream, kWindow2, TRecordData().U16(options).U16(0).U16(0).U32(0x40).U16(0).U16(0).U32(0));
  AppendRecord(stream, kEof);
  return stream;
}

QByteArray TBiff8Writer::Workbook() const {
  std::vector<qsizetype> sheetOffsetFields;
  QByteArray stream = Globals(sheetOffsetFields);
  for (std::size_t i = 0; i < FSheets.size(); ++i) {
    tarn::WriteU32LE(reinterpret_cast<std::uint8_t*>(stream.data()) + sheetOffsetFields[i],
                     static_cast<std::uint32_t>(stream.size()));
    stream.append(Sheet(FSheets[i], i == 0));
  }
  return stream;
}

}  // namespace belvane
