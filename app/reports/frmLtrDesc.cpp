/*
 * Edits the description of one letter row through a bound edit, leaving the posting to the caller.
 * The caller opens the table, starts an insert or edit, shows the dialog and then posts or cancels
 * by its result. The two buttons end the dialog without a question; other ways of closing go
 * through reject, which may ask.
 */
#include "app/reports/frmLtrDesc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmLtrDesc::TfrmLtrDesc(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmLtrDesc");
  CentreWhenFirstShown(*this);
  setWindowTitle("Letter Description");
  KeepCaptionWhole(*this);

  tblLetter = ProgramTable("letter");
  DeclareTableFields(*tblLetter, "letter");
  // Set before the table can be opened, so a new row has its LetterID as soon as Insert returns
  // and the caller can read it there.
  tblLetter->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblLetterNewRecord(dataSet); });
  dsLetter = NewSource(*tblLetter);

  edtDescription = NewBound<TDBEdit>(this, "edtDescription", dsLetter.get(), "LetterDescription");
  auto* label = new QLabel("Description", this);
  label->setBuddy(edtDescription);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edtDescription);
  layout->addLayout(NewOkCancelRow(this, btnOK, btnCancel));
  resize(360, sizeHint().height());

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmLtrDesc::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmLtrDesc::btnCancelClick));
}

TfrmLtrDesc::~TfrmLtrDesc() {
  RunGuarded([&] {
    // Covers a caller that leaves by an exception between starting the edit and posting it.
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

// Names the base class to get past the override below: pressing Cancel is already an answer, so
// nothing is asked.
void TfrmLtrDesc::btnCancelClick() { QDialog::reject(); }

void TfrmLtrDesc::reject() {
  RunGuarded([&] {
    // The No branch must call QDialog::reject by its full name; a plain reject() would come back
    // into this method and ask again.
    CloseAsking(FContext.App.Prompts(), *tblLetter, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

}  // namespace belvane
