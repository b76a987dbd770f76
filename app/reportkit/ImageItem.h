// A picture from a BLOB field (the seller's logo), kept in proportion and
// centred in its box. An empty field or bytes no image reader takes print
// nothing.
#pragma once

#include <QImage>
#include <string>

#include "app/reportkit/ReportItem.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

class TImageItem : public TReportItem {
 public:
  TImageItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName);

  void Accept(TReportItemVisitor& visitor) override { visitor.Visit(*this); }

  // The picture of the current row; a null image when there is none.
  QImage Image() const;

  // Where the picture goes in a box: as large as fits without changing its
  // proportion, centred; an empty box for a null image.
  static TRectU FitInto(const TRectU& box, const QSize& imageSize);

 private:
  const dataset::TDataSet& FDataSet;
  std::string FFieldName;
};

}  // namespace belvane
