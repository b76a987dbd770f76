// The customer window: the hub of the program and the main window's one
// child. It shows one customer at a time (name, address, phones, e-mail)
// with the customer's invoices (each opening to its items), e-mail log and
// notes, and holds the buttons that lead to every record window and to the
// report and e-mail commands.
//
// Other windows read it through the registry: the current customer and its
// invoices (qryCustomer, dsCustomer, qryInvoice), the e-mail log (closed
// and reopened after an e-mail is logged or deleted) and SaveDialog1.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/records/WindowRegistry.h"
#include "app/shell/UserPrompts.h"

class QLabel;
class QTabWidget;
class QToolButton;

namespace dataset {
class TDataSet;
class TDataSource;
class TField;
}  // namespace dataset

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TDBGrid;
class TDBMemo;
class TDBText;
struct TRecordsContext;

class TfrmCustomer : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and its datasets and opens them (FormCreate).
  // Raises what opening raises; a second live customer window raises.
  explicit TfrmCustomer(TRecordsContext& context, QWidget* parent = nullptr);
  // Writes the record position (FormClose) and saves the grids' layouts.
  ~TfrmCustomer() override;

  TRecordsContext& Context() const { return FContext; }

  // The current customer's CustomerID; empty when the list is empty.
  std::string CurrentCustomerId() const;
  // The selected invoice's InvoiceID; empty when the customer has none.
  std::string CurrentInvoiceId() const;

  // Shows the current customer's invoice totals in gridInvoice's footer
  // (the currency form of 0 for a customer without invoices).
  void UpdateCustomerTotals();
  // The search dialog over the customers; on OK moves to the one chosen.
  void SearchCustomer();

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  // Customers with their city, state and zip; WorkPhExt is calculated.
  std::unique_ptr<tarn::TTarnQuery> qryCustomer;
  std::unique_ptr<dataset::TDataSource> dsCustomer;
  // The current customer's invoices (parameter CustomerID from dsCustomer).
  std::unique_ptr<tarn::TTarnQuery> qryInvoice;
  std::unique_ptr<dataset::TDataSource> dsInvoice;
  // The selected invoice's items (parameter InvoiceID from dsInvoice).
  std::unique_ptr<tarn::TTarnQuery> qryItem;
  std::unique_ptr<dataset::TDataSource> dsItem;
  // The current customer's e-mail log (parameter CustomerID from dsCustomer).
  std::unique_ptr<tarn::TTarnQuery> qryEmailLog;
  std::unique_ptr<dataset::TDataSource> dsEmailLog;

  // Where a logged e-mail is saved: "Save Message to File", *.eml.
  TFileDialogOptions SaveDialog1;

  // ---- Controls (objectName = member name) ----
  QToolButton* btnAddCust = nullptr;
  QToolButton* btnEdit = nullptr;
  QToolButton* btnSearch = nullptr;
  QToolButton* btnProduct = nullptr;
  QToolButton* btnReports = nullptr;
  QToolButton* btnHelp = nullptr;
  TDBText* txtFirstName = nullptr;
  TDBText* txtAddress = nullptr;
  TDBText* txtCity = nullptr;
  TDBText* txtEmail = nullptr;
  TDBText* txtHomePhone = nullptr;
  TDBText* txtWorkPhExt = nullptr;
  TDBText* txtFaxPhone = nullptr;
  TDBText* txtCellPhone = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QToolButton* btnNewInvoice = nullptr;
  QToolButton* btnEditInvoice = nullptr;
  QToolButton* btnPrint = nullptr;
  QToolButton* btnEmail = nullptr;
  // Hidden and unbound: kept for the layout, does nothing.
  QToolButton* btnDeleteInvoice = nullptr;
  TDBGrid* gridInvoice = nullptr;
  // The nested grid of the selected invoice's items.
  TDBGrid* gridItem = nullptr;
  QToolButton* btnNewEmail = nullptr;
  QToolButton* btnDelEmail = nullptr;
  QToolButton* btnSaveEmail = nullptr;
  TDBGrid* gridEmailLog = nullptr;
  TDBMemo* memoNote = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildDatasets();
  void BuildControls();
  QWidget* BuildToolBar();
  QWidget* BuildCustomerPanels();
  QWidget* BuildInvoiceTab();
  QWidget* BuildEmailLogTab();
  void BindCommandButtons();
  void ConnectHandlers();

  // ---- Handlers ----
  void FormCreate();
  void FormShow();
  void FormClose();
  void btnAddCustClick();
  void btnEditClick();
  void btnSearchClick();
  void btnProductClick();
  void btnHelpClick();
  // Bound to btnNewInvoice (a new invoice), btnEditInvoice and the invoice
  // grid's double-click (the selected invoice); told apart by Sender.
  void btnNewInvoiceClick(QObject* sender);
  void dsCustomerDataChange(dataset::TField* field);
  void qryCustomerCalcFields(dataset::TDataSet& dataSet);
  void qryInvoiceAfterScroll(dataset::TDataSet& dataSet);
  void gridInvoiceTitleButtonClick(const QString& fieldName);
  int gridInvoiceCalcTitleImage(const std::string& fieldName);

  TRecordsContext& FContext;
  bool FShown = false;
  // The customer whose sums the footers show; none before the first.
  std::optional<std::string> FTotalsCustomerId;
  // Declared last, so the slot is empty before any dataset above closes.
  TRegistration<TfrmCustomer> FRegistration;
};

}  // namespace belvane
