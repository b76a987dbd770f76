#include "app/records/frmUser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/LookupFamilies.h"
#include "app/records/PasswordChange.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/ToolButton.h"
#include "app/records/frmLookupLists.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/StartupUser.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBText.h"
#include "app/widgets/EntryExit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

// The list window of one lookup list over the user row's reference to it:
// opened on the entry the row names, and, when it ends with OK, the list
// table and the box read again so an entry added or renamed there shows at
// once.
template <class TListWindow>
void EditList(TRecordsContext& context, QWidget* parent, dataset::TDataSet& user, const std::string& idField,
              dataset::TDataSet& list, TDBLookupCombo& box) {
  // The list button takes no focus: the entry typed into the seller's row
  // (the box's own choice among it) goes in before the list opens on it.
  WritePendingEntry(user);
  TListWindow window(context, parent);
  const dataset::TField& id = *user.FieldByName(idField);
  if (!id.GetIsNull() && window.qryList) LocateId(*window.qryList, idField, id.GetAsString());
  if (context.App.Prompts().ShowModal(window) != QDialog::Accepted) return;
  list.Refresh();
  box.RefreshLookup();
}

}  // namespace

TfrmUser::TfrmUser(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmUser");
  CentreWhenFirstShown(*this);
  setWindowTitle("User Information");
  KeepCaptionWhole(*this);

  tblUser = ProgramTable("user");
  DeclareTableFields(*tblUser, "user");
  tblUser->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblUserNewRecord(dataSet); });
  dsUser = NewSource(*tblUser);
  // In name order: each list's index carries its name field's name.
  tblCity = LookupTable(TLookupKind::City, "City");
  dsCity = NewSource(*tblCity);
  tblState = LookupTable(TLookupKind::State, "State");
  dsState = NewSource(*tblState);
  tblZip = LookupTable(TLookupKind::Zip, "Zip");
  dsZip = NewSource(*tblZip);
  // The lists first: the boxes read them when they are bound.
  tblCity->Open();
  tblState->Open();
  tblZip->Open();
  tblUser->Open();

  auto* fields = new QGridLayout;
  int row = 0;
  const auto addRow = [&](const char* label, QWidget* control, QWidget* button = nullptr) {
    fields->addWidget(new QLabel(label, this), row, 0);
    fields->addWidget(control, row, 1);
    if (button) fields->addWidget(button, row, 2);
    ++row;
  };
  const auto newEdit = [&](TDBEdit*& edit, const char* name, const char* field) {
    return edit = NewBound<TDBEdit>(this, name, dsUser.get(), field);
  };
  const auto newBox = [&](TDBLookupCombo*& box, const char* name, const char* field, dataset::TDataSet& list,
                          const char* display) {
    box = NewBound<TDBLookupCombo>(this, name, dsUser.get(), field);
    box->SetDropDownWhileTyping(false);
    box->SetLookup(&list, field, display);
    return box;
  };

  // The seller's name is entered once: while none is stored the box takes
  // it (posted with the row); a stored one is only shown.
  auto* nameRow = new QWidget(this);
  auto* nameLine = new QHBoxLayout(nameRow);
  nameLine->setContentsMargins(0, 0, 0, 0);
  txtName = NewBound<TDBText>(nameRow, "txtName", dsUser.get(), "Name");
  edtName = NewBound<TDBEdit>(nameRow, "edtName", dsUser.get(), "Name");
  nameLine->addWidget(txtName);
  nameLine->addWidget(edtName);
  const bool named = !tblUser->IsEmpty() && !tblUser->FieldByName("Name")->GetAsString().empty();
  txtName->setVisible(named);
  edtName->setVisible(!named);
  addRow("Name", nameRow);
  addRow("Address", newEdit(edtAddress, "edtAddress", "Address"));
  // The hints are the program's own wording, kept as users know them.
  addRow("City", newBox(cboCity, "cboCity", "CityID", *tblCity, "City"),
         btnCities = NewListButton(this, "btnCities", "Add or Edit State Cities"));
  addRow("State", newBox(cboState, "cboState", "StateID", *tblState, "State"),
         btnEditState = NewListButton(this, "btnEditState", "Add or Edit State States"));
  addRow("Zip Code", newBox(cboZip, "cboZip", "ZipID", *tblZip, "Zip"),
         btnZipCodes = NewListButton(this, "btnZipCodes", "Add or Edit State Zip Codes"));
  addRow("Home Phone", newEdit(edtHomePhone, "edtHomePhone", "HomePhone"));
  addRow("Work Phone", newEdit(edtWorkPhone, "edtWorkPhone", "WorkPhone"));
  addRow("Extension", newEdit(edtExtension, "edtExtension", "Extension"));
  addRow("Cell Phone", newEdit(edtCellPhone, "edtCellPhone", "CellPhone"));
  addRow("Fax", newEdit(edtFaxPhone, "edtFaxPhone", "FaxPhone"));
  addRow("Email Address", newEdit(edtEmailAddress, "edtEmailAddress", "EmailAddress"));
  addRow("Web Site", newEdit(edtWebSite, "edtWebSite", "WebSite"));
  edtTaxRate = NewNumberBox(this, "edtTaxRate", dsUser.get(), "TaxRate", TNumberKind::Rate);
  addRow("Tax Rate", edtTaxRate);
  fields->setColumnStretch(1, 1);

  btnOK = NewPushButton(this, "btnOK", "&OK");
  btnOK->setDefault(true);
  btnCancel = NewPushButton(this, "btnCancel", "&Cancel");
  SetDropsEntry(*btnCancel);
  btnPassword = NewPushButton(this, "btnPassword", "&Password");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnPassword);
  buttons->addStretch(1);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);
  resize(480, sizeHint().height());

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmUser::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmUser::btnCancelClick));
  connect(btnPassword, &QPushButton::clicked, this, Guarded(this, &TfrmUser::btnPasswordClick));
  connect(btnCities, &QToolButton::clicked, this, Guarded(this, &TfrmUser::btnCitiesClick));
  connect(btnEditState, &QToolButton::clicked, this, Guarded(this, &TfrmUser::btnEditStateClick));
  connect(btnZipCodes, &QToolButton::clicked, this, Guarded(this, &TfrmUser::btnZipCodesClick));
}

// However the dialog ends (Cancel, Escape, a failure), what was not posted
// is dropped, not left for the table's closing to decide.
TfrmUser::~TfrmUser() {
  RunGuarded([&] {
    if (IsEditing(*tblUser)) tblUser->Cancel();
  });
}

void TfrmUser::tblUserNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("UserID")->SetAsString(FContext.App.NewRecordID());
}

void TfrmUser::btnOKClick() {
  if (IsEditing(*tblUser)) tblUser->Post();
  // New invoices take the stored rate from here on, without a restart.
  ReadUserTaxRate(FContext.App);
  accept();
}

void TfrmUser::btnCancelClick() { QDialog::reject(); }

void TfrmUser::reject() {
  RunGuarded([&] {
    CloseAsking(FContext.App.Prompts(), *tblUser, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

void TfrmUser::btnCitiesClick() { EditList<TfrmCities>(FContext, this, *tblUser, "CityID", *tblCity, *cboCity); }

void TfrmUser::btnEditStateClick() {
  EditList<TfrmStates>(FContext, this, *tblUser, "StateID", *tblState, *cboState);
}

void TfrmUser::btnZipCodesClick() { EditList<TfrmZips>(FContext, this, *tblUser, "ZipID", *tblZip, *cboZip); }

void TfrmUser::btnPasswordClick() { ChangePassword(FContext.App.Prompts(), *tblUser); }

}  // namespace belvane
