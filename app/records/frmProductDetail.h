// The product dialog: one product. The products window makes it, inserts
// into tblProduct (a new product in the selected category, none on hand)
// or locates and edits the row, shows it, and on any ending but OK cancels
// the row. OK refuses a product number another product has.
#pragma once

#include <QDialog>
#include <memory>

class QPushButton;

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TDBEdit;
class TDBLookupCombo;
class TDBSpinEdit;
struct TRecordsContext;

class TfrmProductDetail : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  // Builds the dialog and opens tblProduct and tblCategory.
  explicit TfrmProductDetail(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmProductDetail() override;

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  std::unique_ptr<tarn::TTarnTable> tblProduct;
  std::unique_ptr<dataset::TDataSource> dsProduct;
  // Table category, index Category: the category box's list.
  std::unique_ptr<tarn::TTarnTable> tblCategory;
  std::unique_ptr<dataset::TDataSource> dsCategory;

  // ---- Controls (objectName = member name) ----
  TDBEdit* edtProductNo = nullptr;
  TDBEdit* edtProduct = nullptr;
  TDBLookupCombo* cboCategory = nullptr;
  // On hand: 0 to 2,147,483,647; writes only what the user changes.
  TDBSpinEdit* edtQuantity = nullptr;
  TDBEdit* edtPrice = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void tblProductNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();
  // A typed category name the list lacks: offers to add it.
  void cboCategoryNotInList(const QString& text);

  void BuildDatasets();
  void BuildControls();

  TRecordsContext& FContext;
};

}  // namespace belvane
