// The grid's footer row: each column's footer text under its column,
// right-aligned, following the columns as they scroll, move and resize.
// Before each paint the window may put fresh values in (its footer hook).
#pragma once

#include <QWidget>
#include <functional>

class QHeaderView;

namespace belvane {

class TGridColumns;

class TGridFooter : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTextMargin = 2;

  TGridFooter(QHeaderView& header, TGridColumns& columns, QWidget* parent = nullptr);

  void SetOnUpdateFooter(std::function<void()> handler) {
    FOnUpdateFooter = std::move(handler);
    FErrorReported = false;
  }
  // The footer cell of a logical column, in this widget's coordinates.
  QRect CellRect(int logicalIndex) const;
  // Paints again soon, unless this is the footer's own hook writing its
  // values while it paints.
  void Refresh() {
    if (!FPainting) update();
  }
  // Where the header's viewport starts, in this widget's coordinates.
  void SetOffset(int x) { FOffset = x; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHeaderView& FHeader;
  TGridColumns& FColumns;
  std::function<void()> FOnUpdateFooter;
  int FOffset = 0;
  bool FErrorReported = false;
  bool FPainting = false;
};

}  // namespace belvane
