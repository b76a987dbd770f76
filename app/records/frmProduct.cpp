/*
 * Shows categories beside the products of the selected category, and adds, edits, deletes and
 * copies them. Both grids read from queries, and qryProduct takes its CategoryID parameter from
 * the current row of qryCategory, so moving in the category grid changes the product list and its
 * count. Changes are made through separate tables, found by identifier; the query concerned is
 * then run again and moved to the row worked on. Datasets are built before the controls bound to
 * them, handlers are connected after that, and FormCreate opens the queries last.
 */
#include "app/records/frmProduct.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/records/RecordsContext.h"
#include "app/records/TitleSort.h"
#include "app/records/ToolButton.h"
#include "app/records/frmCategoryDetail.h"
#include "app/records/frmProductDetail.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/FormSize.h"
#include "app/shell/SqlLiteral.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

// Gives the identifier of the current row, or an empty string when the dataset is closed or has no
// rows. The commands below check for the empty string before they try to locate or delete
// anything.
std::string CurrentId(dataset::TDataSet& dataSet, const std::string& idField) {
  if (!dataSet.GetActive() || dataSet.IsEmpty()) return {};
  return dataSet.FieldByName(idField)->GetAsString();
}

// Runs the list's statement again, so it shows what the dialog stored, and
// moves to the row the command worked on (the list's first row when that
// row is no longer listed).
void ReopenAt(tarn::TTarnQuery& query, const std::string& idField, const std::string& id) {
  // The order matters: running the statement again loses the old position, so the row can only be
  // looked for afterwards.
  Reopen(query);
  LocateId(query, idField, id);
}

}  // namespace

// FRegistration is set up before the body runs, so the window is entered in context.Windows before
// any dataset or control is built.
TfrmProduct::TfrmProduct(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmProduct");
  setWindowTitle("Products");
  KeepCaptionWhole(*this);
  // With CustomizeWindowHint the title bar has just the parts listed, so the system menu and the
  // close button must be asked for by name.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  BuildDatasets();
  BuildControls();
  ConnectHandlers();
  FormSize1 = new TFormSize(this, context.App.AppDir());
  FormSize1->SetSaveKey("Product Form");
  FormSize1->Loaded();
  // Needs the grids, the handlers and FormSize1 to exist, as it loads layouts and placement and
  // then opens the queries.
  FormCreate();
}

// The grids keep their layouts when the window goes; its placement is
// written by FormSize1 as it hides.
TfrmProduct::~TfrmProduct() { RunGuarded([&] { FormClose(); }); }

// Escape and the close button end the dialog as accepted, the same as the Close button. Changes
// are stored by each command as it runs, so there is nothing left to drop here.
void TfrmProduct::reject() { btnOKClick(); }

// ---- Building ----

void TfrmProduct::BuildDatasets() {
  // ORDER BY must stay on a line of its own at the end of both statements: the title images are
  // worked out from the last line of the SQL.
  qryCategory = ProgramQuery({"SELECT *", "FROM Category C", "ORDER BY C.Category ASC NOCASE"});
  DeclareTableFields(*qryCategory, "category");
  dsCategory = NewSource(*qryCategory);

  qryProduct = ProgramQuery({"SELECT *", "FROM Product P", "WHERE P.CategoryID = :CategoryID",
                         "ORDER BY P.Product ASC NOCASE"});
  DeclareTableFields(*qryProduct, "product");
  // Links the :CategoryID parameter to the category list, so the product query follows that list's
  // current row. Without the link, nothing here would give the parameter a value.
  qryProduct->SetDataSource(dsCategory.get());
  dsProduct = NewSource(*qryProduct);
}

void TfrmProduct::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  // The stretch factors share the width two to five: of 700 pixels, about 200 go to the categories
  // and 500 to the products.
  lists->addWidget(BuildCategoryTab(), 2);
  lists->addWidget(BuildProductTab(), 5);
  layout->addLayout(lists, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  btnOK = NewPushButton(this, "btnOK", "&Close");
  btnOK->setDefault(true);
  bottom->addWidget(btnOK);
  layout->addLayout(bottom);
  // A starting size only; it is set before FormSize1 exists, so a placement loaded later can
  // replace it.
  resize(720, 420);
}

QWidget* TfrmProduct::BuildCategoryTab() {
  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl1");
  auto* tab = new QWidget(pages);
  tab->setObjectName("tabCategories");
  auto* column = new QVBoxLayout(tab);
  btnNewCategory = NewToolButton(tab, "btnNewCategory", "Add New Category");
  btnEditCategory = NewToolButton(tab, "btnEditCategory", "Edit Selected Category");
  btnDeleteCategory = NewToolButton(tab, "btnDeleteCategory", "Delete Selected Category");
  column->addLayout(NewButtonRow({btnNewCategory, btnEditCategory, btnDeleteCategory}));

  gridCategory = NewRecordGrid(tab, "gridCategory", dsCategory.get(), {{"Category", "Category", 160}});
  // The titles must act as buttons for the titleButtonClick connection made in ConnectHandlers to
  // have any effect.
  gridCategory->SetTitleButtons(true);
  gridCategory->SetLayoutFile(FContext.GridsIni, "gridCategory");
  gridCategory->LoadLayout();
  column->addWidget(gridCategory, 1);
  pages->addTab(tab, "Categories");
  return pages;
}

QWidget* TfrmProduct::BuildProductTab() {
  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl2");
  auto* tab = new QWidget(pages);
  tab->setObjectName("tabProducts");
  auto* column = new QVBoxLayout(tab);
  btnNewProduct = NewToolButton(tab, "btnNewProduct", "Add New Product");
  btnEditProduct = NewToolButton(tab, "btnEditProduct", "Edit Selected Product");
  btnDeleteProduct = NewToolButton(tab, "btnDeleteProduct", "Delete Selected Product");
  btnCopy = NewToolButton(tab, "btnCopy", "Duplicate Selected Product");
  column->addLayout(NewButtonRow({btnNewProduct, btnEditProduct, btnDeleteProduct, btnCopy}));

  gridProduct = NewRecordGrid(tab, "gridProduct", dsProduct.get(),
                              {{"ProductNo", "Product No", 80},
                               {"Product", "Product", 200},
                               {"ProductOnHand", "On Hand", 60},
                               {"ProductPrice", "Price", 70}});
  gridProduct->SetTitleButtons(true);
  column->addWidget(gridProduct, 1);

  pnlRecordCount = new QLabel(tab);
  pnlRecordCount->setObjectName("pnlRecordCount");
  pnlRecordCount->setFrameShape(QFrame::Panel);
  pnlRecordCount->setFrameShadow(QFrame::Sunken);
  column->addWidget(pnlRecordCount);
  pages->addTab(tab, "Products");
  return pages;
}

void TfrmProduct::ConnectHandlers() {
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmProduct::btnOKClick));
  // Both buttons share one handler, which compares the captured sender with btnNewProduct. Any
  // other sender, the grid's double-click included, means editing the selected product.
  for (QToolButton* sender : {btnNewProduct, btnEditProduct})
    connect(sender, &QToolButton::clicked, this, [this, sender] { RunGuarded([&] { btnNewProductClick(sender); }); });
  connect(gridProduct, &TDBGrid::doubleClicked, this,
          [this] { RunGuarded([&] { btnNewProductClick(gridProduct); }); });
  connect(btnDeleteProduct, &QToolButton::clicked, this, Guarded(this, &TfrmProduct::btnDeleteProductClick));
  connect(btnCopy, &QToolButton::clicked, this, Guarded(this, &TfrmProduct::btnCopyClick));
  for (QToolButton* sender : {btnNewCategory, btnEditCategory})
    connect(sender, &QToolButton::clicked, this, [this, sender] { RunGuarded([&] { btnNewCategoryClick(sender); }); });
  connect(gridCategory, &TDBGrid::doubleClicked, this,
          [this] { RunGuarded([&] { btnNewCategoryClick(gridCategory); }); });
  connect(btnDeleteCategory, &QToolButton::clicked, this, Guarded(this, &TfrmProduct::btnDeleteCategoryClick));
  connect(gridProduct, &TDBGrid::titleButtonClick, this, Guarded(this, &TfrmProduct::gridProductTitleButtonClick));
  // The grid asks for the picture of each title through this callback, so the sort mark is derived
  // from the current SQL and no separate sort state has to be kept in step.
  gridProduct->SetOnCalcTitleImage([this](const std::string& field) { return gridProductCalcTitleImage(field); });
  connect(gridCategory, &TDBGrid::titleButtonClick, this, Guarded(this, &TfrmProduct::gridCategoryTitleButtonClick));
  gridCategory->SetOnCalcTitleImage([this](const std::string& field) { return gridCategoryCalcTitleImage(field); });
  // Connected after the controls are built, because the handler writes to pnlRecordCount. It can
  // run while qryCategory opens, before qryProduct is active; ShowRecordCount allows for that.
  dsCategory->SetOnDataChange([this](dataset::TDataSource&, dataset::TField* field) { dsCategoryDataChange(field); });
}

// ---- Handlers ----

void TfrmProduct::FormCreate() {
  // The product grid keeps its layout in the program's ini file, while the category grid was given
  // FContext.GridsIni when it was built.
  gridProduct->SetLayoutFile(FContext.App.IniFileName(), "gridProduct");
  gridProduct->LoadLayout();
  // The file name has to be set before LoadPlacement, which reads the placement again, now from
  // the program's ini file.
  FormSize1->SetSaveName(FContext.App.IniFileName());
  FormSize1->LoadPlacement();
  // Categories open first, since the product query needs a current category for its parameter.
  qryCategory->Open();
  qryProduct->Open();
  ShowRecordCount();
}

void TfrmProduct::FormClose() {
  gridCategory->SaveLayout();
  gridProduct->SaveLayout();
}

void TfrmProduct::btnOKClick() { accept(); }

// Adds or edits a product in a dialog that lives for this call. The row is put into insert or edit
// state first, and the dialog's result decides between posting and cancelling it.
void TfrmProduct::btnNewProductClick(QObject* sender) {
  TUserPrompts& prompts = FContext.App.Prompts();
  // This also stops an edit, but without a category there is no product listed to edit.
  if (qryCategory->IsEmpty()) {
    prompts.Box("You cannot add a Product until you have first created a Category.", TBoxIcon::Error,
                TBoxButtons::Ok);
    return;
  }
  TfrmProductDetail dialog(FContext, this);
  tarn::TTarnTable& product = *dialog.tblProduct;
  std::string id;
  if (sender == btnNewProduct) {
    product.Insert();
    // Read straight after Insert, so the new row must already have its identifier by then; it is
    // used to find the product in the list after posting.
    id = product.FieldByName("ProductID")->GetAsString();
    // A new product starts in the category selected in the window. The dialog may change it, which
    // is why the category is read again after OK.
    product.FieldByName("CategoryID")->SetAsString(CurrentId(*qryCategory, "CategoryID"));
    product.FieldByName("ProductOnHand")->SetAsInteger(0);
  } else {
    id = CurrentId(*qryProduct, "ProductID");
    // Nothing listed, or the product went since the list was read: there
    // is nothing to edit, and the table's current row is another product.
    if (id.empty() || !LocateId(product, "ProductID", id)) return;
    product.Edit();
  }
  if (prompts.ShowModal(dialog) == QDialog::Accepted) {
    // Post is skipped when the row is no longer being edited, but the lists are still refreshed.
    if (IsEditing(product)) product.Post();
    // A product given another category (perhaps one the dialog just added)
    // is shown where it now is: its category is selected, and with it
    // its list.
    const std::string categoryId = product.FieldByName("CategoryID")->GetAsString();
    // If a product moves from category A to B, B differs from the selected A, so the category list
    // is run again and placed on B. The product statement below then runs for B and finds the
    // product. When the category is unchanged, the category list is left as it is.
    if (categoryId != CurrentId(*qryCategory, "CategoryID")) ReopenAt(*qryCategory, "CategoryID", categoryId);
    ReopenAt(*qryProduct, "ProductID", id);
  } else {
    product.Cancel();
  }
  ShowRecordCount();
}

// Deletes the selected product unless an invoice item uses it. Whether it still exists is checked
// before the question, so the user is not asked about a product that has already gone.
void TfrmProduct::btnDeleteProductClick() {
  const std::string id = CurrentId(*qryProduct, "ProductID");
  if (id.empty()) return;
  TUserPrompts& prompts = FContext.App.Prompts();
  {
    // The inner block closes this query before the product table is opened for the deletion.
    auto items = PrivateQuery({"SELECT * FROM ITEM"}, SqlEquals("ProductID", id));
    if (!items->IsEmpty()) {
      prompts.Box("You cannot delete a Product if you have Invoice Items using it.", TBoxIcon::Error,
                  TBoxButtons::Ok);
      return;
    }
  }
  auto products = PrivateTable("product");
  if (!LocateId(*products, "ProductID", id)) return;
  if (prompts.Box("Delete Product from database?", TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes)
    return;
  products->Delete();
  // The deleted product cannot be found again, so the list ends on its first row.
  ReopenAt(*qryProduct, "ProductID", id);
  ShowRecordCount();
}

// Stores a duplicate of the selected product directly, without opening the detail dialog, and
// selects it in the list.
void TfrmProduct::btnCopyClick() {
  const std::string id = CurrentId(*qryProduct, "ProductID");
  if (id.empty()) return;
  if (FContext.App.Prompts().Box("Make a Copy of the Selected Product?", TBoxIcon::Question, TBoxButtons::YesNo) !=
      TBoxAnswer::Yes)
    return;
  auto products = PrivateTable("product");
  // Makes Insert start the new row with the values of the current one. That is why the table is
  // placed on the source product before inserting.
  products->SetCopyOnAppend(true);
  if (!LocateId(*products, "ProductID", id)) return;
  products->Insert();
  const std::string copyId = FContext.App.NewRecordID();
  // The inserted row carries the source's ProductID, so it needs one of its own before it is
  // posted.
  products->FieldByName("ProductID")->SetAsString(copyId);
  // The product number is not carried over to the copy. The category is, so the copy appears in
  // the list now shown.
  products->FieldByName("ProductNo")->SetAsString("");
  products->Post();
  ReopenAt(*qryProduct, "ProductID", copyId);
  ShowRecordCount();
}

// Follows the same steps as btnNewProductClick, but on the category table. The count needs no call
// here, because dsCategoryDataChange renews it when the category list changes.
void TfrmProduct::btnNewCategoryClick(QObject* sender) {
  TfrmCategoryDetail dialog(FContext, this);
  tarn::TTarnTable& category = *dialog.tblCategory;
  std::string id;
  if (sender == btnNewCategory) {
    category.Insert();
    id = category.FieldByName("CategoryID")->GetAsString();
  } else {
    id = CurrentId(*qryCategory, "CategoryID");
    // Leaves without showing the dialog when nothing is selected or the category has gone since
    // the list was read. Otherwise Edit would open whatever row the table stands on.
    if (id.empty() || !LocateId(category, "CategoryID", id)) return;
    category.Edit();
  }
  if (FContext.App.Prompts().ShowModal(dialog) == QDialog::Accepted) {
    if (IsEditing(category)) category.Post();
    ReopenAt(*qryCategory, "CategoryID", id);
  } else {
    category.Cancel();
  }
}

void TfrmProduct::btnDeleteCategoryClick() {
  const std::string id = CurrentId(*qryCategory, "CategoryID");
  if (id.empty()) return;
  TUserPrompts& prompts = FContext.App.Prompts();
  // qryProduct holds the products of the selected category, so it answers the question without a
  // query of its own.
  if (!qryProduct->IsEmpty()) {
    prompts.Box("You cannot delete a Category if you have Products in it.", TBoxIcon::Error, TBoxButtons::Ok);
    return;
  }
  if (prompts.Box("Delete Category?", TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes) return;
  auto categories = PrivateTable("category");
  // Delete removes the current row, so the command stops here if the category cannot be found.
  if (!LocateId(*categories, "CategoryID", id)) return;
  categories->Delete();
  ReopenAt(*qryCategory, "CategoryID", id);
}

void TfrmProduct::gridProductTitleButtonClick(const QString& fieldName) {
  ApplyTitleSort(*qryProduct, ProductSortColumns(), fieldName.toStdString(), "ProductID");
}

int TfrmProduct::gridProductCalcTitleImage(const std::string& fieldName) {
  // A column for which TitleImage gives no value gets -1 in place of an image index.
  return TitleImage(ProductSortColumns(), LastSqlLine(qryProduct->GetSQL()), fieldName).value_or(-1);
}

void TfrmProduct::gridCategoryTitleButtonClick(const QString& fieldName) {
  ApplyTitleSort(*qryCategory, CategorySortColumns(), fieldName.toStdString(), "CategoryID");
}

int TfrmProduct::gridCategoryCalcTitleImage(const std::string& fieldName) {
  return TitleImage(CategorySortColumns(), LastSqlLine(qryCategory->GetSQL()), fieldName).value_or(-1);
}

// The product list follows the category before this runs, so the count is
// the new category's.
void TfrmProduct::dsCategoryDataChange(dataset::TField* /*field*/) { ShowRecordCount(); }

void TfrmProduct::ShowRecordCount() {
  // A closed query counts as 0, so the label can be written before the product list is first
  // opened.
  const int count = qryProduct->GetActive() ? qryProduct->GetRecordCount() : 0;
  pnlRecordCount->setText(QString("Record Count: %1").arg(count));
}

}  // namespace belvane
