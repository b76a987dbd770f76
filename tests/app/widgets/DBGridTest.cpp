// The read-only data grid over the in-memory dataset: what it reads, what
// it paints, how it moves the dataset, and what it tells the window.
#include "app/widgets/DBGrid.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MemoryDataSet.h"
#include "app/support/HookedErrors.h"
#include "app/widgets/GridFooter.h"
#include "dataset/DataSource.h"
#include "dataset/ExceptionHook.h"
#include "dataset/Field.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TDataSource;
using dataset::TFieldType;
using dataset::TVariant;
using dataset::testing::TMemoryDataSet;

// Large enough to tell reading a window from reading the whole dataset: the tests allow a handful
// of fetches beyond the rows on screen, where a full read would cost 100,000.
constexpr int kManyRows = 100'000;

// Rows "row1" ... with id and amount (id × 1.5).
std::unique_ptr<TMemoryDataSet> MakeRows(int count) {
  // The dataset is returned closed. A test can therefore reset its fetch counter or change its
  // settings before Open, and the reads made by opening still count.
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "rows");
  dataSet->AddColumn("id", TFieldType::Integer);
  dataSet->AddColumn("name", TFieldType::String, 20);
  dataSet->AddColumn("amount", TFieldType::Float);
  // Ids start at 1 while grid rows start at 0, so with the window at the top, grid row r shows
  // record r + 1: grid row 2 holds id 3, "row3" and 4.5. A count of 0 adds nothing.
  for (int i = 1; i <= count; ++i)
    dataSet->AddRow({TVariant(i), TVariant("row" + std::to_string(i)), TVariant(i * 1.5)});
  return dataSet;
}

// Reads the dataset's active record and not the grid, so it tells where the dataset really stands
// after a key, a click or a drag.
std::string Name(TMemoryDataSet& dataSet) { return dataSet.FieldByName("name")->GetAsString(); }

// The cells are an inner view found by its object name. Keys go to this view and mouse events to
// its viewport, so points given in grid coordinates must be mapped to the viewport first.
QAbstractItemView& Cells(TDBGrid& grid) { return *grid.findChild<QAbstractItemView*>("Cells"); }

// A point inside a cell, clear of its grid lines and of its short text,
// which stands at the left (names) or at the right (numbers).
QPoint BlankPointOf(const QRect& cell) { return cell.center(); }

// Where a cell of Image has ink: the box of the pixels, inside its grid
// lines, that differ from Background.
QRect InkOf(const QImage& image, const QRect& cell, const QColor& background) {
  // A null rectangle united with a one-pixel rectangle becomes that pixel, so the box grows from
  // nothing and stays empty when the cell has no ink.
  QRect ink;
  // QRect::bottom() and right() name the last pixel inside the rectangle, so the strict
  // comparisons leave out the last row and column of pixels, where the grid lines would otherwise
  // count as ink.
  for (int y = cell.top(); y < cell.bottom(); ++y)
    for (int x = cell.left(); x < cell.right(); ++x)
      if (image.pixelColor(x, y) != background) ink |= QRect(x, y, 1, 1);
  return ink;
}

// Each test calls Build with the number of records it needs, then opens the dataset itself. Tests
// that check painted colours or text positions do so on an image of the grid.
class DBGridTest : public ::testing::Test {
 protected:
  // Binds the grid to a still closed dataset, so the later Open has to reach the grid through the
  // data source. The columns take positions 0 to 2 as id, name and amount, and the tests address
  // them by these numbers. Without show(), the checks on visibility and on sizes after a resize
  // would not hold.
  void Build(int rows) {
    Rows = MakeRows(rows);
    Source.SetDataSet(Rows.get());
    Grid = std::make_unique<TDBGrid>();
    Grid->Columns().Add("id", "Id", 60);
    Grid->Columns().Add("name", "Name", 120);
    Grid->Columns().Add("amount", "Amount", 90);
    Grid->SetDataSource(&Source);
    Grid->resize(320, 240);
    Grid->show();
  }
  // A test may install a handler that writes to one of its local variables. Clearing it here keeps
  // the handler from outliving that variable and reaching the next test.
  void TearDown() override { dataset::SetExceptionHandler({}); }

  // Paints the whole grid anew on every call, so a colour hook runs again each time. The point is
  // in grid coordinates, the same as those of CellRect.
  QColor Pixel(const QPoint& at) { return Grid->grab().toImage().pixelColor(at); }
  // The row counts from the top of the window, not from the start of the dataset: after scrolling
  // by one, row 0 gives the second record.
  QString Text(int row, int column) {
    return Cells(*Grid).model()->index(row, column).data().toString();
  }

  // Members are destroyed in reverse order: first the grid, then the data source it listens to,
  // then the dataset behind both. Another order would leave one of them pointing at a freed
  // object.
  std::unique_ptr<TMemoryDataSet> Rows;
  TDataSource Source;
  std::unique_ptr<TDBGrid> Grid;
};

TEST_F(DBGridTest, ReadsOnlyTheRowsOnScreen) {
  Build(kManyRows);
  // Reset before Open, so that the reads caused by opening are the ones counted.
  Rows->ResetFetches();
  Rows->Open();
  const int shown = Grid->VisibleRowCount();
  ASSERT_GT(shown, 3);
  ASSERT_LT(shown, 20);
  // One more read finds the end of a short window; nothing else is read.
  EXPECT_LE(Rows->GetFetches(), shown + 2);
  EXPECT_EQ(Cells(*Grid).model()->rowCount(), shown);
  EXPECT_EQ(Text(0, 1), "row1");
  EXPECT_EQ(Text(shown - 1, 1), QString("row%1").arg(shown));

  // Clears the count left by opening, so anything counted next comes from painting alone.
  Rows->ResetFetches();
  Grid->grab();
  EXPECT_EQ(Rows->GetFetches(), 0) << "painting reads the window, never the dataset";

  // The last record lands on the bottom row of a full window, so the active row is shown - 1. The
  // window must be filled backwards from the end, not by reading up to it, to stay within the
  // fetch limit.
  QTest::keyClick(&Cells(*Grid), Qt::Key_End);
  EXPECT_EQ(Name(*Rows), "row" + std::to_string(kManyRows));
  EXPECT_LE(Rows->GetFetches(), shown + 2);
  EXPECT_EQ(Grid->ActiveRow(), shown - 1);
  EXPECT_EQ(Text(shown - 1, 1), QString("row%1").arg(kManyRows));

  Rows->ResetFetches();
  // A page is the number of rows on screen. With 10 rows shown, the move goes from record 100,000
  // to 99,990, and the bar, which counts from 0, stands at 99,989 of at most 99,999.
  QTest::keyClick(&Cells(*Grid), Qt::Key_PageUp);
  EXPECT_EQ(Name(*Rows), "row" + std::to_string(kManyRows - shown));
  EXPECT_LE(Rows->GetFetches(), shown + 2);
  EXPECT_EQ(Grid->PositionBar().value(), kManyRows - shown - 1);
  EXPECT_EQ(Grid->PositionBar().maximum(), kManyRows - 1);
}

TEST_F(DBGridTest, FitsItsWindowToItsHeight) {
  Build(50);
  Rows->Open();
  const int shown = Grid->VisibleRowCount();
  Grid->resize(320, 480);
  EXPECT_GT(Grid->VisibleRowCount(), shown + 5);
  // The dataset's buffer must grow with the grid, since the window shows the buffered records.
  EXPECT_EQ(Rows->GetBufferCount(), Grid->VisibleRowCount());
  // The records the wider window read are shown at once.
  EXPECT_EQ(Cells(*Grid).model()->rowCount(), Grid->VisibleRowCount());
  // The window still starts at record 1 after growing, so its last row carries the number of
  // visible rows.
  EXPECT_EQ(Text(Grid->VisibleRowCount() - 1, 1), QString("row%1").arg(Grid->VisibleRowCount()));
  // Every row on screen is whole.
  const QRect last = Grid->RowRect(Grid->VisibleRowCount() - 1);
  // RowRect is in grid coordinates, so the top of the viewport is mapped to the grid before its
  // height is added.
  EXPECT_LE(last.bottom(), Cells(*Grid).viewport()->mapTo(Grid.get(), QPoint(0, 0)).y() +
                               Cells(*Grid).viewport()->height());
}

TEST_F(DBGridTest, KeysClicksAndTheWheelMoveTheDataset) {
  Build(40);
  Rows->Open();
  QWidget& cells = Cells(*Grid);
  const int shown = Grid->VisibleRowCount();
  struct TStep {
    std::function<void()> Act;
    std::string Expected;
  };
  // The steps form a chain, each starting where the one before it ended, so their order matters.
  // With 10 rows shown, the moves go 2, 12, 11, 40, stay at 40, then 1 and stay at 1: moving past
  // either end leaves the record as it is.
  const std::vector<TStep> steps{
      {[&] { QTest::keyClick(&cells, Qt::Key_Down); }, "row2"},
      {[&] { QTest::keyClick(&cells, Qt::Key_PageDown); }, "row" + std::to_string(2 + shown)},
      {[&] { QTest::keyClick(&cells, Qt::Key_Up); }, "row" + std::to_string(1 + shown)},
      {[&] { QTest::keyClick(&cells, Qt::Key_End, Qt::ControlModifier); }, "row40"},
      {[&] { QTest::keyClick(&cells, Qt::Key_Down); }, "row40"},
      {[&] { QTest::keyClick(&cells, Qt::Key_Home); }, "row1"},
      {[&] { QTest::keyClick(&cells, Qt::Key_Up); }, "row1"},
      {[&] {
         // Home has put the window back at the top, so grid row 3 is record 4.
         QTest::mouseClick(Cells(*Grid).viewport(), Qt::LeftButton, {},
                           Cells(*Grid).viewport()->mapFrom(Grid.get(), Grid->CellRect(3, "amount").center()));
       },
       "row4"},
      {[&] {
         // A wheel notch is 120 units of angle, so -240 is two notches down. The record goes from
         // 4 to 6, one for each notch.
         QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -240), Qt::NoButton, {},
                           Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(Cells(*Grid).viewport(), &wheel);
       },
       "row6"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    steps[i].Act();
    EXPECT_EQ(Name(*Rows), steps[i].Expected);
    // The grid's active row must show the same record as the dataset, which catches a window that
    // failed to follow the move.
    EXPECT_EQ(Text(Grid->ActiveRow(), 1).toStdString(), steps[i].Expected);
  }
}

TEST_F(DBGridTest, DoubleClickSelectsTheRowThenSignals) {
  Build(10);
  Rows->Open();
  QSignalSpy spy(Grid.get(), &TDBGrid::doubleClicked);
  std::string nameAtSignal;
  // Copies the active record's name while the signal is being delivered. Checking it after the
  // click could not tell whether the row was selected before or after the signal.
  QObject::connect(Grid.get(), &TDBGrid::doubleClicked, [&] { nameAtSignal = Name(*Rows); });
  QWidget* viewport = Cells(*Grid).viewport();
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(Grid.get(), Grid->CellRect(2, "name").center()));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(nameAtSignal, "row3");
  // Below the last row there is no row to open.
  Rows->Close();
  Rows->Open();
  // Ten records do not fill a grid this high, so a point 3 pixels above the viewport's bottom edge
  // lies below the last row.
  Grid->resize(320, 600);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 3));
  EXPECT_EQ(spy.count(), 1);
}

// The active row in the selection colour, every even record in cream, the
// stripes staying with their records when the window scrolls.
TEST_F(DBGridTest, SelectionAndCreamColours) {
  Build(30);
  Rows->Open();
  const QColor selection(166, 202, 240), cream(255, 251, 240), white(Qt::white);
  // Stripes go by record number: grid row 0 is the active record 1, row 1 is record 2 and cream,
  // row 2 is record 3 and white, row 3 is record 4 and cream again.
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(0, "name"))), selection);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(1, "name"))), cream);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(2, "name"))), white);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(3, "id"))), cream);

  // The selected row's text is black on the selection colour.
  const QImage image = Grid->grab().toImage();
  const QRect cell = Grid->CellRect(0, "name");
  // One fully black pixel is enough, since smoothed glyph edges blend with the background. The
  // search covers the left half of the cell, where names are drawn.
  int black = 0;
  for (int x = cell.left(); x < cell.center().x(); ++x)
    for (int y = cell.top() + 1; y < cell.bottom(); ++y)
      if (image.pixelColor(x, y) == QColor(Qt::black)) ++black;
  EXPECT_GT(black, 0);

  // Scrolled by one: the first row on screen is record 2, cream.
  QTest::keyClick(&Cells(*Grid), Qt::Key_End);
  // Brings the window back to record 1, so that the following move starts from a known place.
  QTest::keyClick(&Cells(*Grid), Qt::Key_Home);
  const int shown = Grid->VisibleRowCount();
  Rows->MoveBy(shown);  // one past the window: it shifts by one
  // With 10 rows shown, record 11 is now active and the window holds records 2 to 11. Stripes tied
  // to screen rows would paint row 0 white here.
  ASSERT_EQ(Text(0, 1), "row2");
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(0, "name"))), cream);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(1, "name"))), white);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(shown - 1, "name"))), selection);

  // Switching the stripes off turns record 2 white but leaves the selection colour alone.
  Grid->SetAlternateRows(false);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(0, "name"))), white);
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(shown - 1, "name"))), selection);
}

// Numbers and money stand at the right of their cells, as their footers
// do, so their digits line up; text stands at the left.
TEST_F(DBGridTest, NumbersAndMoneyAreRightAlignedAndTextLeftAligned) {
  Build(30);
  Rows->Open();
  const QImage image = Grid->grab().toImage();
  struct TCase {
    const char* Field;
    bool Right;
  };
  // Rows 1 and 6 are records 2 and 7, one on cream and one on white, and neither is the active
  // row.
  for (int row : {1, 6}) {
    for (const TCase& c : {TCase{"id", true}, TCase{"name", false}, TCase{"amount", true}}) {
      SCOPED_TRACE(std::string(c.Field) + " in row " + std::to_string(row));
      const QRect cell = Grid->CellRect(row, c.Field);
      // The background is sampled from the cell itself, so the same test works for both stripe
      // colours.
      const QRect ink = InkOf(image, cell, image.pixelColor(BlankPointOf(cell)));
      ASSERT_FALSE(ink.isEmpty());
      if (c.Right) {
        EXPECT_GT(ink.left(), cell.center().x());
        // The 8 pixels leave room for the cell's inner margin. The check on the centre above is
        // what rules out the wrong side.
        EXPECT_GE(ink.right(), cell.right() - 8);
      } else {
        EXPECT_LT(ink.right(), cell.center().x());
        EXPECT_LE(ink.left(), cell.left() + 8);
      }
    }
  }
}

TEST_F(DBGridTest, CellColourHookColoursOneCell) {
  Build(10);
  Rows->Open();
  std::vector<std::string> seenHighlighted;
  // The hook receives the background as a reference and changes it only for the cell it picks, so
  // other cells keep the colour the grid had chosen.
  Grid->SetOnCalcCellColors([&](const TCellColorInfo& cell, QColor& background, QColor&) {
    if (cell.Highlight) seenHighlighted.push_back(cell.Field->GetFieldName());
    // The fields read the row being painted, not the active record.
    if (cell.Field->GetFieldName() == "amount" && cell.Field->GetDataSet()->FieldByName("id")->GetAsInteger() == 3)
      background = Qt::red;
  });
  // All pixels come from one image, because another grab would call the hook again and add more
  // names to seenHighlighted.
  const QImage image = Grid->grab().toImage();
  EXPECT_EQ(image.pixelColor(BlankPointOf(Grid->CellRect(2, "amount"))), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(BlankPointOf(Grid->CellRect(2, "name"))), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(BlankPointOf(Grid->CellRect(1, "amount"))), QColor(255, 251, 240));
  // The hook saw the fields of every painted row, yet the dataset must still stand on its first
  // record afterwards.
  EXPECT_EQ(Name(*Rows), "row1");
  // Highlight is set just for the active row's three cells, and they are painted in column order.
  EXPECT_EQ(seenHighlighted, (std::vector<std::string>{"id", "name", "amount"}));
}

// A hook that fails while painting leaves the cell as it was and is
// reported once, after painting, to the program's exception hook.
TEST_F(DBGridTest, AFailingHookIsReportedOnceAfterPainting) {
  Build(10);
  Rows->Open();
  std::vector<std::string> reported;
  testing::CollectHookedErrors(reported);
  Grid->SetOnCalcCellColors([](const TCellColorInfo&, QColor&, QColor&) { throw std::runtime_error("no colour"); });
  // This call paints once with the throwing hook. The cell keeps the selection colour it would
  // have had without a hook.
  EXPECT_EQ(Pixel(BlankPointOf(Grid->CellRect(0, "name"))), QColor(166, 202, 240));
  Grid->grab();
  // Two paints have failed for many cells by now, but nothing is reported while painting: the
  // report waits in the event queue.
  EXPECT_TRUE(reported.empty());
  // Delivers the queued calls at once without running an event loop. The failures of both paints
  // must come out as a single message.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_EQ(reported, (std::vector<std::string>{"no colour"}));
}

TEST_F(DBGridTest, FooterTextSitsUnderItsColumn) {
  Build(10);
  Rows->Open();
  Grid->SetShowFooter(true);
  TGridFooter& footer = Grid->Footer();
  // Taken after the footer is shown and before it has text, so the difference between the two
  // images is the text alone.
  const QImage blank = footer.grab().toImage();
  Grid->SetColumnFooter("amount", "$82.50");
  const QImage filled = footer.grab().toImage();
  ASSERT_EQ(blank.size(), filled.size());
  // Grows into the box around the pixels that differ. It must lie wholly within the column's
  // footer cell, and starting right of the centre shows the alignment.
  QRect changed;
  for (int y = 0; y < blank.height(); ++y)
    for (int x = 0; x < blank.width(); ++x)
      if (blank.pixel(x, y) != filled.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  const QRect cell = footer.CellRect(2);
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_TRUE(cell.contains(changed)) << "text outside its column";
  EXPECT_GT(changed.left(), cell.center().x()) << "right-aligned";
  EXPECT_EQ(Grid->Columns().At(2).FooterValue, "$82.50");

  // The footer cells follow the title cells when a column is resized.
  Grid->Header().resizeSection(0, 150);
  // Title and footer are separate widgets, so both positions are mapped to the grid before they
  // are compared. Widening the first column from 60 to 150 moves the third one right by 90 and
  // leaves its own width at 90.
  const int headerX = Grid->Header().mapTo(Grid.get(), QPoint(Grid->Header().sectionViewportPosition(2), 0)).x();
  EXPECT_EQ(footer.mapTo(Grid.get(), footer.CellRect(2).topLeft()).x(), headerX);
  EXPECT_EQ(footer.CellRect(2).width(), 90);

  // ... and when the columns scroll sideways in a narrow grid.
  Grid->resize(200, 240);
  QScrollBar* sideways = Grid->findChild<QAbstractItemView*>("Cells")->horizontalScrollBar();
  // The columns now take 150 + 120 + 90 = 360 pixels in a grid 200 wide, so there must be
  // something to scroll.
  ASSERT_GT(sideways->maximum(), 0);
  sideways->setValue(sideways->maximum());
  const int scrolledX = Grid->Header().mapTo(Grid.get(), QPoint(Grid->Header().sectionViewportPosition(2), 0)).x();
  EXPECT_LT(scrolledX, headerX);
  EXPECT_EQ(footer.mapTo(Grid.get(), footer.CellRect(2).topLeft()).x(), scrolledX);

  // A footer text for a field without a column is an error and is not silently dropped.
  EXPECT_THROW(Grid->SetColumnFooter("missing", "x"), std::exception);
}

TEST_F(DBGridTest, FooterHookRunsBeforeEachPaint) {
  Build(10);
  Rows->Open();
  Grid->SetShowFooter(true);
  int paints = 0;
  // The hook sets the text about to be drawn, so after the second paint the column holds "2".
  // Setting it from inside the hook must not lead to a further call.
  Grid->SetOnUpdateFooter([&](TDBGrid& grid) {
    ++paints;
    grid.SetColumnFooter("amount", QString::number(paints));
  });
  Grid->Footer().grab();
  Grid->Footer().grab();
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(Grid->Columns().At(2).FooterValue, "2");
}

TEST_F(DBGridTest, TitleImagesSitRightAlignedWithAMargin) {
  Build(5);
  Rows->Open();
  std::vector<QPixmap> images;
  for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
    QPixmap image(8, 8);
    image.fill(colour);
    images.push_back(image);
  }
  Grid->SetTitleImages(images);
  // The hook returns an index into the images: id gets 2, blue; name gets 0, red; -1 means no
  // image, as for amount.
  Grid->SetOnCalcTitleImage([](const std::string& field) { return field == "id" ? 2 : field == "name" ? 0 : -1; });
  QHeaderView& header = Grid->Header();
  const QImage image = header.grab().toImage();
  // The last pixel inside a section, hence the -1: a first column 60 wide ends at pixel 59.
  auto sectionRight = [&](int i) { return header.sectionViewportPosition(i) + header.sectionSize(i) - 1; };
  const int y = header.height() / 2;
  // The image's right edge 2 pixels from the title's edge.
  EXPECT_EQ(image.pixelColor(sectionRight(0) - 2, y), QColor(Qt::blue));
  // An image 8 pixels wide ending 2 before the edge covers right - 9 to right - 2. In a column
  // ending at 59 that is 50 to 57, so 49 and 58 must not be blue.
  EXPECT_EQ(image.pixelColor(sectionRight(0) - 9, y), QColor(Qt::blue));
  EXPECT_NE(image.pixelColor(sectionRight(0) - 1, y), QColor(Qt::blue));
  EXPECT_NE(image.pixelColor(sectionRight(0) - 10, y), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(sectionRight(1) - 5, y), QColor(Qt::red));
  for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
    EXPECT_NE(image.pixelColor(sectionRight(2) - 5, y), colour);
}

TEST_F(DBGridTest, TitleButtonsNameTheField) {
  Build(5);
  Rows->Open();
  QSignalSpy spy(Grid.get(), &TDBGrid::titleButtonClick);
  QHeaderView& header = Grid->Header();
  auto clickTitle = [&](int i) {
    // Ten pixels from the left edge is inside the title and clear of the border, where a press
    // would start a resize instead of a click.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(i) + 10, header.height() / 2));
  };
  clickTitle(1);
  EXPECT_EQ(spy.count(), 0) << "title buttons are off";
  Grid->SetTitleButtons(true);
  clickTitle(1);
  clickTitle(2);
  // Stops the test here if a signal is missing, because reading the arguments below would go out
  // of range.
  ASSERT_EQ(spy.count(), 2);
  // The signal carries the field name, not the title "Name" shown to the user.
  EXPECT_EQ(spy.at(0).at(0).toString(), "name");
  EXPECT_EQ(spy.at(1).at(0).toString(), "amount");
}

TEST_F(DBGridTest, LayoutRoundTripThroughTheSettingsFile) {
  testing::TempDir dir;
  const std::string file = (dir.Path() / "belvane.ini").string();
  Build(5);
  Rows->Open();
  Grid->SetLayoutFile(file, "gridInvoice");
  // What a user does in the title row: drag a column, widen one.
  Grid->Header().moveSection(2, 0);
  // The drag has already reordered the columns to amount, id, name, so section 1 is now id, and
  // column 2, hidden next, is name.
  Grid->Header().resizeSection(1, 77);
  Grid->Columns().SetVisible(2, false);
  ASSERT_EQ(Grid->Columns().At(0).FieldName, "amount");
  // Compared with the field's own display text, so the check does not depend on how a number is
  // formatted.
  EXPECT_EQ(Text(0, 0), Rows->FieldByName("amount")->GetDisplayText().c_str());
  Grid->SaveLayout();

  // A second grid with the columns in their first order and widths, so a match can come only from
  // the file. File and section name must equal those used for saving.
  TDBGrid again;
  again.Columns().Add("id", "Id", 60);
  again.Columns().Add("name", "Name", 120);
  again.Columns().Add("amount", "Amount", 90);
  again.SetDataSource(&Source);
  again.SetLayoutFile(file, "gridInvoice");
  again.LoadLayout();
  std::vector<std::string> order;
  for (std::size_t i = 0; i < again.Columns().Count(); ++i) order.push_back(again.Columns().At(i).FieldName);
  EXPECT_EQ(order, (std::vector<std::string>{"amount", "id", "name"}));
  EXPECT_EQ(again.Columns().At(1).Width, 77);
  EXPECT_FALSE(again.Columns().At(2).Visible);
  // The header must follow the loaded columns too, not just the column list.
  EXPECT_EQ(again.Header().sectionSize(1), 77);
  EXPECT_TRUE(again.Header().isSectionHidden(2));
}

TEST_F(DBGridTest, LayoutKeepingOffWritesNothing) {
  testing::TempDir dir;
  const std::string file = (dir.Path() / "belvane.ini").string();
  Build(5);
  Grid->SetLayoutFile(file, "gridItem");
  Grid->SetKeepLayout(false);
  Grid->SaveLayout();
  EXPECT_FALSE(std::filesystem::exists(file));
  // The stream is a temporary that closes at the end of the statement, so the file is fully
  // written before the layout is loaded.
  std::ofstream(file) << "[gridItem]\nColumn1=amount,10,1\n";
  Grid->LoadLayout();
  // The file's section lists amount, yet id stays first: with layout keeping off, loading is
  // skipped as well as saving.
  EXPECT_EQ(Grid->Columns().At(0).FieldName, "id");
}

TEST_F(DBGridTest, PositionBarWithRecordNumbers) {
  Build(200);
  Rows->Open();
  QScrollBar& bar = Grid->PositionBar();
  EXPECT_EQ(bar.minimum(), 0);
  // The bar counts records from 0, so 200 records give 0 to 199, and position 149 is record 150.
  EXPECT_EQ(bar.maximum(), 199);
  EXPECT_EQ(bar.value(), 0);
  bar.setSliderPosition(149);  // a drag
  EXPECT_EQ(Name(*Rows), "row150");
  EXPECT_EQ(bar.value(), 149);
  bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Name(*Rows), "row151");
  bar.triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Name(*Rows), "row200");
  EXPECT_EQ(bar.value(), 199);
  // A page on the bar equals a page of the grid: with 10 rows shown, it goes from record 200 to
  // 190.
  bar.triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(Name(*Rows), "row" + std::to_string(200 - Grid->VisibleRowCount()));
}

// Without record numbers the bar has three places: first, between, last.
TEST_F(DBGridTest, PositionBarWithoutRecordNumbers) {
  Build(200);
  // Set while the dataset is closed, so the grid meets it without record numbers from the moment
  // it opens.
  Rows->Sequenced = false;
  Rows->Open();
  QScrollBar& bar = Grid->PositionBar();
  EXPECT_EQ(bar.maximum(), 2);
  EXPECT_EQ(bar.value(), 0);
  Rows->Next();
  EXPECT_EQ(bar.value(), 1);
  bar.setSliderPosition(2);
  EXPECT_EQ(Name(*Rows), "row200");
  EXPECT_EQ(bar.value(), 2);
  // The middle place names no particular record, so dragging there moves nothing and the bar
  // returns to 2, where the dataset still stands.
  bar.setSliderPosition(1);
  EXPECT_EQ(Name(*Rows), "row200");
  EXPECT_EQ(bar.value(), 2);
  bar.triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(Name(*Rows), "row1");
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(DBGridTest, AClosedOrEmptyDatasetShowsNoRows) {
  Build(0);
  EXPECT_EQ(Cells(*Grid).model()->rowCount(), 0);
  EXPECT_FALSE(Grid->PositionBar().isEnabled());
  Rows->Open();
  EXPECT_EQ(Cells(*Grid).model()->rowCount(), 0);
  // With no records there is no active row, which is given as -1 and not as 0.
  EXPECT_EQ(Grid->ActiveRow(), -1);
  QSignalSpy doubleClicks(Grid.get(), &TDBGrid::doubleClicked);
  // Keys, double clicks and painting must cope with that missing row: no signal, no failure.
  QTest::keyClick(&Cells(*Grid), Qt::Key_Down);
  QTest::mouseDClick(Cells(*Grid).viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(doubleClicks.count(), 0);
  Grid->grab();
  // Added through the dataset alone. The grid must pick the new record up by itself.
  Rows->AppendRecord({TVariant(7), TVariant("new"), TVariant(1.0)});
  EXPECT_EQ(Text(0, 1), "new");
  Rows->Close();
  EXPECT_EQ(Cells(*Grid).model()->rowCount(), 0);
}

// Invoices with their items: the expand button opens a grid of the items
// of the row it belongs to, under that row.
class DBGridExpandTest : public DBGridTest {
 protected:
  // Invoice n gets n items, so the number of nested rows as well as their names shows which
  // invoice is open. The items are linked to the invoices by id before either dataset opens, so
  // they follow the active invoice from the start.
  void SetUp() override {
    Build(4);
    Grid->resize(320, 400);  // room for the nested grid and the rows after it
    Items = std::make_unique<TMemoryDataSet>(nullptr, "items");
    Items->AddColumn("invoice", TFieldType::Integer);
    Items->AddColumn("product", TFieldType::String, 20);
    for (int invoice = 1; invoice <= 4; ++invoice)
      for (int item = 1; item <= invoice; ++item)
        Items->AddRow({TVariant(invoice), TVariant("p" + std::to_string(invoice) + "." + std::to_string(item))});
    ItemSource.SetDataSet(Items.get());
    Items->SetMasterSource(&Source);
    Items->SetMasterFields("id");
    Items->SetDetailColumns("invoice");
    Rows->Open();
    Items->Open();
    // Returns the nested grid, which has to be given its own columns. The outer column "id"
    // carries the button.
    TDBGrid& nested = Grid->SetExpandButton("id", &ItemSource);
    nested.Columns().Add("product", "Product", 100);
  }
  // Items is closed while the grids and data sources still exist. Members of this class are
  // destroyed before those of the base, so the outer grid outlives the items.
  void TearDown() override {
    Items->Close();
    DBGridTest::TearDown();
  }

  QStringList NestedProducts() {
    QAbstractItemModel& model = *Cells(*Grid->GetNestedGrid()).model();
    QStringList products;
    for (int row = 0; row < model.rowCount(); ++row) products << model.index(row, 0).data().toString();
    return products;
  }
  // The point 6 right of and 9 below the cell's corner hits the button. It is measured from the
  // top of the row, so it still hits once the row has grown, and a second press closes it.
  void PressButton(int row) {
    QWidget* viewport = Cells(*Grid).viewport();
    const QRect cell = Grid->CellRect(row, "id");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(Grid.get(), cell.topLeft() + QPoint(6, 9)));
  }

  std::unique_ptr<TMemoryDataSet> Items;
  TDataSource ItemSource;
};

TEST_F(DBGridExpandTest, TheButtonOpensTheRowsDetails) {
  EXPECT_FALSE(Grid->GetNestedGrid()->isVisible());
  // Measured before opening, since the open row reports a greater height.
  const int rowHeight = Grid->RowRect(2).height();
  PressButton(2);
  EXPECT_EQ(Name(*Rows), "row3");
  ASSERT_TRUE(Grid->GetExpanded());
  TDBGrid& nested = *Grid->GetNestedGrid();
  EXPECT_TRUE(nested.isVisible());
  EXPECT_EQ(NestedProducts(), (QStringList{"p3.1", "p3.2", "p3.3"}));
  // Each of them has its line on screen.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(nested.RowRect(row).height(), nested.RowRect(0).height()) << row;
  EXPECT_GT(nested.RowRect(0).height(), 0);
  // The open row makes room for the nested grid, which sits just under the
  // row's own line; the next row comes after it.
  const QRect open = Grid->RowRect(2);
  // Mapped to the outer grid, where RowRect is measured. If a row starts at 60 and its line is 18
  // high, the nested grid must start at 78 and end within the open row.
  const QRect nestedRect(nested.mapTo(Grid.get(), QPoint(0, 0)), nested.size());
  EXPECT_EQ(nestedRect.top(), open.top() + rowHeight);
  EXPECT_LE(nestedRect.bottom(), open.bottom());
  EXPECT_GT(Grid->RowRect(3).top(), nestedRect.bottom());
  // The button cell shows no text in the open row's line above the grid.
  EXPECT_EQ(Pixel(QPoint(open.left() + 40, open.top() + rowHeight / 2)), QColor(166, 202, 240));

  PressButton(2);
  EXPECT_FALSE(Grid->GetExpanded());
  EXPECT_FALSE(nested.isVisible());
  EXPECT_EQ(Grid->RowRect(2).height(), rowHeight);
}

TEST_F(DBGridExpandTest, MovingToAnotherRecordClosesIt) {
  PressButton(1);
  ASSERT_TRUE(Grid->GetExpanded());
  EXPECT_EQ(NestedProducts(), (QStringList{"p2.1", "p2.2"}));
  // The nested grid belongs to the active record, so leaving record 2 must close it; otherwise it
  // would show the items of record 3 under the wrong row.
  QTest::keyClick(&Cells(*Grid), Qt::Key_Down);
  EXPECT_FALSE(Grid->GetExpanded());
  EXPECT_FALSE(Grid->GetNestedGrid()->isVisible());
  // Pressing another row's button moves there and opens it.
  PressButton(0);
  EXPECT_EQ(Name(*Rows), "row1");
  EXPECT_TRUE(Grid->GetExpanded());
  EXPECT_EQ(NestedProducts(), (QStringList{"p1.1"}));
  // Closing the dataset removes the row, so the expanded state must go with it.
  Rows->Close();
  EXPECT_FALSE(Grid->GetExpanded());
}

TEST_F(DBGridExpandTest, AClickElsewhereInTheRowDoesNotOpenIt) {
  QWidget* viewport = Cells(*Grid).viewport();
  // The click still selects record 3, which shows that it reached the row and that only the button
  // opens the details.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(Grid.get(), Grid->CellRect(2, "name").center()));
  EXPECT_EQ(Name(*Rows), "row3");
  EXPECT_FALSE(Grid->GetExpanded());
  EXPECT_THROW(Grid->SetExpandButton("missing", &ItemSource), std::exception);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
