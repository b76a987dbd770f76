/*
 * Edits one row of tblProduct through data-bound boxes, with tblCategory supplying the category
 * choices. The constructor creates the closed tables, binds the controls, hooks the handlers and
 * opens the tables last; the row is put into insert or edit state from outside. OK moves pending
 * text into the row, checks the number and then only accepts: nothing here posts the product.
 * Cancel ends at once, while Escape goes through reject(), which asks first and may run the same
 * OK path.
 */
#include "app/records/frmProductDetail.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/SqlLiteral.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "dataset/Variant.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmProductDetail::TfrmProductDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmProductDetail");
  CentreWhenFirstShown(*this);
  setWindowTitle("Product");
  KeepCaptionWhole(*this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Datasets come first because BuildControls hands dsProduct and tblCategory to the boxes; the
  // connections below in turn need the controls it creates.
  BuildDatasets();
  BuildControls();
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmProductDetail::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmProductDetail::btnCancelClick));
  connect(cboCategory, &TDBLookupCombo::notInList, this, Guarded(this, &TfrmProductDetail::cboCategoryNotInList));
  // Set before the table opens, so no insert can run without the handler that gives the row its
  // ProductID.
  tblProduct->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblProductNewRecord(dataSet); });
  tblCategory->Open();
  tblProduct->Open();
  // The box got its lookup while tblCategory was still closed, so its list is read now that the
  // table is open.
  cboCategory->RefreshLookup();
  edtProduct->setFocus();
}

// Defaulted here because unique_ptr needs the complete table and source types to delete them, and
// the header only forward-declares these. Members are destroyed in reverse order, so each source
// goes before its table.
TfrmProductDetail::~TfrmProductDetail() = default;

void TfrmProductDetail::BuildDatasets() {
  tblProduct = ProgramTable("product");
  DeclareTableFields(*tblProduct, "product");
  dsProduct = NewSource(*tblProduct);
  tblCategory = ProgramTable("category", "Category");
  DeclareTableFields(*tblCategory, "category");
  dsCategory = NewSource(*tblCategory);
}

void TfrmProductDetail::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edtProductNo = NewBound<TDBEdit>(this, "edtProductNo", dsProduct.get(), "ProductNo");
  form->addRow("Product No", edtProductNo);

  edtProduct = NewBound<TDBEdit>(this, "edtProduct", dsProduct.get(), "Product");
  edtProduct->setMinimumWidth(300);
  form->addRow("Product", edtProduct);

  cboCategory = NewBound<TDBLookupCombo>(this, "cboCategory", dsProduct.get(), "CategoryID");
  cboCategory->SetLookup(tblCategory.get(), "CategoryID", "Category");
  form->addRow("Category", cboCategory);

  // New products start with none on hand and sales bring stock down to
  // none, so 0 must show and stay as it is; the box writes only what the
  // user changes.
  edtQuantity = new TDBSpinEdit(this);
  edtQuantity->setObjectName("edtQuantity");
  edtQuantity->setRange(0, std::numeric_limits<std::int32_t>::max());
  edtQuantity->setSingleStep(1);
  edtQuantity->SetDataSource(dsProduct.get());
  edtQuantity->SetDataField("ProductOnHand");
  form->addRow("On Hand", edtQuantity);

  edtPrice = NewBound<TDBNumericEdit>(this, "edtPrice", dsProduct.get(), "ProductPrice");
  form->addRow("Price", edtPrice);
  layout->addLayout(form);

  // Fills in btnOK and btnCancel, which are null until this call.
  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
  layout->addLayout(buttons);
}

// The id is set as soon as the row is inserted, not at posting, so btnOKClick can already leave a
// new product out of its own number check.
void TfrmProductDetail::tblProductNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("ProductID")->SetAsString(FContext.App.NewRecordID());
}

// Product numbers are unique among the non-empty ones, across categories;
// the product itself is left out, so it may keep its own number.
void TfrmProductDetail::btnOKClick() {
  // What is still in the box with the focus counts.
  if (tblProduct->GetState() == dataset::TDataSetState::Edit ||
      tblProduct->GetState() == dataset::TDataSetState::Insert)
    tblProduct->UpdateRecord();
  // Read after UpdateRecord; otherwise a number just typed, with the focus still in its box, would
  // escape the check.
  const std::string number = tblProduct->FieldByName("ProductNo")->GetAsString();
  if (!number.empty()) {
    const std::string id = tblProduct->FieldByName("ProductID")->GetAsString();
    // A separate table is searched, so tblProduct stays on its row with its edit pending. If
    // product P2 has number 100, the filter hides P2 itself and Locate succeeds only when another
    // product also has 100; the dialog then stays open for another try.
    auto others = PrivateTable("product", "ProductNo", "(ProductID <> " + SqlQuoted(id) + ") AND (ProductNo <> '')");
    if (others->Locate("ProductNo", dataset::TVariant(number), {})) {
      FContext.App.Prompts().Box("ProductNo already exists.  Try again.", TBoxIcon::Error, TBoxButtons::Ok);
      return;
    }
  }
  accept();
}

// Calls the base class directly, because the override below would ask about the changes first.
void TfrmProductDetail::btnCancelClick() { QDialog::reject(); }

// Qt calls this directly, not through a Guarded connection, so it brings its own guard. The last
// lambda must name QDialog::reject(); a plain reject() would come back here and ask again.
void TfrmProductDetail::reject() {
  RunGuarded([&] {
    CloseAsking(FContext.App.Prompts(), *tblProduct, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

// The category is stored at once, so it stays even when the product is
// then cancelled.
void TfrmProductDetail::cboCategoryNotInList(const QString& text) {
  if (FContext.App.Prompts().Box(text + ": Is not in your Product Categories List, If you\r\nwant to add it click OK",
                                 TBoxIcon::Information, TBoxButtons::OkCancel) != TBoxAnswer::Ok)
    return;
  // Taken once up front, because the same id goes into the new category and then into the product
  // that refers to it.
  const std::string id = FContext.App.NewRecordID();
  tblCategory->Insert();
  try {
    tblCategory->FieldByName("CategoryID")->SetAsString(id);
    tblCategory->FieldByName("Category")->SetAsString(ToEngineText(text));
    tblCategory->Post();
  } catch (...) {
    // A name the table cannot take adds nothing; the list stays as it was.
    tblCategory->Cancel();
    // Passing the failure on also skips the lines below, so the product never receives the id of a
    // category that was not stored.
    throw;
  }
  // A row that is only being browsed must enter edit state before a field can be set; one already
  // in Edit or Insert keeps its state and what was entered.
  if (tblProduct->GetState() == dataset::TDataSetState::Browse) tblProduct->Edit();
  tblProduct->FieldByName("CategoryID")->SetAsString(id);
}

}  // namespace belvane
