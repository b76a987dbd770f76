// The grid's title row. With title buttons on, a click on a title says
// which field it shows (the windows sort by it). A window's hook picks a
// title image per column (an index into the grid's images, -1 none); the
// image sits right-aligned in the title, 2 pixels from its edge.
#pragma once

#include <QHeaderView>
#include <QPixmap>
#include <functional>
#include <string>
#include <vector>

namespace belvane {

using TCalcTitleImageEvent = std::function<int(const std::string& fieldName)>;

class TGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  static constexpr int kImageMargin = 2;

  explicit TGridHeader(QWidget* parent = nullptr);

  void SetTitleImages(std::vector<QPixmap> images) { FImages = std::move(images); }
  void SetOnCalcTitleImage(TCalcTitleImageEvent handler) {
    FOnCalcTitleImage = std::move(handler);
    FErrorReported = false;
  }
  // Answers a logical section's field name (the grid's columns).
  void SetFieldOf(std::function<std::string(int)> fieldOf) { FFieldOf = std::move(fieldOf); }
  // The image shown in a logical section, or -1.
  int TitleImageOf(int logicalIndex) const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  std::vector<QPixmap> FImages;
  TCalcTitleImageEvent FOnCalcTitleImage;
  std::function<std::string(int)> FFieldOf;
  mutable bool FErrorReported = false;
};

}  // namespace belvane
