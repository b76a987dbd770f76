/*
 * Decodes a picture from a field of the dataset's current row and works out where it fits in a
 * box. Nothing is cached: each Image call reads and decodes again, so the result follows the row,
 * and the dataset must outlive the item.
 */
#include "app/reportkit/ImageItem.h"

#include <QByteArray>
#include <utility>

#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {

TImageItem::TImageItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName)
    : TReportItem(box), FDataSet(dataSet), FFieldName(std::move(fieldName)) {}

QImage TImageItem::Image() const {
  const dataset::TField* field = FDataSet.FieldByName(FFieldName);
  if (field->GetIsNull()) return {};
  // Kept in a named local because fromRawData borrows the bytes without copying them; they must
  // live until the decoding is done.
  const std::string bytes = field->GetAsString();
  QImage image;
  // Bytes no reader takes leave the image null: the item prints nothing.
  image.loadFromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return image;
}

TRectU TImageItem::FitInto(const TRectU& box, const QSize& imageSize) {
  if (imageSize.isEmpty() || box.Width <= 0 || box.Height <= 0) return {};
  // Compare box.Width / image width with box.Height / image height without
  // division: the narrower ratio decides the scale.
  const std::int64_t byWidth = static_cast<std::int64_t>(box.Width) * imageSize.height();
  const std::int64_t byHeight = static_cast<std::int64_t>(box.Height) * imageSize.width();
  TUnit width = box.Width;
  TUnit height = box.Height;
  // Half the divisor is added to round to nearest. A 40 x 30 image in a 300 x 100 box compares
  // 9000 with 4000, so the height limits: width (4000 + 15) / 30 = 133, left offset 83.
  if (byWidth <= byHeight)
    height = static_cast<TUnit>((static_cast<std::int64_t>(box.Width) * imageSize.height() + imageSize.width() / 2) /
                                imageSize.width());
  else
    width = static_cast<TUnit>((static_cast<std::int64_t>(box.Height) * imageSize.width() + imageSize.height() / 2) /
                               imageSize.height());
  return {box.Left + (box.Width - width) / 2, box.Top + (box.Height - height) / 2, width, height};
}

}  // namespace belvane
