// The item dialog: one line of the invoice open in the invoice window. The
// consultant picks a category and a product and enters quantity, price and
// discount (as an amount or a percentage); OK checks the entry, keeps the
// product's stock on hand in step with the line and posts it.
//
// The invoice window makes it for one line: it marks the dialog as adding
// or editing (SetAddingItem), inserts into tblItem or locates and edits the
// row, and for an edit fills the percent box and the total label; on any
// ending but OK it cancels the row.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "app/records/WindowRegistry.h"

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

class TDBEdit;
class TDBLookupCombo;
class TDBNumericEdit;
class TDBSpinEdit;
struct TRecordsContext;

class TfrmItem : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  // Builds the dialog and opens tblItem, tblCategory and qryProduct. A new
  // line belongs to the open invoice window's invoice (none when no invoice
  // window is open); a second live item dialog raises.
  //
  // The line's product and quantity as they were are taken when the dialog
  // is shown, so an edited line must be in edit state by then.
  explicit TfrmItem(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmItem() override;

  // True when the dialog adds a new line, false when it edits one; set by
  // the invoice window before the dialog is shown.
  bool AddingItem() const { return FAddingItem; }
  void SetAddingItem(bool adding) { FAddingItem = adding; }

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  std::unique_ptr<tarn::TTarnTable> tblItem;
  std::unique_ptr<dataset::TDataSource> dsItem;
  // Table category, index Category.
  std::unique_ptr<tarn::TTarnTable> tblCategory;
  std::unique_ptr<dataset::TDataSource> dsCategory;
  // The products of tblCategory's current category (parameter CategoryID).
  std::unique_ptr<tarn::TTarnQuery> qryProduct;
  std::unique_ptr<dataset::TDataSource> dsProduct;

  // ---- Controls (objectName = member name) ----
  // A list to choose from: moves tblCategory only, edits nothing.
  TDBLookupCombo* cboCategory = nullptr;
  TDBLookupCombo* cboProduct = nullptr;
  // The name of the line's product, read by its ProductID (the product
  // list may show another category meanwhile).
  QLabel* txtProduct = nullptr;
  TDBEdit* edtPrice = nullptr;
  TDBSpinEdit* edtQuantity = nullptr;
  TDBEdit* edtDiscount = nullptr;
  // Not bound to a field: the discount as a percentage of quantity x price.
  TDBNumericEdit* edtPercent = nullptr;
  QLabel* lblTotal = nullptr;
  QToolButton* btnProduct = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void tblItemNewRecord(dataset::TDataSet& dataSet);
  void FormShow();
  // Runs on every change of the line's ProductID (dsItem's data change).
  void tblItemProductIDChange();
  void cboProductCloseUp();
  void cboProductExit();
  void edtPriceExit();
  void edtQuantityChange();
  void edtQuantityExit();
  void edtDiscountExit();
  void edtPercentExit();
  void btnProductClick();
  void btnOKClick();
  void btnCancelClick();

  void BuildDatasets();
  void BuildControls();
  void ConnectHandlers();
  // Writes what the bound boxes hold into the line (while it is edited).
  void TakePendingEntries();
  // A percentage typed into the percent box becomes the line's discount.
  void ApplyTypedPercent();
  // Q x P - D of the line as it stands (Quantity: the box's value while it
  // is being changed) in the total label.
  void UpdateTotalLabel(std::optional<int> quantity = std::nullopt);
  void ShowRefusal(const char* text);

  TRecordsContext& FContext;
  bool FAddingItem = false;
  bool FShown = false;
  // The edited line's product and quantity when the dialog was shown.
  std::string FOldProductID;
  int FOldQuantity = 0;
  // txtProduct's caption, shown with it.
  QLabel* FProductCaption = nullptr;
  // Declared last, so the slot is empty before any dataset above closes.
  TRegistration<TfrmItem> FRegistration;
};

}  // namespace belvane
