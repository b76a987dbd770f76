/*
 * Shows a window of dataset records as a grid and lets the dataset's position decide which row is
 * active. Keys, clicks, the wheel and the position bar become dataset moves; the link reports
 * changes to DataChanged, which brings the model, column widths, row heights, nested grid,
 * position bar and footer up to date. FitRows sets the link's buffer to the number of rows that
 * fit. FColumns keeps column order and widths, and FApplyingColumns marks the grid's own changes
 * so they are not taken for the user's. The active row can open a nested grid, tied to its record
 * by a bookmark.
 */
#include "app/widgets/DBGrid.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include "app/widgets/DatasetTableModel.h"
#include "app/widgets/GridDataLink.h"
#include "app/widgets/GridExpander.h"
#include "app/widgets/GridFooter.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"

namespace belvane {

// The cell area. It shows the model's rows as they are and hands every
// key, click and wheel turn to the grid, which moves the dataset: the
// view itself never scrolls vertically, as it only ever holds what fits.
class TGridView : public QTableView {
 public:
  TGridView(TDBGrid& grid, TGridHeader* header) : QTableView(&grid), FGrid(grid) {
    setObjectName("Cells");
    setHorizontalHeader(header);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the grid for the next control instead of stepping through cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Only the default case clears this, so each key named below is accepted even when the dataset
    // cannot move any further.
    bool handled = true;
    RunGuarded([&] {
      switch (event->key()) {
        case Qt::Key_Up: FGrid.MoveBy(-1); break;
        case Qt::Key_Down: FGrid.MoveBy(1); break;
        case Qt::Key_PageUp: FGrid.MoveBy(-FGrid.VisibleRowCount()); break;
        case Qt::Key_PageDown: FGrid.MoveBy(FGrid.VisibleRowCount()); break;
        case Qt::Key_Home: FGrid.First(); break;
        case Qt::Key_End: FGrid.Last(); break;
        case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
        case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
        default: handled = false;
      }
    });
    // Other keys go to QWidget's handler, past QTableView's, which would use them for its own
    // navigation and search. QWidget ignores the event, so it travels on to the parent.
    if (handled)
      event->accept();
    else
      QWidget::keyPressEvent(event);  // the window's own keys
  }

  void mousePressEvent(QMouseEvent* event) override {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    RunGuarded([&] { Click(event->position().toPoint()); });
  }

  // Qt sends this event in place of the second press, so Click has to run here as well.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    RunGuarded([&] {
      // The second press of a double-click on the expand button is a
      // second press of the button, not a request to open the record.
      if (Click(event->position().toPoint()) == TClick::Row) emit FGrid.doubleClicked();
    });
  }

  // Left empty so that dragging does not start the table view's own selecting and scrolling.
  void mouseMoveEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}

  void wheelEvent(QWheelEvent* event) override {
    // Fine-grained wheels send parts of a 120-unit notch, and the remainder is carried over: three
    // turns of 50 give 150, which moves one record and keeps 30. Division rounds towards zero, so
    // -150 likewise gives -1 and keeps -30. A positive turn moves towards the first record, hence
    // the minus sign.
    FWheel += event->angleDelta().y();
    const int notches = FWheel / 120;
    FWheel -= notches * 120;
    if (notches != 0) RunGuarded([&] { FGrid.MoveBy(-notches); });
    event->accept();
  }

  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    // A new height changes how many records fit, so the link's buffer has to follow.
    RunGuarded([&] { FGrid.FitRows(); });
  }

 private:
  enum class TClick { None, Row, Button };

  TClick Click(const QPoint& at) {
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return TClick::None;
    // The button test and wasActive are taken before MoveToRow, because moving the dataset can
    // shift the rows and close the nested grid. Afterwards neither the cell under the mouse nor
    // the active row would tell what was pressed.
    const bool onButton =
        index.column() == FGrid.FColumns.IndexOf(FGrid.FExpander->GetFieldName()) && FGrid.FExpander->IsAttached() &&
        TGridCellDelegate::ExpandButtonRect(visualRect(index), FGrid.LineHeight()).contains(at);
    const bool wasActive = index.row() == FGrid.ActiveRow();
    FGrid.MoveToRow(index.row());
    if (!onButton) return TClick::Row;
    // Pressing the button of another row moves there and opens it.
    FGrid.SetExpanded(wasActive ? !FGrid.GetExpanded() : true);
    return TClick::Button;
  }

  TDBGrid& FGrid;
  int FWheel = 0;
};

TDBGrid::TDBGrid(QWidget* parent) : QWidget(parent), FLink(std::make_unique<TGridDataLink>()) {
  FModel = new TDatasetTableModel(*FLink, FColumns, this);
  FHeader = new TGridHeader(this);
  FHeader->setObjectName("Titles");
  // The header can ask about a section the columns list does not have; it then gets an empty name.
  FHeader->SetFieldOf([this](int logical) {
    return logical >= 0 && logical < static_cast<int>(FColumns.Count())
               ? FColumns.At(static_cast<std::size_t>(logical)).FieldName
               : std::string();
  });
  FView = new TGridView(*this, FHeader);
  FView->setModel(FModel);
  FDelegate = new TGridCellDelegate(*FModel, this);
  FView->setItemDelegate(FDelegate);
  FExpander = std::make_unique<TGridExpander>(*FView->viewport());

  FFooter = new TGridFooter(*FHeader, FColumns, this);
  FFooter->hide();
  FPositionBar = new QScrollBar(Qt::Vertical, this);
  FPositionBar->setObjectName("PositionBar");
  FHorizontalBar = new QScrollBar(Qt::Horizontal, this);
  FHorizontalBar->hide();

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FView, 0, 0);
  // The position bar spans the rows of the cells and the footer, and the horizontal bar lies below
  // both.
  layout->addWidget(FPositionBar, 0, 1, 2, 1);
  layout->addWidget(FFooter, 1, 0);
  layout->addWidget(FHorizontalBar, 2, 0);

  // The view's own horizontal bar is hidden so the footer can sit between
  // the cells and this one, which mirrors it.
  QScrollBar* viewBar = FView->horizontalScrollBar();
  // The bar appears only when the columns do not fit: 500 pixels of columns in a 400 pixel view
  // give a range of 0 to 100, while a range of 0 to 0 hides it.
  connect(viewBar, &QScrollBar::rangeChanged, this, [this, viewBar](int min, int max) {
    FHorizontalBar->setRange(min, max);
    FHorizontalBar->setPageStep(viewBar->pageStep());
    FHorizontalBar->setSingleStep(viewBar->singleStep());
    FHorizontalBar->setVisible(max > min);
  });
  // The two bars set each other's value. This does not loop, because a scroll bar emits
  // valueChanged only when its value really changes.
  connect(viewBar, &QScrollBar::valueChanged, FHorizontalBar, &QScrollBar::setValue);
  connect(viewBar, &QScrollBar::valueChanged, FFooter, [this] { FFooter->Refresh(); });
  connect(FHorizontalBar, &QScrollBar::valueChanged, viewBar, &QScrollBar::setValue);

  // actionTriggered comes from user actions and not from setValue, so UpdatePositionBar can set
  // the bar without moving the dataset.
  connect(FPositionBar, &QScrollBar::actionTriggered, this, Guarded(this, &TDBGrid::PositionBarAction));
  connect(FHeader, &QHeaderView::sectionMoved, this, Guarded(this, &TDBGrid::HeaderSectionMoved));
  connect(FHeader, &QHeaderView::sectionResized, this, Guarded(this, &TDBGrid::HeaderSectionResized));
  connect(FHeader, &QHeaderView::sectionClicked, this, Guarded(this, &TDBGrid::HeaderSectionClicked));

  // Focus given to the grid goes to its cells, where the keys are read.
  setFocusProxy(FView);
  // The callbacks are set only after the widgets exist, since DataChanged uses the model, header,
  // view, expander, bar and footer.
  FLink->SetOnChange([this] { DataChanged(); });
  FColumns.SetOnChange([this](TColumnsChange change) { ColumnsChanged(change); });
  FDelegate->SetLineHeight(LineHeight());
  FView->verticalHeader()->setDefaultSectionSize(LineHeight());
  UpdatePositionBar();
}

TDBGrid::~TDBGrid() {
  // The callbacks go first, so that nothing during the teardown can call DataChanged on widgets
  // already deleted.
  FLink->SetOnChange({});
  FColumns.SetOnChange({});
  // The child widgets read the link and the columns, which are gone by the
  // time QWidget's destructor would delete them (hiding them still asks the
  // model for its rows).
  delete FView;
  delete FFooter;
  delete FDelegate;
  // The model goes after the view and the delegate that use it, and before the link it reads from
  // is detached.
  delete FModel;
  FLink->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(dataset::TDataSource* source) {
  FLink->SetDataSource(source);
  DataChanged();
}

dataset::TDataSource* TDBGrid::GetDataSource() const { return FLink->GetDataSource(); }

void TDBGrid::SetAlternateRows(bool on) {
  FDelegate->SetAlternateRows(on);
  // Only the painting changes, so a repaint is enough and the rows need no reload.
  FView->viewport()->update();
}

bool TDBGrid::GetAlternateRows() const { return FDelegate->GetAlternateRows(); }

void TDBGrid::SetOnCalcCellColors(TCalcCellColorsEvent handler) {
  FDelegate->SetOnCalcCellColors(std::move(handler));
  FView->viewport()->update();
}

void TDBGrid::SetTitleImages(std::vector<QPixmap> images) {
  FHeader->SetTitleImages(std::move(images));
  FHeader->viewport()->update();
}

void TDBGrid::SetOnCalcTitleImage(TCalcTitleImageEvent handler) {
  FHeader->SetOnCalcTitleImage(std::move(handler));
  FHeader->viewport()->update();
}

void TDBGrid::SetShowFooter(bool on) { FFooter->setVisible(on); }

// isHidden gives the footer's own setting; isVisible would also be false while the grid's window
// is not shown.
bool TDBGrid::GetShowFooter() const { return !FFooter->isHidden(); }

void TDBGrid::SetColumnFooter(const std::string& fieldName, const QString& text) {
  const int index = FColumns.IndexOf(fieldName);
  if (index < 0) dataset::DatabaseErrorFmt(dataset::dsmsg::FieldNotFound, {fieldName});
  FColumns.SetFooterValue(static_cast<std::size_t>(index), text);
}

void TDBGrid::SetOnUpdateFooter(std::function<void(TDBGrid&)> handler) {
  // An empty handler is passed on as empty. Wrapped in the lambda it would look set, and calling
  // it would throw std::bad_function_call.
  if (handler)
    FFooter->SetOnUpdateFooter([this, handler = std::move(handler)] { handler(*this); });
  else
    FFooter->SetOnUpdateFooter({});
}

void TDBGrid::SetLayoutFile(const std::string& fileName, const std::string& section) {
  FLayoutFile = fileName;
  FLayoutSection = section;
}

void TDBGrid::LoadLayout() {
  if (FKeepLayout && !FLayoutFile.empty()) FColumns.LoadLayout(FLayoutFile, FLayoutSection);
}

void TDBGrid::SaveLayout() {
  if (FKeepLayout && !FLayoutFile.empty()) FColumns.SaveLayout(FLayoutFile, FLayoutSection);
}

// The field must already be among the columns. The nested grid is returned so that the caller can
// set it up.
TDBGrid& TDBGrid::SetExpandButton(const std::string& fieldName, dataset::TDataSource* detail) {
  if (FColumns.IndexOf(fieldName) < 0) dataset::DatabaseErrorFmt(dataset::dsmsg::FieldNotFound, {fieldName});
  TDBGrid& nested = FExpander->Attach(fieldName, detail);
  DataChanged();
  return nested;
}

void TDBGrid::SetExpanded(bool expanded) {
  dataset::TDataSet* dataSet = FLink->GetDataSet();
  // Opening needs an attached detail, a dataset and an active row; closing needs none of these, so
  // it works even after the dataset has gone.
  if (expanded && (!FExpander->IsAttached() || ActiveRow() < 0 || dataSet == nullptr)) return;
  if (expanded == FExpander->GetExpanded()) return;
  FExpander->SetExpanded(expanded);
  // The bookmark must be stored before FitRows and DataChanged run, as DataChanged closes a nested
  // grid whose bookmark differs from the current record's.
  FExpandedRecord = expanded ? dataSet->GetBookmark() : std::vector<std::uint8_t>();
  FitRows();
  // FitRows returns early when the row count stays the same, so the new row heights need this call
  // of their own.
  DataChanged();
}

bool TDBGrid::GetExpanded() const { return FExpander->GetExpanded(); }

TDBGrid* TDBGrid::GetNestedGrid() const { return FExpander->GetNested(); }

// This is the number of rows that fit, which can be more than the dataset has records.
int TDBGrid::VisibleRowCount() const { return FLink->GetBufferCount(); }

int TDBGrid::ActiveRow() const {
  if (!FLink->GetActive() || FLink->GetRecordCount() == 0) return -1;
  return FLink->GetActiveRecord();
}

QHeaderView& TDBGrid::Header() const { return *FHeader; }

int TDBGrid::LineHeight() const { return FView->fontMetrics().height() + 4; }

QRect TDBGrid::RowRect(int row) const {
  if (row < 0 || row >= FModel->rowCount()) return {};
  const QRect rect(0, FView->rowViewportPosition(row), FView->viewport()->width(), FView->rowHeight(row));
  // The view gives viewport coordinates; callers get them relative to the grid.
  return rect.translated(FView->viewport()->mapTo(this, QPoint(0, 0)));
}

QRect TDBGrid::CellRect(int row, const std::string& fieldName) const {
  const int column = FColumns.IndexOf(fieldName);
  if (row < 0 || row >= FModel->rowCount() || column < 0) return {};
  const QRect rect = FView->visualRect(FModel->index(row, column));
  return rect.translated(FView->viewport()->mapTo(this, QPoint(0, 0)));
}

void TDBGrid::FitRows() {
  // With a viewport of 200 and lines of 20, 10 rows fit; a nested grid taking 80 leaves 120, so 6.
  // At least one row is kept however low the window is.
  const int available = FView->viewport()->height() - FExpander->ExtraHeight();
  const int rows = std::max(1, available / LineHeight());
  if (rows == FLink->GetBufferCount()) return;
  FLink->SetBufferCount(rows);
  // A wider window reads more records without any data event: show them.
  DataChanged();
}

void TDBGrid::DataChanged() {
  dataset::TDataSet* dataSet = FLink->GetDataSet();
  // The nested grid belongs to one record, so it closes as soon as another record, or none, is
  // active.
  if (FExpander->GetExpanded() &&
      (ActiveRow() < 0 || dataSet == nullptr || dataSet->GetBookmark() != FExpandedRecord)) {
    // Closed before FitRows, which may call DataChanged again; that inner call then skips this
    // branch instead of repeating it.
    FExpander->SetExpanded(false);
    FExpandedRecord.clear();
    FitRows();
  }
  FModel->Reload();
  ApplyColumns();
  const int active = ActiveRow();
  for (int row = 0; row < FModel->rowCount(); ++row)
    FView->setRowHeight(row, LineHeight() + (row == active ? FExpander->ExtraHeight() : 0));
  // Placing comes after the row heights are set, because it reads the active row's position and
  // height from the view.
  PlaceNested();
  UpdatePositionBar();
  FFooter->Refresh();
}

void TDBGrid::ColumnsChanged(TColumnsChange change) {
  // While the grid itself applies or stores widths, a full DataChanged would reset the header in
  // the middle of that work, so only the footer is refreshed.
  if (change == TColumnsChange::Footer || FApplyingColumns) {
    FFooter->Refresh();
    return;
  }
  DataChanged();
}

// The header forgets its sections whenever the model is reset: the
// columns list puts widths and hidden columns back.
void TDBGrid::ApplyColumns() {
  // Hiding and resizing sections emits sectionResized; the flag keeps HeaderSectionResized from
  // storing these as widths chosen by the user.
  FApplyingColumns = true;
  // The header and the columns list can differ in length, so only the sections both have are
  // touched.
  const int count = std::min(FHeader->count(), static_cast<int>(FColumns.Count()));
  for (int i = 0; i < count; ++i) {
    const TGridColumn& column = FColumns.At(static_cast<std::size_t>(i));
    FHeader->setSectionHidden(i, !column.Visible);
    if (column.Visible) FHeader->resizeSection(i, column.Width);
  }
  FApplyingColumns = false;
  // An index of -1 tells the delegate that no column carries the expand button.
  FDelegate->SetExpandColumn(FExpander->IsAttached() ? FColumns.IndexOf(FExpander->GetFieldName()) : -1,
                             FExpander->GetExpanded());
  FFooter->SetOffset(FView->viewport()->geometry().x());
  FFooter->setMinimumHeight(FFooter->sizeHint().height());
}

void TDBGrid::PlaceNested() {
  const int active = ActiveRow();
  if (active < 0 || !FExpander->GetExpanded()) {
    FExpander->Place({}, LineHeight());
    return;
  }
  // These are viewport coordinates, unlike RowRect's, because the expander was created on the
  // view's viewport.
  const QRect row(0, FView->rowViewportPosition(active), FView->viewport()->width(), FView->rowHeight(active));
  FExpander->Place(row, LineHeight());
}

void TDBGrid::UpdatePositionBar() {
  QSignalBlocker block(FPositionBar);
  dataset::TDataSet* dataSet = FLink->GetDataSet();
  if (!FLink->GetActive() || dataSet == nullptr || dataSet->IsEmpty()) {
    FPositionBar->setRange(0, 0);
    FPositionBar->setEnabled(false);
    return;
  }
  FPositionBar->setEnabled(true);
  if (dataSet->IsSequenced()) {
    // Record numbers start at 1 and the bar at 0: with 50 records the range is 0 to 49, and record
    // 8 stands at 7.
    FPositionBar->setRange(0, std::max(0, dataSet->GetRecordCount() - 1));
    FPositionBar->setPageStep(std::max(1, VisibleRowCount()));
    FPositionBar->setValue(dataSet->GetRecNo() - 1);
  } else {
    // Without record numbers the bar knows three places: 0 at the beginning, 2 at the end and 1
    // for anywhere between.
    FPositionBar->setRange(0, 2);
    FPositionBar->setPageStep(1);
    FPositionBar->setValue(dataSet->GetBof() ? 0 : dataSet->GetEof() ? 2 : 1);
  }
}

void TDBGrid::PositionBarAction(int action) {
  dataset::TDataSet* dataSet = FLink->GetDataSet();
  if (FLink->GetActive() && dataSet != nullptr) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: MoveBy(1); break;
      case QAbstractSlider::SliderSingleStepSub: MoveBy(-1); break;
      case QAbstractSlider::SliderPageStepAdd: MoveBy(VisibleRowCount()); break;
      case QAbstractSlider::SliderPageStepSub: MoveBy(-VisibleRowCount()); break;
      case QAbstractSlider::SliderToMinimum: First(); break;
      case QAbstractSlider::SliderToMaximum: Last(); break;
      case QAbstractSlider::SliderMove: {
        // sliderPosition is where the user has dragged the bar; value() still holds the old place
        // at this point. Without record numbers only the two ends move the dataset, and a drag to
        // the middle does nothing.
        const int position = FPositionBar->sliderPosition();
        if (dataSet->IsSequenced())
          dataSet->SetRecNo(position + 1);
        else if (position == FPositionBar->minimum())
          First();
        else if (position == FPositionBar->maximum())
          Last();
        break;
      }
      default: break;
    }
  }
  // Qt moves the bar to where the user put it once this returns; it must
  // show where the dataset is instead.
  UpdatePositionBar();
}

void TDBGrid::MoveToRow(int row) {
  const int active = ActiveRow();
  // Rows are reached by distance from the active one: from row 2 a click on row 5 moves by 3.
  // Without an active row there is nothing to count from.
  if (active >= 0 && row != active) MoveBy(row - active);
}

void TDBGrid::MoveBy(int distance) {
  dataset::TDataSet* dataSet = FLink->GetDataSet();
  if (FLink->GetActive() && dataSet != nullptr && distance != 0) dataSet->MoveBy(distance);
}

void TDBGrid::First() {
  if (FLink->GetActive()) FLink->GetDataSet()->First();
}

void TDBGrid::Last() {
  if (FLink->GetActive()) FLink->GetDataSet()->Last();
}

void TDBGrid::HeaderSectionMoved(int logicalIndex, int oldVisual, int newVisual) {
  if (FApplyingColumns) return;
  // The columns list keeps the order; the header goes back to showing its
  // sections in model order, which the list's move then changes.
  {
    // Moving the section back emits sectionMoved too, which would call this method again if the
    // header's signals were not blocked.
    QSignalBlocker block(FHeader);
    FHeader->moveSection(newVisual, oldVisual);
  }
  // The header was in model order before the drag, so the logical index is also the column's old
  // place in the list: dragging the first column to third place calls Move(0, 2).
  FColumns.Move(static_cast<std::size_t>(logicalIndex), static_cast<std::size_t>(newVisual));
}

void TDBGrid::HeaderSectionResized(int logicalIndex, int, int newSize) {
  // Hiding a section reports a new size of 0, which must not replace the width kept for when it is
  // shown again.
  if (FApplyingColumns || logicalIndex >= static_cast<int>(FColumns.Count()) || newSize == 0) return;
  // The flag makes ColumnsChanged refresh just the footer, so the header is not rebuilt under the
  // user's drag.
  FApplyingColumns = true;
  FColumns.SetWidth(static_cast<std::size_t>(logicalIndex), newSize);
  FApplyingColumns = false;
  PlaceNested();
}

void TDBGrid::HeaderSectionClicked(int logicalIndex) {
  // Clicks on titles are reported only while title buttons are switched on and the section has a
  // column.
  if (!FTitleButtons || logicalIndex < 0 || logicalIndex >= static_cast<int>(FColumns.Count())) return;
  emit titleButtonClick(ToQString(FColumns.At(static_cast<std::size_t>(logicalIndex)).FieldName));
}

}  // namespace belvane
