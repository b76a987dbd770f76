// One Windows metafile, built in memory record by record: the placeable
// header that tells readers the picture's size in inches, the metafile
// header, and drawing records in logical coordinates of `Inch` per inch
// with the origin at the top-left corner and y growing downwards.
//
// Every pen, brush and font is created, selected, used and deleted again
// for one shape, so a reader never has to keep more than two objects, and
// a picture always ends with none left over.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <cstdint>
#include <vector>

namespace belvane {

// A font as the metafile names it.
struct TWmfFont {
  std::int16_t EmHeight = 0;    // the character height in logical units
  std::int16_t Escapement = 0;  // tenths of a degree, counter-clockwise
  bool Bold = false;
  QByteArray Face;  // e.g. "Tahoma"; cut to the 31 bytes the record holds
};

class TWmfWriter {
 public:
  // Width and Height: the picture in logical units, Inch of them to the
  // inch; both must be positive.
  TWmfWriter(std::int16_t width, std::int16_t height, std::uint16_t inch);

  // A solid rectangle of Colour without an outline.
  void FillRect(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom, QRgb colour);
  // A solid black line of Width logical units (0 draws the thinnest line
  // the device has).
  void Line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t width);
  // Windows-1252 bytes in black, the start of their baseline at (X, Y).
  // Texts longer than a record can count are cut at 32,767 bytes.
  void Text(std::int16_t x, std::int16_t y, const QByteArray& bytes, const TWmfFont& font);
  // The picture stretched into the box, as a 24-bit bitmap; transparent
  // parts show white, as on paper. A null picture draws nothing.
  void Image(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height, const QImage& image);

  // The whole file: both headers, the records written so far and the end
  // record.
  QByteArray Bytes() const;

 private:
  class TRecord;

  void Add(const TRecord& record);
  std::uint16_t CreateObject(const TRecord& record);
  void SelectObject(std::uint16_t index);
  void DeleteObject(std::uint16_t index);

  std::int16_t FWidth;
  std::int16_t FHeight;
  std::uint16_t FInch;
  QByteArray FRecords;
  std::uint32_t FMaxRecordWords = 0;
  // Which slots of the reader's object table hold an object: a new object
  // takes the lowest free slot, as readers assign them.
  std::vector<bool> FObjectSlots;
};

}  // namespace belvane
