/*
 * Lists customers from one query and lets the user pick one by typing, arrow keys or double-click.
 * The last line of the query's SQL holds the current sort: a title click rewrites it, the title
 * image is worked out from it, and the search box is switched to the same column. An event filter
 * takes Up and Down before the widgets do, and a repeating timer returns the focus to the search
 * box. The chosen customer is simply the query's current row, read through CurrentCustomerId().
 */
#include "app/records/frmSearch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/records/RecordsContext.h"
#include "app/records/TitleSort.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/IncrementalSearch.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

// In milliseconds, as QTimer counts: 1000 is one second.
constexpr int kFocusInterval = 1000;

}  // namespace

TfrmSearch::TfrmSearch(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmSearch");
  CentreWhenFirstShown(*this);
  setWindowTitle("Search");
  KeepCaptionWhole(*this);

  // The trailing blank of the first line is the statement's own; the title
  // sort replaces the last line only.
  qrySearch = ProgramQuery({"SELECT C.CustomerID, C.FirstName, C.LastName, C.Address ", "FROM CUSTOMER C",
                            "ORDER BY C.LastName ASC"});
  // The names match the columns of the SELECT above; a column added there needs its entry here
  // and, to be seen, one in the grid below.
  DeclareFields(*qrySearch, {
                                {"CustomerID", ft::String, 8},
                                {"FirstName", ft::String, 25},
                                {"LastName", ft::String, 25},
                                {"Address", ft::String, 50},
                            });
  dsSearch = NewSource(*qrySearch);

  auto* searchFor = new QLabel("Search For", this);
  searchFor->setObjectName("Label1");
  edtSearch = new TIncrementalSearch(this);
  edtSearch->setObjectName("edtSearch");
  edtSearch->SetDataSource(dsSearch.get());
  // Must name the column of the ORDER BY above, since the box searches the sorted column; later
  // title clicks change both together.
  edtSearch->SetSearchField("LastName");
  searchFor->setBuddy(edtSearch);
  lblRecordCount = new QLabel(this);
  lblRecordCount->setObjectName("lblRecordCount");
  // Room for the count the customer window sets, whenever it sets it.
  lblRecordCount->setMinimumWidth(lblRecordCount->fontMetrics().horizontalAdvance("Total Records: 000000"));

  gridSearch = NewRecordGrid(this, "gridSearch", dsSearch.get(),
                             {{"CustomerID", "CustomerID", 64},
                              {"FirstName", "First Name", 120},
                              {"LastName", "Last Name", 140},
                              {"Address", "Address", 200}});
  gridSearch->SetTitleButtons(true);
  gridSearch->SetKeepLayout(false);

  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);

  auto* top = new QHBoxLayout;
  top->addWidget(searchFor);
  top->addWidget(edtSearch, 1);
  top->addWidget(lblRecordCount);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(gridSearch, 1);
  layout->addLayout(buttons);
  resize(520, 380);

  TmrSearch = new QTimer(this);
  TmrSearch->setObjectName("TmrSearch");
  TmrSearch->setInterval(kFocusInterval);

  // The arrow keys move the list from the search box as from the grid,
  // so they are taken before either widget sees them.
  edtSearch->installEventFilter(this);
  // When the grid has a focus proxy, that inner widget receives the keys, so a filter on the grid
  // itself would not see them.
  if (QWidget* cells = gridSearch->focusProxy()) cells->installEventFilter(this);

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmSearch::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmSearch::btnCancelClick));
  connect(gridSearch, &TDBGrid::doubleClicked, this, Guarded(this, &TfrmSearch::btnOKClick));
  connect(gridSearch, &TDBGrid::titleButtonClick, this, Guarded(this, &TfrmSearch::gridSearchTitleButtonClick));
  gridSearch->SetOnCalcTitleImage([this](const std::string& field) { return gridSearchCalcTitleImage(field); });
  connect(TmrSearch, &QTimer::timeout, this, Guarded(this, &TfrmSearch::TmrSearchTimer));

  // Opened once the grid, the search box and the handlers are in place; the timer follows last, so
  // a tick finds the whole dialog built.
  qrySearch->Open();
  TmrSearch->start();
}

TfrmSearch::~TfrmSearch() = default;

// The checks come before the field is read, because a closed or empty query has no current
// customer to name.
std::string TfrmSearch::CurrentCustomerId() const {
  if (!qrySearch->GetActive() || qrySearch->IsEmpty()) return {};
  return qrySearch->FieldByName("CustomerID")->GetAsString();
}

// Returning true swallows the key, so the box or grid does not act on it as well. Handled stays
// false unless FormKeyDown says otherwise, and the key then goes on its normal way. Only the key
// code is passed, so Shift+Down moves the list just as Down does.
bool TfrmSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  bool handled = false;
  RunGuarded([&] { handled = FormKeyDown(static_cast<QKeyEvent*>(event)->key()); });
  return handled || QDialog::eventFilter(watched, event);
}

// Does not store the choice: qrySearch stays open on the selected row, so CurrentCustomerId()
// still answers after the dialog has closed.
void TfrmSearch::btnOKClick() { accept(); }

void TfrmSearch::btnCancelClick() { reject(); }

// Takes the focus from the grid and the buttons too, so a control clicked or tabbed to keeps it
// for a second at most.
void TfrmSearch::TmrSearchTimer() { edtSearch->setFocus(Qt::OtherFocusReason); }

// Holds the timer meanwhile, so a tick cannot move the focus under the key.
bool TfrmSearch::FormKeyDown(int key) {
  // Other keys leave before the timer is touched, so ordinary typing does not put off the next
  // tick.
  if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  TmrSearch->stop();
  // Restarts the timer on every way out, even when Prior or Next throws; otherwise the focus would
  // stop returning. Starting begins a full interval: a key pressed 900 ms after a tick puts the
  // next one 1000 ms after the move, not 100.
  struct TRestart {
    QTimer* Timer;
    ~TRestart() { Timer->start(); }
  } restart{TmrSearch};
  if (key == Qt::Key_Up)
    qrySearch->Prior();
  else
    qrySearch->Next();
  return true;
}

// The search field changes only when the sort was applied; after a refused click the box goes on
// searching the column still in order.
void TfrmSearch::gridSearchTitleButtonClick(const QString& fieldName) {
  const std::string field = fieldName.toStdString();
  // Typing searches the column the list is sorted by.
  if (ApplyTitleSort(*qrySearch, SearchSortColumns(), field, "CustomerID")) edtSearch->SetSearchField(field);
}

// Works from the SQL itself, so the image cannot drift from the sort in force and no separate sort
// state has to be kept. A column without an image gives -1.
int TfrmSearch::gridSearchCalcTitleImage(const std::string& fieldName) {
  return TitleImage(SearchSortColumns(), LastSqlLine(qrySearch->GetSQL()), fieldName).value_or(-1);
}

}  // namespace belvane
