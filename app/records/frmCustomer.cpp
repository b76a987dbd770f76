/*
 * Builds the customer window on a chain of queries: the customer row feeds the invoice and email
 * log queries, and the invoice row feeds the item query. Grids and texts are bound to their
 * sources, so moving in one list brings the dependent ones along. An invoice scroll or a change of
 * customer redoes the footers through UpdateCustomerTotals, and FTotalsCustomerId remembers whose
 * sums they show. The constructor makes datasets, controls and handlers in that order, because
 * each step uses what the earlier ones made, and opens the queries last. Adding and editing go
 * through modal dialogs with tables of their own, after which this window finds its row again by
 * ID.
 */
#include "app/records/frmCustomer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/records/CustomerTotals.h"
#include "app/records/DialogParts.h"
#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/records/RecordsContext.h"
#include "app/records/TitleSort.h"
#include "app/records/ToolButton.h"
#include "app/records/WorkPhoneText.h"
#include "app/records/frmCustomerDetail.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmProduct.h"
#include "app/records/frmSearch.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBMemo.h"
#include "app/widgets/DBText.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/FormatSettings.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

// Wide enough for the widest time the log shows (two-digit hours, and the
// PM mark where the time format has one) with the cell's margins.
int EmailTimeWidth(const QWidget& grid) {
  const tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  // 23:59:59 is second 86399 of the day, so the value is 86399 / 86400, just below 1: a time on
  // day zero with no date part.
  const tarn::TDateTime lastSecond = (23 * 3600 + 59 * 60 + 59) / 86400.0;
  const QString widest = QString::fromStdString(tarn::FormatDateTimeText(settings.LongTimeFormat, lastSecond, settings));
  // The result never falls below 70, the width the email grid declares for this column.
  return std::max(70, grid.fontMetrics().horizontalAdvance(widest) + 16);
}

}  // namespace

// The window enters the registry in the initialiser list, so when another customer window is
// already open the constructor throws before it makes a dataset or a control.
TfrmCustomer::TfrmCustomer(TRecordsContext& context, QWidget* parent)
    : QWidget(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmCustomer");
  BuildDatasets();
  BuildControls();
  BindCommandButtons();
  ConnectHandlers();
  FormCreate();
}

TfrmCustomer::~TfrmCustomer() {
  // FormClose comes first because it reads the customer query's record number and the layouts of
  // both grids, and the grids are deleted right after it.
  RunGuarded([&] { FormClose(); });
  // The bound controls read their datasets as they are unlinked, so they go
  // while the datasets are still there.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// Empty text means there is no current customer, whether the query is closed or has no rows.
// Callers test for it before they use the ID.
std::string TfrmCustomer::CurrentCustomerId() const {
  if (!qryCustomer->GetActive() || qryCustomer->IsEmpty()) return {};
  return qryCustomer->FieldByName("CustomerID")->GetAsString();
}

std::string TfrmCustomer::CurrentInvoiceId() const {
  if (!qryInvoice->GetActive() || qryInvoice->IsEmpty()) return {};
  return qryInvoice->FieldByName("InvoiceID")->GetAsString();
}

// ---- Building ----

void TfrmCustomer::BuildDatasets() {
  // The outer joins keep a customer in the list when the city, state or zip row is missing; the
  // joined fields are then null, which qryCustomerCalcFields relies on.
  qryCustomer = ProgramQuery({
      "SELECT C.CustomerID, C.Note, C.FirstName, C.LastName, C.FirstName + ' ' + C.LastName AS FirstLast, "
      "C.Address, C.HomePhone, C.WorkPhone, C.FaxPhone, ",
      "C.CellPhone, C.Extension, C.Email, ",
      "IF(C.Extension = '' THEN C.WorkPhone ELSE C.WorkPhone + ' Ext.' + C.Extension) AS WorkPhExt,",
      "CI.City + ', ' + S.State + ' ' + Z.Zip AS CityStZip,",
      "CI.CityID, CI.City, ",
      "S.StateID, S.State, ",
      "Z.ZipID, Z.Zip",
      "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
      "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
      "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)",
  });
  // WorkPhExt and CityStZip are the window's own calculated fields: they
  // take the place of the statement's columns of those names (the engine's
  // "+" reads a missing city as empty text, which would show a lone ",").
  DeclareFields(*qryCustomer, {
                                  {"CustomerID", ft::String, 8},
                                  {"Note", ft::Memo},
                                  {"FirstName", ft::String, 25},
                                  {"LastName", ft::String, 25},
                                  {"FirstLast", ft::String, 51},
                                  {"Address", ft::String, 50},
                                  {"HomePhone", ft::String, 13},
                                  {"WorkPhone", ft::String, 13},
                                  {"FaxPhone", ft::String, 13},
                                  {"CellPhone", ft::String, 13},
                                  {"Extension", ft::String, 5},
                                  {"Email", ft::String, 50},
                                  {"WorkPhExt", ft::String, 24, dataset::TFieldKind::Calculated},
                                  {"CityStZip", ft::String, 45, dataset::TFieldKind::Calculated},
                                  {"CityID", ft::String, 8},
                                  {"City", ft::String, 30},
                                  {"StateID", ft::String, 8},
                                  {"State", ft::String, 2},
                                  {"ZipID", ft::String, 8},
                                  {"Zip", ft::String, 10},
                              });
  dsCustomer = NewSource(*qryCustomer);

  // The ORDER BY must stay alone on the last line. A title click replaces that whole line, so a
  // WHERE written on the same line would be lost with the first sort.
  qryInvoice = ProgramQuery({"SELECT *", "FROM \"INVOICE\" I", "WHERE I.CustomerID = :CustomerID",
                         "ORDER BY I.InvoiceDate DESC"});
  DeclareTableFields(*qryInvoice, "invoice");
  // Through this link the query takes its CustomerID parameter from the current customer row, so
  // the invoices follow the customer.
  qryInvoice->SetDataSource(dsCustomer.get());
  dsInvoice = NewSource(*qryInvoice);

  // Outer joins again: an item line stays in the list although its product or category no longer
  // exists.
  qryItem = ProgramQuery({"SELECT *", "FROM \"ITEM\" I LEFT OUTER JOIN \"PRODUCT\" P ON (I.ProductID = P.ProductID)",
                      "LEFT OUTER JOIN \"CATEGORY\" C ON (C.CategoryID = P.CategoryID)",
                      "WHERE I.InvoiceID = :InvoiceID"});
  DeclareFields(*qryItem, {
                              {"ItemID", ft::String, 8},
                              {"InvoiceID", ft::String, 8},
                              {"ProductID", ft::String, 8},
                              {"ItemPrice", ft::Currency},
                              {"ItemQuantity", ft::Integer},
                              {"ItemDiscount", ft::Currency},
                              {"ItemTotal", ft::Currency},
                              {"ProductNo", ft::String, 20},
                              {"Product", ft::String, 200},
                              {"Category", ft::String, 50},
                          });
  // Second link of the chain: InvoiceID comes from the current invoice, so a change of customer
  // reaches the items by way of the invoice list.
  qryItem->SetDataSource(dsInvoice.get());
  dsItem = NewSource(*qryItem);

  qryEmailLog = ProgramQuery(
      {"SELECT * FROM \"EMAILLOG\" E", "WHERE E.CustomerID = :CustomerID", "ORDER BY E.EmailDate, E.EmailTime DESC"});
  DeclareTableFields(*qryEmailLog, "emaillog");
  qryEmailLog->SetDataSource(dsCustomer.get());
  dsEmailLog = NewSource(*qryEmailLog);

  SaveDialog1.Title = "Save Message to File";
  SaveDialog1.Filter = "Email Files (*.eml)";
  SaveDialog1.DefaultSuffix = "eml";
}

void TfrmCustomer::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(BuildToolBar());
  layout->addWidget(BuildCustomerPanels());

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildInvoiceTab(), "&Invoices");
  PageControl1->addTab(BuildEmailLogTab(), "&Email Log");
  memoNote = NewBound<TDBMemo>(PageControl1, "memoNote", dsCustomer.get(), "Note");
  memoNote->setReadOnly(true);
  PageControl1->addTab(memoNote, "&Notes");
  // The stretch of 1 gives spare height to the tabs, while the tool bar and the customer panel
  // keep the height they need.
  layout->addWidget(PageControl1, 1);
}

QWidget* TfrmCustomer::BuildToolBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("ToolBar1");
  btnAddCust = NewToolButton(bar, "btnAddCust", "Add New Customer");
  btnEdit = NewToolButton(bar, "btnEdit", "Edit Customer");
  btnSearch = NewToolButton(bar, "btnSearch", "Search for Customer");
  btnProduct = NewToolButton(bar, "btnProduct", "Add or Edit Products");
  btnReports = NewToolButton(bar, "btnReports", "Reports");
  btnHelp = NewToolButton(bar, "btnHelp", "Open Help File");
  // There are no help files: the button shows what the program would
  // offer, but cannot be pressed.
  btnHelp->setEnabled(false);
  QHBoxLayout* row = NewButtonRow({btnAddCust, btnEdit, btnSearch, btnProduct, btnReports, btnHelp});
  row->setContentsMargins(2, 2, 2, 2);
  bar->setLayout(row);
  return bar;
}

QWidget* TfrmCustomer::BuildCustomerPanels() {
  auto* panels = new QWidget(this);
  panels->setObjectName("pnlCustomer");
  auto* grid = new QGridLayout(panels);
  grid->setContentsMargins(4, 2, 4, 2);
  QPalette blue = panels->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  // Text is a reference to the member pointer itself, so assigning through the table sets
  // txtFirstName and the other members. Column is the grid column of the label, 0 for the left
  // group and 2 for the right; the text goes one column further.
  struct TPlace {
    TDBText*& Text;
    const char* Name;
    const char* Label;
    const char* Field;
    int Column;
  };
  const TPlace places[] = {
      {txtFirstName, "txtFirstName", "Name", "FirstLast", 0},
      {txtAddress, "txtAddress", "Address", "Address", 0},
      {txtCity, "txtCity", "City, State, Zip", "CityStZip", 0},
      {txtEmail, "txtEmail", "Email", "Email", 0},
      {txtHomePhone, "txtHomePhone", "Home Ph", "HomePhone", 2},
      {txtWorkPhExt, "txtWorkPhExt", "Work Ph", "WorkPhExt", 2},
      {txtFaxPhone, "txtFaxPhone", "Fax", "FaxPhone", 2},
      {txtCellPhone, "txtCellPhone", "Cell Ph", "CellPhone", 2},
  };
  // The next free grid row for each label column, indexed by the column number, so entry 1 stays
  // unused. Email, the fourth entry of column 0, lands in row 3; Home Ph, the first of column 2,
  // starts again at row 0.
  int row[3] = {0, 0, 0};
  for (const TPlace& place : places) {
    place.Text = NewBound<TDBText>(panels, place.Name, dsCustomer.get(), place.Field);
    place.Text->setPalette(blue);
    grid->addWidget(new QLabel(place.Label, panels), row[place.Column], place.Column);
    // The row count moves on here and not at the label above, because label and text must share
    // one row.
    grid->addWidget(place.Text, row[place.Column]++, place.Column + 1);
  }
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 1);
  return panels;
}

QWidget* TfrmCustomer::BuildInvoiceTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tabInvoices");
  auto* column = new QVBoxLayout(tab);
  btnNewInvoice = NewToolButton(tab, "btnNewInvoice", "Add New Invoice");
  btnEditInvoice = NewToolButton(tab, "btnEditInvoice", "Edit Selected Invoice");
  btnPrint = NewToolButton(tab, "btnPrint", "Print Selected Invoice");
  btnEmail = NewToolButton(tab, "btnEmail", "Email Selected Invoice");
  btnDeleteInvoice = NewToolButton(tab, "btnDeleteInvoice", "Delete Selected Invoice");
  btnDeleteInvoice->setVisible(false);
  column->addLayout(NewButtonRow({btnNewInvoice, btnEditInvoice, btnPrint, btnEmail, btnDeleteInvoice}));

  gridInvoice = NewRecordGrid(tab, "gridInvoice", dsInvoice.get(),
                              {{"InvoiceID", "", 24},
                               {"InvoiceDate", "Invoice Date", 90},
                               {"InvoiceNo", "Invoice No", 80},
                               {"InvoiceTotal", "Total", 90},
                               {"InvoicePayments", "Payment", 90},
                               {"InvoiceBalance", "Balance", 90}});
  gridInvoice->SetShowFooter(true);
  gridInvoice->SetTitleButtons(true);
  // The layout is loaded after the columns are added, so a stored layout is applied over the
  // widths given above.
  gridInvoice->SetLayoutFile(FContext.App.IniFileName(), "gridInvoice");
  gridInvoice->LoadLayout();

  // The InvoiceID column carries the button that unfolds the item grid under an invoice, which is
  // why it has no title and a width of just 24. The call hands back that inner grid, and the lines
  // below set it up.
  TDBGrid& items = gridInvoice->SetExpandButton("InvoiceID", dsItem.get());
  gridItem = &items;
  gridItem->setObjectName("gridItem");
  SetupRecordGrid(*gridItem, false);
  // The inner grid gets no layout file, and FormClose saves the two outer grids alone, so its
  // columns start from the widths below each time.
  gridItem->SetKeepLayout(false);
  AddRecordColumns(*gridItem, {{"ProductNo", "Product No", 80},
                               {"Product", "Product", 160},
                               {"ItemPrice", "Price", 70},
                               {"ItemQuantity", "Quantity", 60},
                               {"ItemDiscount", "Discount", 70},
                               {"ItemTotal", "Total", 70}});
  column->addWidget(gridInvoice, 1);
  return tab;
}

QWidget* TfrmCustomer::BuildEmailLogTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tabEmailLog");
  auto* column = new QVBoxLayout(tab);
  btnNewEmail = NewToolButton(tab, "btnNewEmail", "Create New Email");
  btnDelEmail = NewToolButton(tab, "btnDelEmail", "Delete Selected Email");
  btnSaveEmail = NewToolButton(tab, "btnSaveEmail", "Save Selected Email to File");
  column->addLayout(NewButtonRow({btnNewEmail, btnDelEmail, btnSaveEmail}));

  gridEmailLog = NewRecordGrid(tab, "gridEmailLog", dsEmailLog.get(),
                               {{"EmailDate", "Date", 80},
                                {"EmailTime", "Time", 70},
                                {"To", "To", 160},
                                {"Subject", "Subject", 200},
                                {"CC", "CC", 100},
                                {"BCC", "BCC", 100}});
  // Column 1 is EmailTime. The measured width replaces the declared 70 before LoadLayout runs, so
  // a stored layout still has the last word.
  gridEmailLog->Columns().SetWidth(1, EmailTimeWidth(*gridEmailLog));
  gridEmailLog->SetLayoutFile(FContext.App.IniFileName(), "gridEmailLog");
  gridEmailLog->LoadLayout();
  column->addWidget(gridEmailLog, 1);
  return tab;
}

// Each command button works exactly when the composition gave it a
// command; without one it is shown disabled.
void TfrmCustomer::BindCommandButtons() {
  const TCustomerCommands& commands = FContext.Commands;
  // The click handlers keep these pointers after this method returns. They must therefore point at
  // the commands inside FContext and not at local copies.
  const std::pair<QToolButton*, const TCustomerCommands::TCommand*> bindings[] = {
      {btnReports, &commands.Reports},     {btnPrint, &commands.PrintInvoice}, {btnEmail, &commands.EmailInvoice},
      {btnNewEmail, &commands.NewEmail},   {btnDelEmail, &commands.DeleteEmail},
      {btnSaveEmail, &commands.SaveEmail},
  };
  for (const auto& [button, command] : bindings) {
    // An empty command converts to false: its button is disabled and, by the continue below, never
    // connected, so a click cannot call an empty function.
    button->setEnabled(static_cast<bool>(*command));
    if (!*command) continue;
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // by its plain name. The command gets this window as its argument and can read the current
    // customer, invoice or email from it.
    connect(button, &QToolButton::clicked, this, [this, command = command] { RunGuarded([&] { (*command)(*this); }); });
  }
  // OpenEmail has no button of its own; a double click in the log runs it. Without the command
  // nothing is connected.
  if (commands.OpenEmail)
    connect(gridEmailLog, &TDBGrid::doubleClicked, this,
            [this] { RunGuarded([&] { FContext.Commands.OpenEmail(*this); }); });
}

void TfrmCustomer::ConnectHandlers() {
  connect(btnAddCust, &QToolButton::clicked, this, Guarded(this, &TfrmCustomer::btnAddCustClick));
  connect(btnEdit, &QToolButton::clicked, this, Guarded(this, &TfrmCustomer::btnEditClick));
  connect(btnSearch, &QToolButton::clicked, this, Guarded(this, &TfrmCustomer::btnSearchClick));
  connect(btnProduct, &QToolButton::clicked, this, Guarded(this, &TfrmCustomer::btnProductClick));
  connect(btnHelp, &QToolButton::clicked, this, Guarded(this, &TfrmCustomer::btnHelpClick));
  // Both buttons and the grid's double click share one handler, so each connection passes its own
  // sender along. The handler tells adding from editing by that pointer.
  for (QObject* sender : {static_cast<QObject*>(btnNewInvoice), static_cast<QObject*>(btnEditInvoice)})
    connect(static_cast<QToolButton*>(sender), &QToolButton::clicked, this,
            [this, sender] { RunGuarded([&] { btnNewInvoiceClick(sender); }); });
  connect(gridInvoice, &TDBGrid::doubleClicked, this,
          [this] { RunGuarded([&] { btnNewInvoiceClick(gridInvoice); }); });
  connect(gridInvoice, &TDBGrid::titleButtonClick, this,
          Guarded(this, &TfrmCustomer::gridInvoiceTitleButtonClick));
  gridInvoice->SetOnCalcTitleImage([this](const std::string& field) { return gridInvoiceCalcTitleImage(field); });
  // The dataset callbacks must be set before FormCreate opens the queries; otherwise the first
  // rows would be read without their calculated fields and the first position would go unreported.
  dsCustomer->SetOnDataChange([this](dataset::TDataSource&, dataset::TField* field) { dsCustomerDataChange(field); });
  qryCustomer->SetOnCalcFields([this](dataset::TDataSet& dataSet) { qryCustomerCalcFields(dataSet); });
  qryInvoice->SetAfterScroll([this](dataset::TDataSet& dataSet) { qryInvoiceAfterScroll(dataSet); });
}

void TfrmCustomer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event again when a hidden window reappears, and FormShow is meant for the
  // first one. The flag is set before the call, so a FormShow that fails is not repeated at the
  // next showing.
  if (FShown) return;
  FShown = true;
  RunGuarded([&] { FormShow(); });
}

// ---- Handlers ----

namespace {

// A stored record number the list no longer reaches (customers deleted
// since, or a hand-edited settings file) would leave the program without
// its hub: past the end means the last customer, below 1 the first.
int ClampedRecNo(int stored, int count) { return std::clamp(stored, 1, std::max(count, 1)); }

std::string TextOf(const dataset::TDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->GetAsString();
}

}  // namespace

void TfrmCustomer::FormCreate() {
  // Masters open before their details, because a detail takes its parameter from the master's
  // current row. Until qryItem is open, UpdateCustomerTotals returns at once, so scrolls during
  // the first two openings compute no sums.
  qryCustomer->Open();
  qryInvoice->Open();
  qryItem->Open();
  qryEmailLog->Open();
  if (qryCustomer->IsEmpty()) return;
  const int stored = FContext.App.Settings().ReadInteger("Customer", "Record", 1);
  // With 120 customers a stored 500 becomes 120 and a stored 0 becomes 1. The move comes after all
  // four queries are open, so the dependent lists follow it.
  qryCustomer->SetRecNo(ClampedRecNo(stored, qryCustomer->GetRecordCount()));
}

// Makes sure the footers are filled when the window first appears, whatever updates were skipped
// while the queries were opening.
void TfrmCustomer::FormShow() { UpdateCustomerTotals(); }

void TfrmCustomer::FormClose() {
  // The place is stored as a record number and not as an ID, which is why FormCreate has to clamp
  // it. With no customers the number stored earlier is left alone.
  if (qryCustomer->GetActive() && !qryCustomer->IsEmpty())
    FContext.App.Settings().WriteInteger("Customer", "Record", qryCustomer->GetRecNo());
  gridInvoice->SaveLayout();
  gridEmailLog->SaveLayout();
}

// Shows the new customer once the dialog posted it.
void TfrmCustomer::btnAddCustClick() {
  TfrmCustomerDetail detail(FContext, this);
  detail.tblCustomer->Insert();
  // Read while the inserted row is current; after the dialog this ID is the one way to find the
  // new customer in the reopened list.
  const std::string customerId = TextOf(*detail.tblCustomer, "CustomerID");
  if (FContext.App.Prompts().ShowModal(detail) != QDialog::Accepted) {
    // An ending other than OK drops the row inserted above, and this window's list stays as it
    // was.
    detail.tblCustomer->Cancel();
    return;
  }
  Reopen(*qryCustomer);
  LocateId(*qryCustomer, "CustomerID", customerId);
}

void TfrmCustomer::btnEditClick() {
  // Taken before the dialog and the closing of the queries, since the list's position does not
  // outlast a close.
  const std::string customerId = CurrentCustomerId();
  // With no customer at all, editing makes the first one.
  if (customerId.empty()) return btnAddCustClick();
  TfrmCustomerDetail detail(FContext, this);
  // The dialog works on its own table, which must first be moved to the same customer. If the row
  // is not found there, the edit ends without showing the dialog.
  if (!LocateId(*detail.tblCustomer, "CustomerID", customerId)) return;
  detail.tblCustomer->Edit();
  if (FContext.App.Prompts().ShowModal(detail) != QDialog::Accepted) {
    detail.tblCustomer->Cancel();
    return;
  }
  // Details close before their master and reopen after it is back on the edited customer. Opened
  // earlier, they would first load invoices and items for whichever row the reopened list starts
  // on. While qryItem is closed UpdateCustomerTotals does nothing, so the footers do not pass
  // through another customer's sums.
  qryItem->Close();
  qryInvoice->Close();
  qryCustomer->Close();
  qryCustomer->Open();
  LocateId(*qryCustomer, "CustomerID", customerId);
  qryInvoice->Open();
  qryItem->Open();
}

void TfrmCustomer::btnSearchClick() { SearchCustomer(); }

void TfrmCustomer::btnProductClick() {
  TfrmProduct products(FContext, this);
  FContext.App.Prompts().ShowModal(products);
}

void TfrmCustomer::btnHelpClick() {}

void TfrmCustomer::btnNewInvoiceClick(QObject* sender) {
  // An invoice belongs to a customer; without one there is nothing to bill.
  if (CurrentCustomerId().empty()) return;
  // Adding takes the New button alone; the Edit button and a double click in the grid work on the
  // current invoice and do nothing when there is none.
  const bool adding = sender == btnNewInvoice;
  std::string invoiceId;
  if (!adding) {
    invoiceId = CurrentInvoiceId();
    if (invoiceId.empty()) return;
  }

  TfrmInvoice invoice(FContext, this);
  if (adding) {
    invoice.tblInvoice->Insert();
    invoiceId = invoice.CurrentInvoiceId();
    // A new invoice starts with the user's tax rate. Editing skips this line, so an existing
    // invoice keeps the rate it was stored with.
    invoice.tblInvoice->FieldByName("InvoiceTax")->SetAsFloat(FContext.App.UserTaxRate());
  } else {
    if (!LocateId(*invoice.tblInvoice, "InvoiceID", invoiceId)) return;
    invoice.tblInvoice->Edit();
  }

  if (FContext.App.Prompts().ShowModal(invoice) == QDialog::Accepted) {
    // Close has just read the invoice's lines to store its totals.
    if (invoice.Totals().HasLines) {
      LocateId(*qryInvoice, "InvoiceID", invoiceId);
    } else {
      // An invoice with nothing on it is not kept, whether it was new or
      // all its lines were removed.
      if (LocateId(*invoice.tblInvoice, "InvoiceID", invoiceId)) invoice.tblInvoice->Delete();
      // Rereads the list so that the removed invoice no longer shows in it.
      Reopen(*qryInvoice);
    }
  }
  // Redone after a cancelled dialog as well, so the footers match what is stored whatever the
  // dialog did.
  UpdateCustomerTotals();
}

// A null field means the row as a whole changed, a given one that a single field did. Another
// customer can only come with the former, so the IDs are compared in that case alone.
void TfrmCustomer::dsCustomerDataChange(dataset::TField* field) {
  const bool empty = qryCustomer->IsEmpty();
  // An empty list is reported as record 0 of 0 without asking the query for a position it does not
  // have.
  const int recNo = empty ? 0 : qryCustomer->GetRecNo();
  const int count = empty ? 0 : qryCustomer->GetRecordCount();
  if (FContext.ShowRecordPosition) FContext.ShowRecordPosition(QString::asprintf(" Record: %d of %d ", recNo, count));
  // Another customer: the footers must not keep the previous one's sums
  // (a customer without invoices brings no invoice scroll to redo them).
  // The invoice list follows the customer before this runs, so for a
  // customer with invoices its scroll has summed them already.
  if (!field && FTotalsCustomerId != CurrentCustomerId()) UpdateCustomerTotals();
}

void TfrmCustomer::qryCustomerCalcFields(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("WorkPhExt")
      ->SetAsString(WorkPhExtText(TextOf(dataSet, "WorkPhone"), TextOf(dataSet, "Extension")));
  // A customer whose city is gone from the list shows no city line.
  const dataset::TField* city = dataSet.FieldByName("City");
  // City "Dayton", State "OH" and Zip "45402" give "Dayton, OH 45402". The test is for null, which
  // the outer join yields when no city row matches.
  dataSet.FieldByName("CityStZip")
      ->SetAsString(city->GetIsNull()
                        ? std::string()
                        : city->GetAsString() + ", " + TextOf(dataSet, "State") + " " + TextOf(dataSet, "Zip"));
}

// The sums cover the whole customer, so moving between two invoices gives the same figures; the
// call matters when the list was reread or belongs to another customer.
void TfrmCustomer::qryInvoiceAfterScroll(dataset::TDataSet& /*dataSet*/) { UpdateCustomerTotals(); }

void TfrmCustomer::gridInvoiceTitleButtonClick(const QString& fieldName) {
  // InvoiceID is the key by which the sort returns to the row that was current. The answer is not
  // needed: a title that does not sort changes nothing.
  ApplyTitleSort(*qryInvoice, InvoiceSortColumns(), fieldName.toStdString(), "InvoiceID");
}

int TfrmCustomer::gridInvoiceCalcTitleImage(const std::string& fieldName) {
  // The sort state is kept nowhere but in the last line of the SQL, so the image cannot disagree
  // with the order shown. Here -1 stands for a title without an image.
  return TitleImage(InvoiceSortColumns(), LastSqlLine(qryInvoice->GetSQL()), fieldName).value_or(-1);
}

void TfrmCustomer::UpdateCustomerTotals() {
  // The item query is the last of the chain to open and the first to close, so a closed one means
  // the lists are being opened or reread and sums would be premature.
  if (!qryItem->GetActive()) return;
  const std::string customerId = CurrentCustomerId();
  // Without a customer the default totals are shown and no sums are looked up for an empty ID.
  const TCustomerTotals totals = customerId.empty() ? TCustomerTotals{} : CustomerTotals(customerId);
  const std::pair<const char*, tarn::TCurrency> footers[] = {
      {"InvoiceTotal", totals.Total}, {"InvoicePayments", totals.Payments}, {"InvoiceBalance", totals.Balance}};
  for (const auto& [field, value] : footers)
    gridInvoice->SetColumnFooter(field, QString::fromStdString(FormatMoney(value)));
  // Set last: if computing or showing the sums throws, the old ID stays, and the next change to
  // that customer's row tries again.
  FTotalsCustomerId = customerId;
}

void TfrmCustomer::SearchCustomer() {
  // With no customers there is nothing to choose from, so the dialog is not opened.
  if (qryCustomer->IsEmpty()) return;
  const std::string customerId = CurrentCustomerId();
  TfrmSearch search(FContext, this);
  TGridColumns& columns = search.gridSearch->Columns();
  // The ID column is hidden but stays in the query, as the choice is read from it by ID. IndexOf
  // is tested first because the grid may have no such column.
  if (const int idColumn = columns.IndexOf("CustomerID"); idColumn >= 0) columns.SetVisible(idColumn, false);
  // Starts the search on the customer shown now, so accepting at once leads back to the same one.
  LocateId(*search.qrySearch, "CustomerID", customerId);
  search.lblRecordCount->setText(QString("Total Records: %1").arg(search.qrySearch->GetRecordCount()));
  if (FContext.App.Prompts().ShowModal(search) != QDialog::Accepted) return;
  const std::string chosen = search.CurrentCustomerId();
  // Moving the customer query is enough: the linked lists follow, and dsCustomerDataChange sees
  // the new ID and redoes the footers. An empty choice leaves the window where it was.
  if (!chosen.empty()) LocateId(*qryCustomer, "CustomerID", chosen);
}

}  // namespace belvane
