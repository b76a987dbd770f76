// The payment dialog: one payment of the invoice open in the invoice
// window. The invoice window makes it, inserts into tblPayment (the dialog
// fills in the identifiers and today's date) or locates and edits the row,
// shows it, and on any ending but OK cancels the row.
#pragma once

#include <QDialog>
#include <memory>

#include "app/records/WindowRegistry.h"

class QPushButton;

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TDBDateEdit;
class TDBEdit;
class TDBNumericEdit;
struct TRecordsContext;

class TfrmPayment : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  // Builds the dialog and opens tblPayment. A second live payment dialog
  // raises.
  explicit TfrmPayment(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmPayment() override;

  // ---- Datasets ----
  std::unique_ptr<tarn::TTarnTable> tblPayment;
  std::unique_ptr<dataset::TDataSource> dsPayment;

  // ---- Controls (objectName = member name) ----
  TDBDateEdit* edtPaymentDate = nullptr;
  TDBNumericEdit* edtCheckNo = nullptr;
  TDBNumericEdit* edtAmount = nullptr;
  TDBEdit* edtDescription = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void BuildControls();
  void tblPaymentNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();

  TRecordsContext& FContext;
  // Declared last, so the slot is empty before the table closes.
  TRegistration<TfrmPayment> FRegistration;
};

}  // namespace belvane
