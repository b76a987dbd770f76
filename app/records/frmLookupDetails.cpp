/*
 * Builds and runs the one-box dialog that adds or edits an entry of a lookup list; what differs
 * between the lists comes from the TLookupFamily of FKind. The constructor makes the table and its
 * source first, then the controls bound to them, and opens the table last. The caller then inserts
 * or edits a row in tblEntry and shows the dialog. The dialog leaves the row unposted when it ends
 * with OK, so the modal result tells the caller whether to post or cancel.
 */
#include "app/records/frmLookupDetails.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/LookupFamilies.h"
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

TfrmLookupDetail::TfrmLookupDetail(TRecordsContext& context, TLookupKind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context), FKind(kind) {
  const TLookupFamily& family = LookupFamily(kind);
  setObjectName(family.DetailName);
  CentreWhenFirstShown(*this);
  setWindowTitle(family.DetailCaption);
  KeepCaptionWhole(*this);
  BuildDataset();
  BuildControls();
  tblEntry->Open();
}

TfrmLookupDetail::~TfrmLookupDetail() = default;

std::unique_ptr<TfrmLookupDetail> TfrmLookupDetail::Make(TRecordsContext& context, TLookupKind kind,
                                                         QWidget* parent) {
  switch (kind) {
    case TLookupKind::City:
      return std::make_unique<TfrmCityDetail>(context, parent);
    case TLookupKind::State:
      return std::make_unique<TfrmStateDetail>(context, parent);
    case TLookupKind::Zip:
      return std::make_unique<TfrmZipDetail>(context, parent);
  }
  // Reached when kind matches none of the cases. Callers can rely on a non-null result:
  // TfrmLookupList::btnNewClick dereferences it at once.
  throw std::logic_error("unknown lookup list");
}

void TfrmLookupDetail::BuildDataset() {
  const TLookupFamily& family = LookupFamily(FKind);
  // The index carries the entry's field name.
  tblEntry = LookupTable(FKind, family.NameField);
  // The name an error about the table names.
  tblEntry->SetName(family.TableMember);
  // Has to be in place before the first Insert, because the list window reads the new row's
  // identifier straight after inserting.
  tblEntry->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblEntryNewRecord(dataSet); });
  dsEntry = NewSource(*tblEntry);
}

void TfrmLookupDetail::BuildControls() {
  const TLookupFamily& family = LookupFamily(FKind);
  auto* label = new QLabel(family.DetailCaption, this);
  edtEntry = NewBound<TDBEdit>(this, family.EditBoxName, dsEntry.get(), family.NameField);
  label->setBuddy(edtEntry);
  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edtEntry);
  layout->addLayout(buttons);
  edtEntry->setFocus();

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmLookupDetail::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmLookupDetail::btnCancelClick));
}

void TfrmLookupDetail::tblEntryNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName(LookupFamily(FKind).IdField)->SetAsString(FContext.App.NewRecordID());
}

// The list window posts the row after OK and cancels it after any other
// ending, so the dialog only says how it ended.
void TfrmLookupDetail::btnOKClick() { accept(); }

// The qualified call goes past the override below, so pressing Cancel drops the entry without the
// question CloseAsking may put.
void TfrmLookupDetail::btnCancelClick() { QDialog::reject(); }

void TfrmLookupDetail::reject() {
  // Qt calls reject() itself on Escape, not through a connection wrapped in Guarded, so the body
  // brings its own guard.
  RunGuarded([&] {
    // The first callback ends the dialog as accepted, so the caller posts the row; the second ends
    // it as rejected, so the caller cancels it.
    CloseAsking(FContext.App.Prompts(), *tblEntry, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

TfrmCityDetail::TfrmCityDetail(TRecordsContext& context, QWidget* parent)
    : TfrmLookupDetail(context, TLookupKind::City, parent) {}

TfrmStateDetail::TfrmStateDetail(TRecordsContext& context, QWidget* parent)
    : TfrmLookupDetail(context, TLookupKind::State, parent) {}

TfrmZipDetail::TfrmZipDetail(TRecordsContext& context, QWidget* parent)
    : TfrmLookupDetail(context, TLookupKind::Zip, parent) {}

}  // namespace belvane
