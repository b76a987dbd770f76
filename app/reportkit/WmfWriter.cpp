#include "app/reportkit/WmfWriter.h"

#include <QPainter>
#include <algorithm>

#include "app/reportkit/ByteAppend.h"

namespace belvane {
namespace {

// Record functions.
constexpr std::uint16_t kEof = 0x0000;
constexpr std::uint16_t kSetBkMode = 0x0102;
constexpr std::uint16_t kSetMapMode = 0x0103;
constexpr std::uint16_t kSetTextAlign = 0x012E;
constexpr std::uint16_t kSelectObject = 0x012D;
constexpr std::uint16_t kDeleteObject = 0x01F0;
constexpr std::uint16_t kSetWindowOrg = 0x020B;
constexpr std::uint16_t kSetWindowExt = 0x020C;
constexpr std::uint16_t kSetTextColor = 0x0209;
constexpr std::uint16_t kLineTo = 0x0213;
constexpr std::uint16_t kMoveTo = 0x0214;
constexpr std::uint16_t kCreatePenIndirect = 0x02FA;
constexpr std::uint16_t kCreateFontIndirect = 0x02FB;
constexpr std::uint16_t kCreateBrushIndirect = 0x02FC;
constexpr std::uint16_t kRectangle = 0x041B;
constexpr std::uint16_t kExtTextOut = 0x0A32;
constexpr std::uint16_t kStretchDib = 0x0F43;

constexpr std::uint16_t kMapModeAnisotropic = 8;
constexpr std::uint16_t kBkModeTransparent = 1;
constexpr std::uint16_t kTextAlignBaseline = 24;  // left edge, baseline, current position not moved
constexpr std::uint16_t kPenSolid = 0;
constexpr std::uint16_t kPenNull = 5;
constexpr std::uint16_t kBrushSolid = 0;
constexpr std::uint16_t kWeightNormal = 400;
constexpr std::uint16_t kWeightBold = 700;
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::uint32_t kSourceCopy = 0x00CC0020;
constexpr std::uint16_t kDibRgbColours = 0;

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderBytes = 22;
constexpr std::uint16_t kMetaHeaderWords = 9;
constexpr std::uint16_t kMemoryMetafile = 1;
constexpr std::uint16_t kVersion3 = 0x0300;
constexpr int kFaceBytes = 32;
constexpr qsizetype kMaxTextBytes = 32767;
constexpr int kMaxBitmapSide = 32767;
constexpr std::uint32_t kEofWords = 3;

// A colour as the metafile stores it: red, green, blue, then a zero byte.
std::uint32_t ColourRef(QRgb colour) {
  return static_cast<std::uint32_t>(qRed(colour)) | (static_cast<std::uint32_t>(qGreen(colour)) << 8) |
         (static_cast<std::uint32_t>(qBlue(colour)) << 16);
}

// A device-independent bitmap of 24 bits a pixel: its header, then the rows
// from the bottom up, each blue-green-red and padded to four bytes.
QByteArray Dib24(const QImage& image) {
  QImage opaque(image.size(), QImage::Format_RGB888);
  opaque.fill(Qt::white);
  {
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
  }
  const QImage bgr = opaque.convertToFormat(QImage::Format_BGR888);
  const std::int32_t width = bgr.width();
  const std::int32_t height = bgr.height();
  const std::int32_t rowBytes = (width * 3 + 3) / 4 * 4;

  QByteArray dib;
  dib.reserve(40 + rowBytes * height);
  AppendU32(dib, 40);  // header size
  AppendI32(dib, width);
  AppendI32(dib, height);  // positive: rows stored bottom-up
  AppendU16(dib, 1);       // planes
  AppendU16(dib, 24);      // bits per pixel
  AppendU32(dib, 0);       // no compression
  AppendU32(dib, static_cast<std::uint32_t>(rowBytes * height));
  AppendI32(dib, 0);  // pixels per metre, x and y: not stated
  AppendI32(dib, 0);
  AppendU32(dib, 0);  // colours used: none, there is no palette
  AppendU32(dib, 0);  // important colours
  const QByteArray padding(rowBytes - width * 3, '\0');
  for (int y = height - 1; y >= 0; --y) {
    dib.append(reinterpret_cast<const char*>(bgr.constScanLine(y)), width * 3);
    dib.append(padding);
  }
  return dib;
}

}  // namespace

// One record: its function and parameters; the size in words goes in front
// when it is added.
class TWmfWriter::TRecord {
 public:
  explicit TRecord(std::uint16_t function) : FFunction(function) {}

  TRecord& U16(std::uint16_t value) {
    AppendU16(FParameters, value);
    return *this;
  }
  TRecord& I16(std::int16_t value) {
    AppendI16(FParameters, value);
    return *this;
  }
  TRecord& U32(std::uint32_t value) {
    AppendU32(FParameters, value);
    return *this;
  }
  TRecord& Bytes(const QByteArray& bytes) {
    FParameters.append(bytes);
    if (bytes.size() % 2 != 0) FParameters.append('\0');
    return *this;
  }

  std::uint32_t Words() const { return 3 + static_cast<std::uint32_t>(FParameters.size() / 2); }
  void AppendTo(QByteArray& out) const {
    AppendU32(out, Words());
    AppendU16(out, FFunction);
    out.append(FParameters);
  }

 private:
  std::uint16_t FFunction;
  QByteArray FParameters;
};

TWmfWriter::TWmfWriter(std::int16_t width, std::int16_t height, std::uint16_t inch)
    : FWidth(width), FHeight(height), FInch(inch) {
  Add(TRecord(kSetMapMode).U16(kMapModeAnisotropic));
  // Points travel as y, then x.
  Add(TRecord(kSetWindowOrg).I16(0).I16(0));
  Add(TRecord(kSetWindowExt).I16(height).I16(width));
  Add(TRecord(kSetBkMode).U16(kBkModeTransparent));
  Add(TRecord(kSetTextAlign).U16(kTextAlignBaseline));
  Add(TRecord(kSetTextColor).U32(ColourRef(qRgb(0, 0, 0))));
}

void TWmfWriter::FillRect(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                          QRgb colour) {
  // A rectangle is outlined with the pen: a null pen leaves the fill alone.
  const std::uint16_t pen = CreateObject(TRecord(kCreatePenIndirect).U16(kPenNull).I16(0).I16(0).U32(0));
  SelectObject(pen);
  const std::uint16_t brush =
      CreateObject(TRecord(kCreateBrushIndirect).U16(kBrushSolid).U32(ColourRef(colour)).U16(0));
  SelectObject(brush);
  Add(TRecord(kRectangle).I16(bottom).I16(right).I16(top).I16(left));
  DeleteObject(brush);
  DeleteObject(pen);
}

void TWmfWriter::Line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t width) {
  const std::uint16_t pen =
      CreateObject(TRecord(kCreatePenIndirect).U16(kPenSolid).I16(width).I16(0).U32(ColourRef(qRgb(0, 0, 0))));
  SelectObject(pen);
  Add(TRecord(kMoveTo).I16(y1).I16(x1));
  Add(TRecord(kLineTo).I16(y2).I16(x2));
  DeleteObject(pen);
}

void TWmfWriter::Text(std::int16_t x, std::int16_t y, const QByteArray& bytes, const TWmfFont& font) {
  QByteArray face = font.Face.left(kFaceBytes - 1);
  face.append(QByteArray(kFaceBytes - face.size(), '\0'));
  TRecord create(kCreateFontIndirect);
  // A negative height asks for that character height rather than that
  // cell height, which is how report sizes are meant.
  create.I16(static_cast<std::int16_t>(-font.EmHeight)).I16(0).I16(font.Escapement).I16(font.Escapement);
  create.U16(font.Bold ? kWeightBold : kWeightNormal);
  // Italic, underline, strike-out, character set, output and clip
  // precision, quality, pitch and family: one byte each.
  QByteArray flags(8, '\0');
  flags[3] = static_cast<char>(kAnsiCharset);
  create.Bytes(flags).Bytes(face);
  const std::uint16_t handle = CreateObject(create);
  SelectObject(handle);

  const QByteArray text = bytes.left(kMaxTextBytes);
  Add(TRecord(kExtTextOut).I16(y).I16(x).I16(static_cast<std::int16_t>(text.size())).U16(0).Bytes(text));
  DeleteObject(handle);
}

void TWmfWriter::Image(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height,
                       const QImage& image) {
  if (image.isNull()) return;
  // The source size is a 16-bit field; a larger picture is drawn from a
  // smaller copy, which the box would shrink anyway.
  const QImage source = image.width() > kMaxBitmapSide || image.height() > kMaxBitmapSide
                            ? image.scaled(kMaxBitmapSide, kMaxBitmapSide, Qt::KeepAspectRatio)
                            : image;
  TRecord record(kStretchDib);
  record.U32(kSourceCopy).U16(kDibRgbColours);
  record.I16(static_cast<std::int16_t>(source.height())).I16(static_cast<std::int16_t>(source.width()));
  record.I16(0).I16(0);  // source y, x
  record.I16(height).I16(width).I16(top).I16(left);
  record.Bytes(Dib24(source));
  Add(record);
}

QByteArray TWmfWriter::Bytes() const {
  QByteArray placeable;
  AppendU32(placeable, kPlaceableKey);
  AppendU16(placeable, 0);  // handle, always 0 in a file
  AppendI16(placeable, 0);  // bounding box: left, top, right, bottom
  AppendI16(placeable, 0);
  AppendI16(placeable, FWidth);
  AppendI16(placeable, FHeight);
  AppendU16(placeable, FInch);
  AppendU32(placeable, 0);  // reserved
  // The checksum is the exclusive or of the ten words before it.
  std::uint16_t checksum = 0;
  for (int i = 0; i < 20; i += 2)
    checksum ^= tarn::ReadU16LE(reinterpret_cast<const std::uint8_t*>(placeable.constData()) + i);
  AppendU16(placeable, checksum);

  const std::uint32_t totalWords =
      kMetaHeaderWords + static_cast<std::uint32_t>(FRecords.size() / 2) + kEofWords;
  QByteArray out = placeable;
  out.reserve(kPlaceableHeaderBytes + static_cast<qsizetype>(totalWords) * 2);
  AppendU16(out, kMemoryMetafile);
  AppendU16(out, kMetaHeaderWords);
  AppendU16(out, kVersion3);
  AppendU32(out, totalWords);
  AppendU16(out, static_cast<std::uint16_t>(FObjectSlots.size()));
  AppendU32(out, std::max(FMaxRecordWords, kEofWords));
  AppendU16(out, 0);  // no parameters follow the header
  out.append(FRecords);
  TRecord(kEof).AppendTo(out);
  return out;
}

void TWmfWriter::Add(const TRecord& record) {
  FMaxRecordWords = std::max(FMaxRecordWords, record.Words());
  record.AppendTo(FRecords);
}

std::uint16_t TWmfWriter::CreateObject(const TRecord& record) {
  Add(record);
  const auto free = std::find(FObjectSlots.begin(), FObjectSlots.end(), false);
  const auto index = static_cast<std::uint16_t>(free - FObjectSlots.begin());
  if (free == FObjectSlots.end())
    FObjectSlots.push_back(true);
  else
    *free = true;
  return index;
}

void TWmfWriter::SelectObject(std::uint16_t index) { Add(TRecord(kSelectObject).U16(index)); }

void TWmfWriter::DeleteObject(std::uint16_t index) {
  Add(TRecord(kDeleteObject).U16(index));
  FObjectSlots[index] = false;
}

}  // namespace belvane
