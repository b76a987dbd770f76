/*
 * Edits one invoice with its items and payments. tblInvoice follows the customer window's current
 * customer, and the two queries follow tblInvoice through dsInvoice. The amounts shown come from
 * FLines, which ReadItems and ReadPayments fill and ShowTotals combines with the invoice's terms
 * into FShown. Items and payments are stored as soon as each is changed, while the invoice row
 * waits for Close; a mark (FMark) covers the time between. Every way of leaving ends in
 * btnCloseClick, which stores the totals, posts the row and clears the mark.
 */
#include "app/records/frmInvoice.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "app/records/DatabaseTransaction.h"
#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/InvoiceMath.h"
#include "app/records/ItemMath.h"
#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/records/RecordsContext.h"
#include "app/records/StockChanges.h"
#include "app/records/ToolButton.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmItem.h"
#include "app/records/frmPayment.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/FormSize.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBCheckBox.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

// For a dialog left without OK, whose row may still be inserted or in edit. A row in neither state
// is left alone.
void CancelIfEditing(dataset::TDataSet& dataSet) {
  if (IsEditing(dataSet)) dataSet.Cancel();
}

// Cuts off the time of day, which is the fraction of the value: 45000.75 becomes 45000.
double Today(const TClock& clock) { return std::trunc(clock.Now()); }

}  // namespace

// The order matters: controls bind to the sources made in BuildDatasets, and the handlers must be
// in place before FormCreate opens the datasets, because those openings set the flags that tell
// FormShow what is still unread.
TfrmInvoice::TfrmInvoice(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FMark(context.App.DataDir()), FRegistration(context.Windows, *this) {
  setObjectName("frmInvoice");
  setWindowTitle("Invoice");
  KeepCaptionWhole(*this);
  // No border icons: the window is left through Close only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  BuildDatasets();
  BuildControls();
  ConnectHandlers();
  FormCreate();
}

// Defaulted here, where the dataset types are complete, as deleting through unique_ptr requires.
TfrmInvoice::~TfrmInvoice() = default;

// The id under which lines are read and compared. It is empty while tblInvoice is closed, so
// callers need no check of their own.
std::string TfrmInvoice::CurrentInvoiceId() const {
  if (!tblInvoice->GetActive()) return {};
  return tblInvoice->FieldByName("InvoiceID")->GetAsString();
}

// ---- Building ----

void TfrmInvoice::BuildDatasets() {
  TfrmCustomer* customer = FContext.Windows.Customer();
  // Checked before any dataset is made, because the customer window's dsCustomer is the master of
  // tblInvoice and there is nothing to link to without it.
  if (customer == nullptr) throw std::logic_error("The invoice window needs the customer window open");

  tblInvoice = ProgramTable("invoice", "CustomerID");
  DeclareTableFields(*tblInvoice, "invoice");
  // Limits the table to the invoices of the customer current in the customer window; a new
  // position there changes which invoices can be reached here.
  tblInvoice->SetMasterSource(customer->dsCustomer.get());
  tblInvoice->SetMasterFields("CustomerID");
  dsInvoice = NewSource(*tblInvoice);

  // The outer joins keep a line in the list when its product or category no longer exists; the
  // joined columns are then null. Inner joins would hide such a line from the grid.
  qryItem = ProgramQuery({
      "SELECT P.ProductNo, P.Product, I.ProductID, I.ItemPrice, I.ItemQuantity, I.ItemDiscount, I.ItemTotal, "
      "RUNSUM(I.ItemTotal) AS ItemTotalSum, C.Category, I.ItemID, C.CategoryID, I.InvoiceID",
      "FROM \"ITEM\" I LEFT OUTER JOIN \"PRODUCT\" P ON (I.ProductID = P.ProductID)",
      "LEFT OUTER JOIN \"CATEGORY\" C ON (C.CategoryID = P.CategoryID)",
      "WHERE I.InvoiceID = :InvoiceID",
      "GROUP BY I.ItemID",
      "ORDER BY P.ProductNo",
  });
  // ItemID and CategoryID have no grid column, but btnNewItemClick and btnDelItemClick find the
  // line, and the former its category, by them.
  DeclareFields(*qryItem, {
                              {"ProductNo", ft::String, 20},
                              {"Product", ft::String, 200},
                              {"ProductID", ft::String, 8},
                              {"ItemPrice", ft::Currency},
                              {"ItemQuantity", ft::Integer},
                              {"ItemDiscount", ft::Currency},
                              {"ItemTotal", ft::Currency},
                              {"Category", ft::String, 50},
                              {"ItemID", ft::String, 8},
                              {"CategoryID", ft::String, 8},
                              {"InvoiceID", ft::String, 8},
                          });
  // Supplies :InvoiceID from the current invoice row, so the list follows the invoice without code
  // here. qryPayment is linked the same way.
  qryItem->SetDataSource(dsInvoice.get());
  dsItem = NewSource(*qryItem);

  qryPayment =
      ProgramQuery({"SELECT *", "FROM PAYMENT P", "WHERE P.InvoiceID = :InvoiceID", "ORDER BY P.PaymentDate DESC"});
  DeclareTableFields(*qryPayment, "payment");
  qryPayment->SetDataSource(dsInvoice.get());
  dsPayment = NewSource(*qryPayment);
}

void TfrmInvoice::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* header = new QGridLayout;
  edtInvoiceDate = NewBound<TDBDateEdit>(this, "edtInvoiceDate", dsInvoice.get(), "InvoiceDate");
  edtInvoiceNo = NewNumberBox(this, "edtInvoiceNo", dsInvoice.get(), "InvoiceNo", TNumberKind::WholeNumber);
  edtTaxRate = NewNumberBox(this, "edtTaxRate", dsInvoice.get(), "InvoiceTax", TNumberKind::Rate);
  // A plain label and not a bound box: the balance is worked out from the lines, and ShowTotals
  // writes it.
  lblBalance = new QLabel(this);
  lblBalance->setObjectName("lblBalance");
  lblBalance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const std::pair<const char*, QWidget*> fields[] = {
      {"Invoice Date", edtInvoiceDate}, {"Invoice No", edtInvoiceNo}, {"Tax Rate", edtTaxRate}, {"Balance", lblBalance}};
  // Caption and control share a column, and the column moves on only after the control is placed:
  // Invoice Date takes column 0, Balance column 3.
  int column = 0;
  for (const auto& [caption, control] : fields) {
    header->addWidget(new QLabel(caption, this), 0, column);
    header->addWidget(control, 1, column++);
  }
  layout->addLayout(header);

  Panel5 = new QWidget(this);
  Panel5->setObjectName("Panel5");
  // The item area keeps its designed height; the payments take the rest.
  Panel5->setMinimumSize(642, 210);
  Panel5->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* items = new QVBoxLayout(Panel5);
  items->setContentsMargins(0, 0, 0, 0);
  btnNewItem = NewToolButton(Panel5, "btnNewItem", "Add New Item");
  btnEditItem = NewToolButton(Panel5, "btnEditItem", "Edit Selected Item");
  btnDelItem = NewToolButton(Panel5, "btnDelItem", "Delete Selected Item");
  items->addLayout(NewButtonRow({btnNewItem, btnEditItem, btnDelItem}));
  gridItem = NewRecordGrid(Panel5, "gridItem", dsItem.get(),
                           {{"ProductNo", "Product No", 80},
                            {"Product", "Product", 200},
                            {"ItemPrice", "Price", 70},
                            {"ItemQuantity", "Quantity", 60},
                            {"ItemDiscount", "Discount", 70},
                            {"ItemTotal", "Total", 80}});
  gridItem->SetShowFooter(true);
  // Pointed at the settings file like the other grids, but the invoice's
  // grids always open in their designed layout.
  gridItem->SetLayoutFile(FContext.App.IniFileName(), "gridItem");
  gridItem->SetKeepLayout(false);
  items->addWidget(gridItem, 1);
  layout->addWidget(Panel5);

  auto* payments = new QVBoxLayout;
  btnAddPayment = NewToolButton(this, "btnAddPayment", "Add New Payment");
  btnEditPayment = NewToolButton(this, "btnEditPayment", "Edit Selected Payment");
  btnDelPayment = NewToolButton(this, "btnDelPayment", "Delete Selected Payment");
  payments->addLayout(NewButtonRow({btnAddPayment, btnEditPayment, btnDelPayment}));
  gridPayment = NewRecordGrid(this, "gridPayment", dsPayment.get(),
                              {{"PaymentDate", "Payment Date", 90},
                               {"CheckNo", "Check No.", 70},
                               {"PaymentDescription", "Description", 300},
                               {"Amount", "Amount", 80}});
  gridPayment->SetShowFooter(true);
  gridPayment->SetLayoutFile(FContext.App.IniFileName(), "gridPayment");
  gridPayment->SetKeepLayout(false);
  payments->addWidget(gridPayment, 1);
  layout->addLayout(payments, 1);

  auto* bottom = new QHBoxLayout;
  chkTaxIncludesDiscount = new TDBCheckBox("Tax Includes Discounts", this);
  chkTaxIncludesDiscount->setObjectName("chkTaxIncludesDiscount");
  chkTaxIncludesDiscount->SetDataSource(dsInvoice.get());
  chkTaxIncludesDiscount->SetDataField("TaxIncludesDiscount");
  btnClose = NewPushButton(this, "btnClose", "&Close");
  bottom->addWidget(chkTaxIncludesDiscount);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  layout->addLayout(bottom);

  // Only the key under which the placement is kept is set here. FormCreate names the file and then
  // loads the placement.
  FormSize1 = new TFormSize(this, FContext.App.AppDir());
  FormSize1->setObjectName("FormSize1");
  FormSize1->SetSaveKey("Invoice Form");
  FormSize1->Loaded();
}

void TfrmInvoice::ConnectHandlers() {
  connect(btnClose, &QPushButton::clicked, this, Guarded(this, &TfrmInvoice::btnCloseClick));
  // The sender is passed on because one handler serves both adding and editing. Only btnNewItem
  // means a new line; the edit button and the grid's double-click both mean the selected one. The
  // payment handlers work alike.
  for (QToolButton* sender : {btnNewItem, btnEditItem})
    connect(sender, &QToolButton::clicked, this, [this, sender] { RunGuarded([&] { btnNewItemClick(sender); }); });
  connect(gridItem, &TDBGrid::doubleClicked, this, [this] { RunGuarded([&] { btnNewItemClick(gridItem); }); });
  connect(btnDelItem, &QToolButton::clicked, this, Guarded(this, &TfrmInvoice::btnDelItemClick));
  for (QToolButton* sender : {btnAddPayment, btnEditPayment})
    connect(sender, &QToolButton::clicked, this, [this, sender] { RunGuarded([&] { btnAddPaymentClick(sender); }); });
  connect(gridPayment, &TDBGrid::doubleClicked, this,
          [this] { RunGuarded([&] { btnAddPaymentClick(gridPayment); }); });
  connect(btnDelPayment, &QToolButton::clicked, this, Guarded(this, &TfrmInvoice::btnDelPaymentClick));

  tblInvoice->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblInvoiceNewRecord(dataSet); });
  // The shown total follows the tax rate and the check box as soon as
  // either changes, so what the window shows is what Close will store.
  dsInvoice->SetOnDataChange([this](dataset::TDataSource&, dataset::TField* field) {
    // A null field reports a change of the whole record, such as a move to another invoice. That
    // is left to the scroll handlers of the two lists, which the move reopens.
    if (field != nullptr &&
        (field->GetFieldName() == "InvoiceTax" || field->GetFieldName() == "TaxIncludesDiscount"))
      UpdateItemTotals();
  });
  qryItem->SetAfterScroll([this](dataset::TDataSet& dataSet) { qryItemAfterScroll(dataSet); });
  qryPayment->SetAfterScroll([this](dataset::TDataSet& dataSet) { qryPaymentAfterScroll(dataSet); });
  gridItem->SetOnUpdateFooter([this](TDBGrid& grid) { gridItemUpdateFooter(grid); });
  gridPayment->SetOnUpdateFooter([this](TDBGrid& grid) { gridPaymentUpdateFooter(grid); });
}

void TfrmInvoice::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunGuarded([&] {
    // Taken once, at the first showing, when the caller has already placed the window and begun
    // its insert or edit. This snapshot is what InvoiceTyped compares with and PutBackPostedFields
    // restores. Spontaneous events, such as a return from being minimised, do not take it.
    if (!event->spontaneous() && !FPostedFields && tblInvoice->GetActive()) FPostedFields = InvoiceFieldsOf(*tblInvoice);
    FormShow();
  });
}

// Escape arrives here. The base reject() is not called, since it would hide the window with the
// invoice's totals not yet stored.
void TfrmInvoice::reject() {
  RunGuarded([&] { LeaveAsking(); });
}

void TfrmInvoice::closeEvent(QCloseEvent* event) {
  // Refused here; btnCloseClick hides the window itself once the invoice
  // is stored.
  event->ignore();
  // A close request can also reach a window already hidden; asking then would concern an invoice
  // that is already finished.
  if (isVisible()) RunGuarded([&] { LeaveAsking(); });
}

// Both answers end in btnCloseClick, because items and payments changed meanwhile are already
// stored and the totals must be brought in line with them even when the typed fields are dropped.
// A missing or used Invoice No therefore keeps the window open on either path.
void TfrmInvoice::LeaveAsking() {
  CloseAsking(
      FContext.App.Prompts(), InvoiceTyped(), [&] { btnCloseClick(); },
      [&] {
        // Has to come before the close, which works out the totals from the fields as they stand.
        // With a tax rate of 6 changed to 8 and then dropped, the totals are stored for 6.
        PutBackPostedFields();
        btnCloseClick();
      });
}

bool TfrmInvoice::InvoiceTyped() {
  if (!IsEditing(*tblInvoice)) return false;
  // A text its field cannot take is typed too.
  if (!TakePendingEntry(*tblInvoice)) return true;
  // Values are compared, not keystrokes, so a field typed over and then set back does not count.
  // Before the first showing there is no snapshot, and nothing counts as typed.
  return FPostedFields && !SameTypedFields(InvoiceFieldsOf(*tblInvoice), *FPostedFields);
}

void TfrmInvoice::PutBackPostedFields() {
  if (!IsEditing(*tblInvoice)) return;
  if (FPostedFields) PutTypedFields(*tblInvoice, *FPostedFields);
  // A box still holding a text its field could not take drops it and
  // shows the field again.
  tblInvoice->DataEvent(dataset::TDataEvent::RecordChange);
}

// Called before a line is changed. From then until the invoice is posted, the stored lines and the
// stored totals may disagree; the mark holds the invoice's fields for that time, and btnCloseClick
// clears it after its Post.
void TfrmInvoice::MarkLinesChanging() { FMark.Write(InvoiceFieldsOf(*tblInvoice)); }

// Called once a line change is stored. The fields as they stand become the new snapshot, so what
// was typed before the change can no longer be dropped: with the tax rate set from 6 to 8 and a
// payment then added, a later drop goes back to 8.
void TfrmInvoice::LinesChanged() { FPostedFields = InvoiceFieldsOf(*tblInvoice); }

// ---- Handlers ----

void TfrmInvoice::FormCreate() {
  FormSize1->SetSaveName(FContext.App.IniFileName());
  FormSize1->LoadPlacement();
  // The master opens first, so the two queries find an InvoiceID for their parameter.
  tblInvoice->Open();
  qryItem->Open();
  qryPayment->Open();
}

void TfrmInvoice::FormShow() {
  const bool first = !FShownBefore;
  FShownBefore = true;
  // Up to its first showing the window was only made and placed on its
  // invoice, and the openings of its lists left their lines unread
  // (qryItemAfterScroll): they are read now, once. Lines read before for
  // the invoice now current, with no opening since, are the stored lines
  // still, and a scan of the tables for them again would read the same.
  const std::string invoiceId = CurrentInvoiceId();
  // All the conditions are needed: a pending flag means the list was opened again after the read,
  // and another id means the lines belong to an invoice the window stood on earlier. On later
  // showings first is false and both halves are read again.
  const bool itemsRead = first && !FItemsPending && FItemsReadFor == invoiceId;
  const bool paymentsRead = first && !FPaymentsPending && FPaymentsReadFor == invoiceId;
  if (!itemsRead) ReadItems();
  if (!paymentsRead) ReadPayments();
  // The invoice's terms may have changed since.
  ShowTotals();
}

void TfrmInvoice::tblInvoiceNewRecord(dataset::TDataSet& dataSet) {
  const std::string invoiceId = FContext.App.NewRecordID();
  dataSet.FieldByName("InvoiceID")->SetAsString(invoiceId);
  dataSet.FieldByName("InvoiceDate")->SetAsDateTime(Today(FContext.App.Clock()));
  if (TfrmCustomer* customer = FContext.Windows.Customer())
    dataSet.FieldByName("CustomerID")->SetAsString(customer->CurrentCustomerId());
  // With no next number to offer, the field stays empty and the user is told. The window can still
  // be filled in, but btnCloseClick will not store the invoice until a number is entered.
  if (const std::optional<int> number = NextInvoiceNo(invoiceId))
    dataSet.FieldByName("InvoiceNo")->SetAsInteger(*number);
  else
    FContext.App.Prompts().Box(kNoNextInvoiceNo, TBoxIcon::Information, TBoxButtons::Ok);
}

// Reads the items afresh, but the payments only if they were never read since their list opened.
// So totals asked for before the first showing are still complete, and later calls read just the
// half that changed.
void TfrmInvoice::UpdateItemTotals() {
  if (!qryItem->GetActive()) return;
  ReadItems();
  if (FPaymentsPending) ReadPayments();
  ShowTotals();
}

// The mirror of UpdateItemTotals: payments are read each time, items only when pending.
void TfrmInvoice::UpdatePaymentTotals() {
  if (!qryPayment->GetActive()) return;
  ReadPayments();
  if (FItemsPending) ReadItems();
  ShowTotals();
}

// Notes which invoice the lines belong to and clears the pending flag; FormShow relies on both to
// skip a second read. With the query closed nothing is read and the flag stays as it was.
void TfrmInvoice::ReadItems() {
  if (!qryItem->GetActive()) return;
  const std::string invoiceId = CurrentInvoiceId();
  ReadItemLines(invoiceId, FLines);
  FItemsReadFor = invoiceId;
  FItemsPending = false;
}

void TfrmInvoice::ReadPayments() {
  if (!qryPayment->GetActive()) return;
  const std::string invoiceId = CurrentInvoiceId();
  // FLines is shared with ReadItems, each filling its own half, so one half can be read again
  // without the other.
  ReadPaymentLines(invoiceId, FLines);
  FPaymentsReadFor = invoiceId;
  FPaymentsPending = false;
}

// The terms come from the row being edited, so a tax rate or check box not yet posted already
// counts. FShown must be set first, because both footers and the label only read it.
void TfrmInvoice::ShowTotals() {
  FShown = InvoiceTotals(FLines, InvoiceTermsOf(*tblInvoice));
  gridItemUpdateFooter(*gridItem);
  gridPaymentUpdateFooter(*gridPayment);
  lblBalance->setText(QString::fromStdString(FormatMoney(FShown.Balance)));
}

// Stores the invoice and closes the window. Both checks of the number come before anything is
// written, and accept() comes last, so an early return leaves the window open with its entries.
void TfrmInvoice::btnCloseClick() {
  WritePendingEntry(*tblInvoice);
  dataset::TField* number = tblInvoice->FieldByName("InvoiceNo");
  if (number->GetIsNull()) {
    FContext.App.Prompts().Box("Please enter an Invoice No and try again", TBoxIcon::Information, TBoxButtons::Ok);
    return;
  }
  const std::string invoiceId = CurrentInvoiceId();
  // The invoice's own id goes along so that its own number is not taken for a used one.
  if (InvoiceNoUsed(number->GetAsInteger(), invoiceId)) {
    FContext.App.Prompts().Box("Invoice No has been used before.  Enter a new Invoice No.", TBoxIcon::Information,
                               TBoxButtons::Ok);
    return;
  }

  // The items and payments as stored now, worked out as the window shows
  // them: what is stored is what the window shows last.
  FLines = ReadInvoiceLines(invoiceId);
  ShowTotals();
  // The row may not be in edit at this point, and fields can be set only in a row that is.
  if (!IsEditing(*tblInvoice)) tblInvoice->Edit();
  MoneyToField(*tblInvoice->FieldByName("InvoiceTotal"), FShown.Total);
  MoneyToField(*tblInvoice->FieldByName("InvoicePayments"), FShown.Payments);
  MoneyToField(*tblInvoice->FieldByName("InvoiceBalance"), FShown.Balance);
  // Stored as it is now, should the run end before the mark goes.
  if (FMark.Marked()) MarkLinesChanging();
  tblInvoice->Post();
  // Only after Post has returned. If Post throws, the mark stays, as the stored totals may still
  // not match the lines.
  FMark.Clear();

  if (TfrmCustomer* customer = FContext.Windows.Customer()) {
    // The customer window lists invoices from a query result, which shows the new totals only when
    // opened again. Reopening loses the position, so the invoice is located afresh.
    Reopen(*customer->qryInvoice);
    LocateId(*customer->qryInvoice, "InvoiceID", invoiceId);
  }
  accept();
}

void TfrmInvoice::btnNewItemClick(QObject* sender) {
  // Done before the dialog opens, so an entry still in a box is part of the snapshot that
  // LinesChanged takes afterwards.
  WritePendingEntry(*tblInvoice);
  auto dialog = std::make_unique<TfrmItem>(FContext, this);
  TfrmItem& item = *dialog;
  std::string itemId;
  if (sender == btnNewItem) {
    item.SetAddingItem(true);
    item.tblItem->Insert();
    // Kept now, while the inserted row is at hand, to find the line again in the reopened list
    // after OK.
    itemId = item.tblItem->FieldByName("ItemID")->GetAsString();
    item.txtProduct->setVisible(false);
    const std::string categoryId = FContext.App.Settings().ReadString("Category", "CategoryID", "");
    // A new line starts in the category kept in the settings; with none kept, the category table
    // stays where it is.
    if (!categoryId.empty()) LocateId(*item.tblCategory, "CategoryID", categoryId);
  } else {
    // Reached by the edit button or a double-click on an empty grid, where no line could be
    // edited.
    if (qryItem->IsEmpty()) return;
    itemId = qryItem->FieldByName("ItemID")->GetAsString();
    item.SetAddingItem(false);
    LocateId(*item.tblCategory, "CategoryID", qryItem->FieldByName("CategoryID")->GetAsString());
    // The line may have been deleted meanwhile; then nothing is edited.
    if (!LocateId(*item.tblItem, "ItemID", itemId)) return;
    item.tblItem->Edit();
    const dataset::TField* price = qryItem->FieldByName("ItemPrice");
    const dataset::TField* discount = qryItem->FieldByName("ItemDiscount");
    const std::int64_t quantity = qryItem->FieldByName("ItemQuantity")->GetAsInteger();
    // The percent and the total are filled in by hand here, worked out from the line's stored
    // quantity, price and discount.
    item.edtPercent->setText(
        QString::fromStdString(FormatNumber2(PercentOfDiscount(discount->GetAsFloat(), quantity, price->GetAsFloat()))));
    item.lblTotal->setText(QString::fromStdString(
        FormatMoney(ItemTotal(quantity, MoneyFromField(*price), MoneyFromField(*discount)))));
  }

  if (FContext.App.Prompts().ShowModal(item) == QDialog::Accepted) {
    // On OK the list is opened again to show the stored line, and the position is restored by id,
    // because a changed product can move the line in the ProductNo order.
    LinesChanged();
    Reopen(*qryItem);
    LocateId(*qryItem, "ItemID", itemId);
    UpdateItemTotals();
  } else {
    CancelIfEditing(*item.tblItem);
  }
}

// Deletes the selected line after asking, and returns its quantity to stock. The totals are
// refreshed here, but the invoice row gets them only at Close.
void TfrmInvoice::btnDelItemClick() {
  WritePendingEntry(*tblInvoice);
  if (qryItem->IsEmpty()) return;
  if (FContext.App.Prompts().Box("Delete Item?", TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes) return;
  const std::string itemId = qryItem->FieldByName("ItemID")->GetAsString();
  {
    // The quantity goes back to stock together with the line, or neither.
    TDatabaseTransaction transaction(FContext.DB);
    auto items = PrivateTable("item");
    // Nothing has been written yet at this point, so a line already gone leaves the stock
    // untouched.
    if (!LocateId(*items, "ItemID", itemId)) return;
    MarkLinesChanging();
    // A product no longer there has no stock to raise.
    AdjustOnHand(items->FieldByName("ProductID")->GetAsString(), items->FieldByName("ItemQuantity")->GetAsInteger());
    // Deleted after the stock is raised, because product and quantity are read from this very row:
    // a line of 3 adds 3 to the product on hand and then goes.
    items->Delete();
    transaction.Commit();
  }
  // Outside the block, so the transaction has ended before the list and the totals are read again.
  LinesChanged();
  Reopen(*qryItem);
  UpdateItemTotals();
}

// Follows the same course as btnNewItemClick: the payment's id is kept before the dialog, an
// accepted dialog leads to a fresh list and totals, and any other ending cancels the row.
void TfrmInvoice::btnAddPaymentClick(QObject* sender) {
  WritePendingEntry(*tblInvoice);
  auto dialog = std::make_unique<TfrmPayment>(FContext, this);
  TfrmPayment& payment = *dialog;
  std::string paymentId;
  if (sender == btnAddPayment) {
    payment.tblPayment->Insert();
    paymentId = payment.tblPayment->FieldByName("PaymentID")->GetAsString();
  } else {
    if (qryPayment->IsEmpty()) return;
    paymentId = qryPayment->FieldByName("PaymentID")->GetAsString();
    // The payment may have been deleted meanwhile; then nothing is edited.
    if (!LocateId(*payment.tblPayment, "PaymentID", paymentId)) return;
    payment.tblPayment->Edit();
  }

  if (FContext.App.Prompts().ShowModal(payment) == QDialog::Accepted) {
    LinesChanged();
    Reopen(*qryPayment);
    LocateId(*qryPayment, "PaymentID", paymentId);
    UpdatePaymentTotals();
  } else {
    CancelIfEditing(*payment.tblPayment);
  }
}

void TfrmInvoice::btnDelPaymentClick() {
  WritePendingEntry(*tblInvoice);
  if (qryPayment->IsEmpty()) return;
  if (FContext.App.Prompts().Box("Delete Payment?", TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes)
    return;
  // Only this one row changes, with no stock to adjust, so unlike an item's deletion it needs no
  // transaction around it.
  auto payments = PrivateTable("payment");
  if (!LocateId(*payments, "PaymentID", qryPayment->FieldByName("PaymentID")->GetAsString())) return;
  // Written before the deletion, so that a run ending right after it still leaves a mark.
  MarkLinesChanging();
  payments->Delete();
  LinesChanged();
  Reopen(*qryPayment);
  UpdatePaymentTotals();
}

// Until the window is first shown nothing shows its totals, and its lists
// open up to three times before it is (made on the customer's first
// invoice, placed on its own, put in edit): the lines are left for its
// showing to read once, unless something asks for the totals before.
void TfrmInvoice::qryItemAfterScroll(dataset::TDataSet& /*dataSet*/) {
  if (FShownBefore) {
    UpdateItemTotals();
  } else {
    FItemsPending = true;
  }
}

void TfrmInvoice::qryPaymentAfterScroll(dataset::TDataSet& /*dataSet*/) {
  if (FShownBefore) {
    UpdatePaymentTotals();
  } else {
    FPaymentsPending = true;
  }
}

// Shows the total that Close stores as InvoiceTotal, not a sum taken from the grid's rows. It
// reads only FShown, so the grid may call it at any time without a new scan.
void TfrmInvoice::gridItemUpdateFooter(TDBGrid& grid) {
  grid.SetColumnFooter("ItemTotal", QString::fromStdString(FormatMoney(FShown.Total)));
}

// The same figure that Close stores as InvoicePayments.
void TfrmInvoice::gridPaymentUpdateFooter(TDBGrid& grid) {
  grid.SetColumnFooter("Amount", QString::fromStdString(FormatMoney(FShown.Payments)));
}

}  // namespace belvane
