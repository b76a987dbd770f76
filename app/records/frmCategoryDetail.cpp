/*
 * Edits one row of the category table through a single bound box. The constructor opens the table,
 * and the caller then inserts or edits a row before showing the dialog. OK and Cancel end the
 * dialog directly, while Escape and the title bar pass through reject, which asks first.
 */
#include "app/records/frmCategoryDetail.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmCategoryDetail::TfrmCategoryDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmCategoryDetail");
  CentreWhenFirstShown(*this);
  setWindowTitle("Category");
  KeepCaptionWhole(*this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  tblCategory = ProgramTable("category", "Category");
  DeclareTableFields(*tblCategory, "category");
  dsCategory = NewSource(*tblCategory);
  BuildControls();
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmCategoryDetail::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmCategoryDetail::btnCancelClick));
  // Set before the table opens, so the handler is in place when the caller inserts a row and that
  // row gets its ID.
  tblCategory->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblCategoryNewRecord(dataSet); });
  tblCategory->Open();
}

TfrmCategoryDetail::~TfrmCategoryDetail() = default;

void TfrmCategoryDetail::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edtCategory = NewBound<TDBEdit>(this, "edtCategory", dsCategory.get(), "Category");
  edtCategory->setMinimumWidth(240);
  form->addRow("Category", edtCategory);
  layout->addLayout(form);

  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
  layout->addLayout(buttons);
  edtCategory->setFocus();
}

void TfrmCategoryDetail::tblCategoryNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("CategoryID")->SetAsString(FContext.App.NewRecordID());
}

void TfrmCategoryDetail::btnOKClick() { accept(); }

// Names the base class's reject: the override would ask about the typed text, and Cancel has
// already answered that.
void TfrmCategoryDetail::btnCancelClick() { QDialog::reject(); }

// CloseAsking receives both endings as callbacks. The second is the base class's reject, since
// calling this override from there would start the question again.
void TfrmCategoryDetail::reject() {
  RunGuarded([&] {
    CloseAsking(FContext.App.Prompts(), *tblCategory, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

}  // namespace belvane
