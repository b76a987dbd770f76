// The products window: the product categories on the left, the products of
// the selected category on the right, with the commands to add, edit,
// duplicate and delete products and to add, edit and delete categories.
// The customer window and the item dialog open it; the item dialog
// locates its category and product in it first.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "app/records/WindowRegistry.h"

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace dataset {
class TDataSource;
class TField;
}  // namespace dataset

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TDBGrid;
class TFormSize;
struct TRecordsContext;

class TfrmProduct : public QDialog {
  Q_OBJECT

 public:
  // Builds the window and opens qryCategory and qryProduct. A second live
  // products window raises.
  explicit TfrmProduct(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmProduct() override;

  // Escape and the close box end the window as its one button does.
  void reject() override;

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  // All categories by name.
  std::unique_ptr<tarn::TTarnQuery> qryCategory;
  std::unique_ptr<dataset::TDataSource> dsCategory;
  // The selected category's products (parameter CategoryID from dsCategory).
  std::unique_ptr<tarn::TTarnQuery> qryProduct;
  std::unique_ptr<dataset::TDataSource> dsProduct;

  // ---- Controls (objectName = member name) ----
  QPushButton* btnOK = nullptr;
  QToolButton* btnNewCategory = nullptr;
  QToolButton* btnEditCategory = nullptr;
  QToolButton* btnDeleteCategory = nullptr;
  TDBGrid* gridCategory = nullptr;
  QToolButton* btnNewProduct = nullptr;
  QToolButton* btnEditProduct = nullptr;
  QToolButton* btnDeleteProduct = nullptr;
  QToolButton* btnCopy = nullptr;
  TDBGrid* gridProduct = nullptr;
  // "Record Count: N", the selected category's products.
  QLabel* pnlRecordCount = nullptr;
  // Placement, key "Product Form" in the settings file.
  TFormSize* FormSize1 = nullptr;

 private:
  void FormCreate();
  void FormClose();
  void btnOKClick();
  // Bound to btnNewProduct (a new product), btnEditProduct and
  // gridProduct's double-click (the selected one); told apart by Sender.
  void btnNewProductClick(QObject* sender);
  void btnDeleteProductClick();
  void btnCopyClick();
  // Bound to btnNewCategory, btnEditCategory and gridCategory's
  // double-click; told apart by Sender.
  void btnNewCategoryClick(QObject* sender);
  void btnDeleteCategoryClick();
  void gridProductTitleButtonClick(const QString& fieldName);
  int gridProductCalcTitleImage(const std::string& fieldName);
  void gridCategoryTitleButtonClick(const QString& fieldName);
  int gridCategoryCalcTitleImage(const std::string& fieldName);
  void dsCategoryDataChange(dataset::TField* field);

  void BuildDatasets();
  void BuildControls();
  QWidget* BuildCategoryTab();
  QWidget* BuildProductTab();
  void ConnectHandlers();
  // "Record Count: N" for the products listed.
  void ShowRecordCount();

  TRecordsContext& FContext;
  // Declared last, so the slot is empty before any dataset above closes.
  TRegistration<TfrmProduct> FRegistration;
};

}  // namespace belvane
