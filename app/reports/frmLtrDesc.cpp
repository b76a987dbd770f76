#include "app/reports/frmLtrDesc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmLtrDesc::TfrmLtrDesc(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmLtrDesc");
  setWindowTitle("Letter Description");

  tblLetter = ProgramTable("letter");
  DeclareFields(*tblLetter, {{"LetterID", dataset::TFieldType::String, 8},
                             {"LetterDescription", dataset::TFieldType::String, 100},
                             {"LetterMemo", dataset::TFieldType::Memo}});
  tblLetter->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblLetterNewRecord(dataSet); });
  dsLetter = NewSource(*tblLetter);

  edtDescription = new TDBEdit(this);
  edtDescription->setObjectName("edtDescription");
  edtDescription->SetDataSource(dsLetter.get());
  edtDescription->SetDataField("LetterDescription");
  auto* label = new QLabel("Description", this);
  label->setBuddy(edtDescription);

  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edtDescription);
  layout->addLayout(buttons);
  resize(360, sizeHint().height());

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmLtrDesc::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmLtrDesc::btnCancelClick));
}

TfrmLtrDesc::~TfrmLtrDesc() {
  RunGuarded([&] {
    if (IsEditing(*tblLetter)) tblLetter->Cancel();
  });
  // The bound edit reads its dataset as it is unlinked, so it goes first.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void TfrmLtrDesc::OpenTable() { tblLetter->Open(); }

void TfrmLtrDesc::tblLetterNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("LetterID")->SetAsString(FContext.App.NewRecordID());
}

void TfrmLtrDesc::btnOKClick() { accept(); }

void TfrmLtrDesc::btnCancelClick() { reject(); }

}  // namespace belvane
