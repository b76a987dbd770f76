// The invoice window: one invoice of the current customer (number, date,
// tax rate, whether the tax is charged after the item discounts), its item
// lines and its payments, with the running total and balance. Closing it
// checks the number and stores the invoice's total, payments and balance.
//
// The customer window makes it for one invoice: it inserts into tblInvoice
// (a new invoice) or locates and edits the row, shows the window, and
// afterwards decides whether an invoice without items and payments goes
// again. The item and payment dialogs read the invoice through the
// registry.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "app/records/InvoiceFields.h"
#include "app/records/InvoiceMark.h"
#include "app/records/InvoiceTotals.h"
#include "app/records/WindowRegistry.h"
#include "engine/base/Currency.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset

namespace tarn {
class TTarnQuery;
class TTarnTable;
}  // namespace tarn

namespace belvane {

class TDBCheckBox;
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBNumericEdit;
class TFormSize;
struct TRecordsContext;

class TfrmInvoice : public QDialog {
  Q_OBJECT

 public:
  // Builds the window and opens tblInvoice (the customer window's
  // customer's invoices), qryItem and qryPayment. Needs the customer window
  // open; a second live invoice window raises.
  explicit TfrmInvoice(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmInvoice() override;

  // The invoice's InvoiceID (tblInvoice's current row).
  std::string CurrentInvoiceId() const;

  // The totals as last computed: shown while the window is open, stored by
  // Close (and then what the customer window keeps or deletes the invoice
  // by).
  const TInvoiceTotals& Totals() const { return FShown; }
  tarn::TCurrency ShownTotal() const { return FShown.Total; }
  tarn::TCurrency ShownPayments() const { return FShown.Payments; }
  // Rereads the stored items and recomputes the totals (at the tax rate and
  // check box as they stand), the item footer and the balance label; the
  // payments too when an opening of their list left them unread.
  void UpdateItemTotals();
  // Rereads the stored payments and recomputes the totals, the payment
  // footer and the balance label; the items too when left unread.
  void UpdatePaymentTotals();
  // Called right before an item or payment of the invoice is posted or
  // deleted: marks the invoice beside the data with its fields as they
  // stand, so that a run ending before Close leaves the next start what it
  // needs to store the invoice (LeftInvoices.h).
  void MarkLinesChanging();

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  // Table invoice, index CustomerID, master the customer window's dsCustomer.
  std::unique_ptr<tarn::TTarnTable> tblInvoice;
  std::unique_ptr<dataset::TDataSource> dsInvoice;
  // The invoice's items and payments (parameter InvoiceID from dsInvoice).
  std::unique_ptr<tarn::TTarnQuery> qryItem;
  std::unique_ptr<dataset::TDataSource> dsItem;
  std::unique_ptr<tarn::TTarnQuery> qryPayment;
  std::unique_ptr<dataset::TDataSource> dsPayment;

  // ---- Controls (objectName = member name) ----
  TDBDateEdit* edtInvoiceDate = nullptr;
  TDBNumericEdit* edtInvoiceNo = nullptr;
  TDBNumericEdit* edtTaxRate = nullptr;
  QLabel* lblBalance = nullptr;
  QPushButton* btnClose = nullptr;
  TDBCheckBox* chkTaxIncludesDiscount = nullptr;
  // The item area, which keeps its size as the window grows.
  QWidget* Panel5 = nullptr;
  QToolButton* btnNewItem = nullptr;
  QToolButton* btnEditItem = nullptr;
  QToolButton* btnDelItem = nullptr;
  TDBGrid* gridItem = nullptr;
  QToolButton* btnAddPayment = nullptr;
  QToolButton* btnEditPayment = nullptr;
  QToolButton* btnDelPayment = nullptr;
  TDBGrid* gridPayment = nullptr;
  // Placement, key "Invoice Form" in the settings file.
  TFormSize* FormSize1 = nullptr;

 public slots:
  // Escape: leaving the window is closing it (see closeEvent).
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Any request to close (Escape, the desktop's close) ends in
  // btnCloseClick: leaving without it would keep the items (their stock
  // already taken) and payments under an invoice never stored. With an
  // invoice field typed, the consultant is asked first whether to save
  // it: Yes closes as Close does, No puts the invoice's fields back as
  // they stood when the last item or payment was posted (as the window
  // opened with them, when none was) and then closes, Cancel keeps the
  // window. The lines were made against those fields: No keeps the total
  // they were paid against.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildDatasets();
  void BuildControls();
  void ConnectHandlers();
  // Totals := the lines as last read at the row's tax rate and check box,
  // shown in both footers and as the balance label.
  void ShowTotals();
  // Read the stored items (payments) of the invoice into the lines, while
  // their list is open.
  void ReadItems();
  void ReadPayments();

  // The lines changed (a dialog posted, a line deleted): what No puts back
  // from now on.
  void LinesChanged();

  void LeaveAsking();
  // Whether a field of the invoice differs from when a line was last
  // posted, a text still pending in its box included.
  bool InvoiceTyped();
  void PutBackPostedFields();

  void FormCreate();
  void FormShow();
  void FormClose();
  void btnCloseClick();
  void tblInvoiceNewRecord(dataset::TDataSet& dataSet);
  // Bound to btnNewItem (a new item), btnEditItem and the item grid's
  // double-click (the selected item); told apart by Sender.
  void btnNewItemClick(QObject* sender);
  void btnDelItemClick();
  // Bound to btnAddPayment, btnEditPayment and the payment grid's
  // double-click; told apart by Sender.
  void btnAddPaymentClick(QObject* sender);
  void btnDelPaymentClick();
  void qryItemAfterScroll(dataset::TDataSet& dataSet);
  void qryPaymentAfterScroll(dataset::TDataSet& dataSet);
  void gridItemUpdateFooter(TDBGrid& grid);
  void gridPaymentUpdateFooter(TDBGrid& grid);

  TRecordsContext& FContext;
  // What the stored items and payments added up to when last read.
  TInvoiceLines FLines;
  // The invoice they were last read for, and whether the window was shown
  // since it was made.
  std::optional<std::string> FItemsReadFor;
  std::optional<std::string> FPaymentsReadFor;
  // An opening of the list before the window was first shown left its
  // lines unread.
  bool FItemsPending = false;
  bool FPaymentsPending = false;
  bool FShownBefore = false;
  TInvoiceTotals FShown;
  // The invoice's fields as they stood when a line was last posted, or as
  // the window opened with them (read as it is first shown).
  std::optional<TInvoiceFields> FPostedFields;
  // The invoice's mark while lines are posted for it and it is not stored.
  TInvoiceMark FMark;
  // Declared last, so the slot is empty before any dataset above closes.
  TRegistration<TfrmInvoice> FRegistration;
};

}  // namespace belvane
