// The category dialog: one product category. The products window makes it,
// inserts into tblCategory or locates and edits the row, shows it, and on
// any ending but OK cancels the row.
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
struct TRecordsContext;

class TfrmCategoryDetail : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  // Builds the dialog and opens tblCategory.
  explicit TfrmCategoryDetail(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmCategoryDetail() override;

  // ---- Datasets ----
  // Table category, index Category.
  std::unique_ptr<tarn::TTarnTable> tblCategory;
  std::unique_ptr<dataset::TDataSource> dsCategory;

  // ---- Controls (objectName = member name) ----
  TDBEdit* edtCategory = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void tblCategoryNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();

  void BuildControls();

  TRecordsContext& FContext;
};

}  // namespace belvane
