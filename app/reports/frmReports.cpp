/*
 * Lists the rows of table report in a one-column grid and lets the user accept or cancel. The
 * constructor links table, data source and grid, wires the buttons and the double-click, and opens
 * the table last. The choice is held only by the table's current row, so a caller reads ReportName
 * after the dialog is accepted and before it is destroyed.
 */
#include "app/reports/frmReports.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmReports::TfrmReports(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmReports");
  CentreWhenFirstShown(*this);
  setWindowTitle("Reports");
  KeepCaptionWhole(*this);

  tblReport = ProgramTable("report");
  DeclareTableFields(*tblReport, "report");
  dsReport = NewSource(*tblReport);

  wwDBGrid1 = NewRecordGrid(this, "wwDBGrid1", dsReport.get(), {{"ReportName", "Report Name", 280}}, false);

  btnOk = NewPushButton(this, "btnOk", "&OK");
  btnOk->setDefault(true);
  btnCancel = NewPushButton(this, "btnCancel", "&Cancel");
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

// Members are destroyed before the QDialog base, whose destructor would otherwise delete the child
// widgets; left to that, the grid would outlive tblReport and dsReport.
TfrmReports::~TfrmReports() {
  // The grid reads its dataset as it is unlinked, so it goes first.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

std::string TfrmReports::ReportName() const {
  // OK on an empty list still accepts the dialog, so a caller must be ready for an empty name.
  if (!tblReport->GetActive() || tblReport->IsEmpty()) return {};
  return tblReport->FieldByName("ReportName")->GetAsString();
}

void TfrmReports::FormCreate() { tblReport->Open(); }

void TfrmReports::btnOkClick() { accept(); }

void TfrmReports::btnCancelClick() { reject(); }

}  // namespace belvane
