#include "app/records/frmItem.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "app/records/DatabaseTransaction.h"
#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/ItemMath.h"
#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/StockChanges.h"
#include "app/records/StockPlan.h"
#include "app/records/ToolButton.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmProduct.h"
#include "app/shell/DatabaseSetup.h"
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
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

constexpr const char* kNoProduct = "You must select a Product or click Cancel to continue.";
constexpr const char* kNoPrice = "You must enter a Price or click Cancel to continue.";
constexpr const char* kNotEnoughOnHand =
    "You don't have enough Product On Hand for this Quantity.\r"
    "Edit your Product to add more On Hand or\r"
    "use a lower Quantity.";

bool IsBlank(const dataset::TField& field) { return field.GetIsNull() || field.GetAsString().empty(); }

std::int64_t QuantityOf(const dataset::TField& field) { return field.GetIsNull() ? 0 : field.GetAsLargeInt(); }

}  // namespace

TfrmItem::TfrmItem(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FContext(context),
      FRegistration(context.Windows, *this) {
  setObjectName("frmItem");
  CentreWhenFirstShown(*this);
  setWindowTitle("Item");
  KeepCaptionWhole(*this);
  BuildDatasets();
  BuildControls();
  ConnectHandlers();
  tblCategory->Open();
  // Listed now, so the dialog opens as wide as its longest category.
  cboCategory->RefreshLookup();
  qryProduct->Open();
  tblItem->Open();
}

TfrmItem::~TfrmItem() {
  // A box losing its focus while the controls go must not reach the
  // handlers: the datasets they read are gone by then.
  for (QWidget* box : std::initializer_list<QWidget*>{cboProduct, edtPrice, edtQuantity, edtDiscount, edtPercent})
    disconnect(box, nullptr, this, nullptr);
}

// ---- Building ----

void TfrmItem::BuildDatasets() {
  tblItem = ProgramTable("item");
  DeclareTableFields(*tblItem, "item");
  dsItem = NewSource(*tblItem);

  tblCategory = ProgramTable("category", "Category");
  DeclareTableFields(*tblCategory, "category");
  dsCategory = NewSource(*tblCategory);

  qryProduct = ProgramQuery(
      {"SELECT *", "FROM PRODUCT P", "WHERE P.CategoryID = :CategoryID", "ORDER BY P.ProductNo ASC NOCASE"});
  DeclareTableFields(*qryProduct, "product");
  // The product box's list titles.
  qryProduct->FieldByName("ProductNo")->SetDisplayLabel("Product No");
  qryProduct->FieldByName("ProductOnHand")->SetDisplayLabel("On Hand");
  qryProduct->FieldByName("ProductPrice")->SetDisplayLabel("Price");
  qryProduct->SetDataSource(dsCategory.get());
  dsProduct = NewSource(*qryProduct);
}

void TfrmItem::BuildControls() {
  auto* column = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  column->addLayout(form);
  int row = 0;
  const auto addRow = [&](const QString& label, QWidget* control) {
    auto* caption = new QLabel(label, this);
    caption->setBuddy(control);
    form->addWidget(caption, row, 0);
    form->addWidget(control, row++, 1);
  };

  cboCategory = new TDBLookupCombo(this);
  cboCategory->setObjectName("cboCategory");
  cboCategory->setEditable(false);
  // As wide as the longest category, whenever the list is read.
  cboCategory->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cboCategory->SetLookup(tblCategory.get(), "CategoryID", "Category");
  addRow("View Products in Category", cboCategory);

  auto* productRow = new QWidget(this);
  auto* productLine = new QHBoxLayout(productRow);
  productLine->setContentsMargins(0, 0, 0, 0);
  cboProduct = NewBound<TDBLookupCombo>(productRow, "cboProduct", dsItem.get(), "ProductID");
  cboProduct->SetLookup(qryProduct.get(), "ProductID", "ProductNo;Product;ProductOnHand;ProductPrice");
  cboProduct->SetDropDownCount(15);
  cboProduct->SetDropDownWhileTyping(true);
  cboProduct->SetClearKey(QKeySequence(Qt::Key_Delete));
  btnProduct = NewListButton(productRow, "btnProduct", "Add or Edit Products");
  productLine->addWidget(cboProduct, 1);
  productLine->addWidget(btnProduct);
  addRow("Product No.", productRow);

  txtProduct = new QLabel(this);
  txtProduct->setObjectName("txtProduct");
  FProductCaption = new QLabel("Product", this);
  form->addWidget(FProductCaption, row, 0);
  form->addWidget(txtProduct, row++, 1);
  // Shown only once the line has a product, but its row is always there:
  // a field that moved as a product was chosen would take a click aimed
  // at the one above it.
  for (QWidget* part : {static_cast<QWidget*>(FProductCaption), static_cast<QWidget*>(txtProduct)}) {
    QSizePolicy policy = part->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    part->setSizePolicy(policy);
  }

  auto* price = new TDBNumericEdit(this);
  price->SetDecimals(4);
  edtPrice = price;
  edtPrice->setObjectName("edtPrice");
  edtPrice->SetDataSource(dsItem.get());
  edtPrice->SetDataField("ItemPrice");
  addRow("Price", edtPrice);

  edtQuantity = new TDBSpinEdit(this);
  edtQuantity->setObjectName("edtQuantity");
  edtQuantity->setRange(1, 999);
  edtQuantity->setSingleStep(1);
  edtQuantity->SetDataSource(dsItem.get());
  edtQuantity->SetDataField("ItemQuantity");
  addRow("Quantity", edtQuantity);

  auto* discount = new TDBNumericEdit(this);
  discount->SetDecimals(4);
  edtDiscount = discount;
  edtDiscount->setObjectName("edtDiscount");
  edtDiscount->SetDataSource(dsItem.get());
  edtDiscount->SetDataField("ItemDiscount");
  addRow("Discount Amount", edtDiscount);

  auto* percentRow = new QWidget(this);
  auto* percentLine = new QHBoxLayout(percentRow);
  percentLine->setContentsMargins(0, 0, 0, 0);
  edtPercent = new TDBNumericEdit(percentRow);
  edtPercent->setObjectName("edtPercent");
  edtPercent->SetDecimals(2);
  edtPercent->SetMaximum(100);
  // A box left as it was shows no discount, not an unreadable empty text.
  edtPercent->setText(QString::fromStdString(FormatNumber2(0)));
  percentLine->addWidget(edtPercent, 1);
  percentLine->addWidget(new QLabel("%", percentRow));
  addRow("Discount Percent", percentRow);

  lblTotal = new QLabel(this);
  lblTotal->setObjectName("lblTotal");
  addRow("Total", lblTotal);

  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
  column->addLayout(buttons);

  setTabOrder(cboCategory, cboProduct);
  setTabOrder(cboProduct, edtPrice);
  setTabOrder(edtPrice, edtQuantity);
  setTabOrder(edtQuantity, edtDiscount);
  setTabOrder(edtDiscount, edtPercent);
  setTabOrder(edtPercent, btnOK);
  setTabOrder(btnOK, btnCancel);
  cboProduct->setFocus();
}

void TfrmItem::ConnectHandlers() {
  tblItem->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblItemNewRecord(dataSet); });
  dsItem->SetOnDataChange([this](dataset::TDataSource&, dataset::TField* field) {
    const bool product = field == nullptr || field->GetFieldName() == "ProductID";
    if (product) tblItemProductIDChange();
    // A product just chosen (in the list or by its typed number) brings its
    // price; a row merely shown keeps the one it has.
    if (field != nullptr && field->GetFieldName() == "ProductID") cboProductCloseUp();
    UpdateTotalLabel();
  });
  // The product box lists the chosen category's products: read again each
  // time the category moves or the list is reopened.
  qryProduct->SetAfterOpen([this](dataset::TDataSet&) { cboProduct->RefreshLookup(); });
  connect(edtQuantity, &QSpinBox::valueChanged, this, Guarded(this, &TfrmItem::edtQuantityChange));
  // Each box's own end of editing: leaving it, or Return (which then goes
  // on to OK, the default button). Focus changes would miss Return.
  connect(cboProduct, &QComboBox::activated, this, Guarded(this, &TfrmItem::cboProductExit));
  connect(edtPrice, &QLineEdit::editingFinished, this, Guarded(this, &TfrmItem::edtPriceExit));
  connect(edtQuantity, &QSpinBox::editingFinished, this, Guarded(this, &TfrmItem::edtQuantityExit));
  connect(edtDiscount, &QLineEdit::editingFinished, this, Guarded(this, &TfrmItem::edtDiscountExit));
  connect(edtPercent, &QLineEdit::editingFinished, this, Guarded(this, &TfrmItem::edtPercentExit));
  connect(btnProduct, &QToolButton::clicked, this, Guarded(this, &TfrmItem::btnProductClick));
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmItem::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmItem::btnCancelClick));
}

void TfrmItem::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once: showing again must not take the line as changed so far for the
  // line as it was.
  if (event->spontaneous() || FShown) return;
  FShown = true;
  RunGuarded([&] { FormShow(); });
}

// ---- Handlers ----

void TfrmItem::tblItemNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("ItemID")->SetAsString(FContext.App.NewRecordID());
  // The line belongs to the invoice being edited; with no invoice window
  // open there is none to name.
  if (TfrmInvoice* invoice = FContext.Windows.Invoice())
    dataSet.FieldByName("InvoiceID")->SetAsString(invoice->CurrentInvoiceId());
  dataSet.FieldByName("ItemQuantity")->SetAsInteger(1);
  dataSet.FieldByName("ItemDiscount")->SetAsFloat(0);
}

void TfrmItem::FormShow() {
  // The caller has placed the category table by now.
  cboCategory->RefreshLookup();
  UpdateTotalLabel();
  if (FAddingItem) return;
  const dataset::TField* product = tblItem->FieldByName("ProductID");
  FOldProductID = product->GetIsNull() ? std::string() : product->GetAsString();
  FOldQuantity = static_cast<int>(QuantityOf(*tblItem->FieldByName("ItemQuantity")));
}

void TfrmItem::tblItemProductIDChange() {
  const dataset::TField* product = tblItem->FieldByName("ProductID");
  const bool chosen = tblItem->GetActive() && !IsBlank(*product);
  std::optional<TProductFacts> facts;
  if (chosen) facts = FindProduct(product->GetAsString());
  txtProduct->setText(facts ? ToQString(facts->Product) : QString());
  txtProduct->setVisible(chosen);
  FProductCaption->setVisible(chosen);
}

void TfrmItem::cboProductCloseUp() {
  const dataset::TField* product = tblItem->FieldByName("ProductID");
  if (IsBlank(*product)) return;
  // Read by the identifier just written: the product list may still stand
  // on another row.
  const std::optional<TProductFacts> facts = FindProduct(product->GetAsString());
  if (!facts) return;
  dataset::TField& price = *tblItem->FieldByName("ItemPrice");
  if (facts->Price)
    MoneyToField(price, *facts->Price);
  else
    price.Clear();
}

// A bound box writes its text into its field only after it reports the
// end of editing; every handler takes what is pending first.
void TfrmItem::TakePendingEntries() { WritePendingEntry(*tblItem); }

void TfrmItem::cboProductExit() {
  TakePendingEntries();
  UpdateTotalLabel();
}

void TfrmItem::edtPriceExit() {
  TakePendingEntries();
  UpdateTotalLabel();
}

void TfrmItem::edtQuantityChange() {
  // The box writes its field only when it is left; the label follows the
  // box meanwhile.
  UpdateTotalLabel(edtQuantity->IsEmpty() ? std::optional<int>(0) : std::optional<int>(edtQuantity->value()));
}

void TfrmItem::edtQuantityExit() {
  TakePendingEntries();
  UpdateTotalLabel();
}

void TfrmItem::edtDiscountExit() {
  TakePendingEntries();
  const double percent =
      PercentOfDiscount(tblItem->FieldByName("ItemDiscount")->GetAsFloat(),
                        QuantityOf(*tblItem->FieldByName("ItemQuantity")), tblItem->FieldByName("ItemPrice")->GetAsFloat());
  edtPercent->setText(QString::fromStdString(FormatNumber2(percent)));
  UpdateTotalLabel();
}

void TfrmItem::edtPercentExit() {
  TakePendingEntries();
  ApplyTypedPercent();
  UpdateTotalLabel();
}

void TfrmItem::ApplyTypedPercent() {
  // Only a percentage the user typed sets the discount: the shown one is
  // rounded to two places, and passing through the box must not turn a
  // discount of 1.00 into 1.001.
  if (!edtPercent->isModified() || !dataset::IsEditState(tblItem->GetState())) return;
  const double percent = edtPercent->GetValue().value_or(0.0);
  edtPercent->setModified(false);
  dataset::TField& discount = *tblItem->FieldByName("ItemDiscount");
  discount.SetAsFloat(DiscountFromPercent(percent, QuantityOf(*tblItem->FieldByName("ItemQuantity")),
                                          tblItem->FieldByName("ItemPrice")->GetAsFloat()));
}

void TfrmItem::btnProductClick() {
  // The button takes no focus: what is typed into the line goes in first.
  TakePendingEntries();
  TfrmProduct products(FContext, this);
  if (!tblCategory->IsEmpty()) {
    LocateId(*products.qryCategory, "CategoryID", tblCategory->FieldByName("CategoryID")->GetAsString());
    if (!qryProduct->IsEmpty())
      LocateId(*products.qryProduct, "ProductID", qryProduct->FieldByName("ProductID")->GetAsString());
  }
  FContext.App.Prompts().ShowModal(products);
  // New and changed products show in the list (and its box) at once.
  Reopen(*qryProduct);
  tblItemProductIDChange();
}

void TfrmItem::btnOKClick() {
  // The control with the focus may not have written its text yet, and a
  // percentage confirmed with Return is the discount.
  tblItem->UpdateRecord();
  ApplyTypedPercent();
  dataset::TField& quantity = *tblItem->FieldByName("ItemQuantity");
  if (quantity.GetIsNull() || quantity.GetAsLargeInt() <= 0) quantity.SetAsInteger(1);
  const dataset::TField& product = *tblItem->FieldByName("ProductID");
  if (IsBlank(product)) return ShowRefusal(kNoProduct);
  dataset::TField& price = *tblItem->FieldByName("ItemPrice");
  if (price.GetIsNull()) return ShowRefusal(kNoPrice);
  dataset::TField& discount = *tblItem->FieldByName("ItemDiscount");
  if (discount.GetIsNull()) discount.SetAsFloat(0);

  // The stock is read now, by the line's own product: a product deleted
  // meanwhile (through the products button) cannot be sold.
  const std::string productId = product.GetAsString();
  const std::optional<std::int64_t> onHand = OnHandOf(productId);
  if (!onHand) return ShowRefusal(kNoProduct);
  const std::int64_t count = quantity.GetAsLargeInt();
  const TStockPlan plan = PlanStock(FAddingItem, {FOldProductID, FOldQuantity}, {productId, count}, *onHand);
  if (plan.Refused) return ShowRefusal(kNotEnoughOnHand);

  MoneyToField(*tblItem->FieldByName("ItemTotal"),
               ItemTotal(count, MoneyFromField(price), MoneyFromField(discount)));
  {
    // The stock and the line go together or not at all; after a failure
    // the line stays in edit, to be put right or cancelled.
    if (TfrmInvoice* invoice = FContext.Windows.Invoice()) invoice->MarkLinesChanging();
    TDatabaseTransaction transaction(FContext.DB);
    for (const TStockAdjustment& adjustment : plan.Adjustments)
      AdjustOnHand(adjustment.ProductID, adjustment.Delta);
    tblItem->Post();
    transaction.Commit();
  }
  const std::string categoryId =
      tblCategory->IsEmpty() ? std::string() : tblCategory->FieldByName("CategoryID")->GetAsString();
  FContext.App.Settings().WriteString("Category", "CategoryID", categoryId);
  accept();
}

void TfrmItem::btnCancelClick() { QDialog::reject(); }

void TfrmItem::reject() {
  RunGuarded([&] {
    CloseAsking(FContext.App.Prompts(), *tblItem, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

// ---- Steps ----

void TfrmItem::UpdateTotalLabel(std::optional<int> quantity) {
  // Only the line being added or edited has a total; a row merely passed
  // over has none to show.
  if (!tblItem->GetActive() || tblItem->GetState() == dataset::TDataSetState::Browse) {
    lblTotal->clear();
    return;
  }
  const std::int64_t count = quantity ? *quantity : QuantityOf(*tblItem->FieldByName("ItemQuantity"));
  const tarn::TCurrency total = ItemTotal(count, MoneyFromField(*tblItem->FieldByName("ItemPrice")),
                                          MoneyFromField(*tblItem->FieldByName("ItemDiscount")));
  lblTotal->setText(QString::fromStdString(FormatMoney(total)));
}

void TfrmItem::ShowRefusal(const char* text) {
  FContext.App.Prompts().Box(QString::fromLatin1(text), TBoxIcon::Error, TBoxButtons::Ok);
}

}  // namespace belvane
