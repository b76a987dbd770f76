#include "app/records/frmCategoryDetail.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmCategoryDetail::TfrmCategoryDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmCategoryDetail");
  setWindowTitle("Category");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  tblCategory = std::make_unique<tarn::TTarnTable>();
  tblCategory->SetSessionName(kSessionName);
  tblCategory->SetDatabaseName(kDatabaseName);
  tblCategory->SetTableName("category");
  tblCategory->SetIndexName("Category");
  DeclareFields(*tblCategory, {
                                  {"CategoryID", dataset::TFieldType::String, 8},
                                  {"Category", dataset::TFieldType::String, 50},
                              });
  dsCategory = std::make_unique<dataset::TDataSource>();
  dsCategory->SetDataSet(tblCategory.get());
  BuildControls();
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmCategoryDetail::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmCategoryDetail::btnCancelClick));
  tblCategory->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblCategoryNewRecord(dataSet); });
  tblCategory->Open();
}

TfrmCategoryDetail::~TfrmCategoryDetail() = default;

void TfrmCategoryDetail::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edtCategory = new TDBEdit(this);
  edtCategory->setObjectName("edtCategory");
  edtCategory->SetDataSource(dsCategory.get());
  edtCategory->SetDataField("Category");
  edtCategory->setMinimumWidth(240);
  form->addRow("Category", edtCategory);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  edtCategory->setFocus();
}

void TfrmCategoryDetail::tblCategoryNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("CategoryID")->SetAsString(FContext.App.NewRecordID());
}

void TfrmCategoryDetail::btnOKClick() { accept(); }

void TfrmCategoryDetail::btnCancelClick() { reject(); }

}  // namespace belvane
