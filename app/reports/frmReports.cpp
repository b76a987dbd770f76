#include "app/reports/frmReports.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmReports::TfrmReports(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmReports");
  setWindowTitle("Reports");

  tblReport = ProgramTable("report");
  DeclareFields(*tblReport, {{"ReportName", dataset::TFieldType::String, 50}});
  dsReport = NewSource(*tblReport);

  wwDBGrid1 = new TDBGrid(this);
  wwDBGrid1->setObjectName("wwDBGrid1");
  SetupRecordGrid(*wwDBGrid1, false);
  wwDBGrid1->Columns().Add("ReportName", "Report Name", 280);
  wwDBGrid1->SetDataSource(dsReport.get());

  btnOk = new QPushButton("&OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(wwDBGrid1, 1);
  layout->addLayout(buttons);
  resize(340, 300);

  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmReports::btnOkClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmReports::btnCancelClick));
  connect(wwDBGrid1, &TDBGrid::doubleClicked, this, Guarded(this, &TfrmReports::btnOkClick));
  FormCreate();
}

TfrmReports::~TfrmReports() {
  // The grid reads its dataset as it is unlinked, so it goes first.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

std::string TfrmReports::ReportName() const {
  if (!tblReport->GetActive() || tblReport->IsEmpty()) return {};
  return tblReport->FieldByName("ReportName")->GetAsString();
}

void TfrmReports::FormCreate() { tblReport->Open(); }

void TfrmReports::btnOkClick() { accept(); }

void TfrmReports::btnCancelClick() { reject(); }

}  // namespace belvane
