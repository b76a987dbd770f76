#include "app/records/frmUser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/PasswordChange.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmLookupLists.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/StartupUser.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBText.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;




// The list window of one lookup list over the user row's reference to it:
// opened on the entry the row names, and, when it ends with OK, the list
// table and the box read again so an entry added or renamed there shows at
// once.
template <class TListWindow>
void EditList(TRecordsContext& context, QWidget* parent, dataset::TDataSet& user, const std::string& idField,
              dataset::TDataSet& list, TDBLookupCombo& box) {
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
  setWindowTitle("User Information");

  tblUser = ProgramTable("user");
  DeclareFields(*tblUser, {
                              {"UserID", ft::String, 8},
                              {"Name", ft::String, 50},
                              {"Address", ft::String, 50},
                              {"CityID", ft::String, 8},
                              {"StateID", ft::String, 8},
                              {"ZipID", ft::String, 8},
                              {"HomePhone", ft::String, 13},
                              {"WorkPhone", ft::String, 13},
                              {"CellPhone", ft::String, 13},
                              {"FaxPhone", ft::String, 13},
                              {"Extension", ft::String, 5},
                              {"EmailAddress", ft::String, 50},
                              {"WebSite", ft::String, 200},
                              {"TaxRate", ft::BCD, 4},
                              {"Logo", ft::Blob},
                              {"Password", ft::String, 20},
                          });
  tblUser->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblUserNewRecord(dataSet); });
  dsUser = NewSource(*tblUser);
  tblCity = ProgramTable("city", "City");
  DeclareFields(*tblCity, {{"CityID", ft::String, 8}, {"City", ft::String, 30}});
  dsCity = NewSource(*tblCity);
  tblState = ProgramTable("state", "State");
  DeclareFields(*tblState, {{"StateID", ft::String, 8}, {"State", ft::String, 2}});
  dsState = NewSource(*tblState);
  tblZip = ProgramTable("zip", "Zip");
  DeclareFields(*tblZip, {{"ZipID", ft::String, 8}, {"Zip", ft::String, 10}});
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
    edit = new TDBEdit(this);
    edit->setObjectName(name);
    edit->SetDataSource(dsUser.get());
    edit->SetDataField(field);
    return edit;
  };
  const auto newBox = [&](TDBLookupCombo*& box, const char* name, const char* field, dataset::TDataSet& list,
                          const char* display) {
    box = new TDBLookupCombo(this);
    box->setObjectName(name);
    box->SetDropDownWhileTyping(false);
    box->SetDataSource(dsUser.get());
    box->SetDataField(field);
    box->SetLookup(&list, field, display);
    return box;
  };
  const auto newListButton = [&](QToolButton*& button, const char* name, const char* hint) {
    button = new QToolButton(this);
    button->setObjectName(name);
    button->setText("...");
    button->setToolTip(hint);
    button->setStatusTip(hint);
    return button;
  };

  txtName = new TDBText(this);
  txtName->setObjectName("txtName");
  txtName->SetDataSource(dsUser.get());
  txtName->SetDataField("Name");
  addRow("Name", txtName);
  addRow("Address", newEdit(edtAddress, "edtAddress", "Address"));
  // The hints are the program's own wording, kept as users know them.
  addRow("City", newBox(cboCity, "cboCity", "CityID", *tblCity, "City"),
         newListButton(btnCities, "btnCities", "Add or Edit State Cities"));
  addRow("State", newBox(cboState, "cboState", "StateID", *tblState, "State"),
         newListButton(btnEditState, "btnEditState", "Add or Edit State States"));
  addRow("Zip Code", newBox(cboZip, "cboZip", "ZipID", *tblZip, "Zip"),
         newListButton(btnZipCodes, "btnZipCodes", "Add or Edit State Zip Codes"));
  addRow("Home Phone", newEdit(edtHomePhone, "edtHomePhone", "HomePhone"));
  addRow("Work Phone", newEdit(edtWorkPhone, "edtWorkPhone", "WorkPhone"));
  addRow("Extension", newEdit(edtExtension, "edtExtension", "Extension"));
  addRow("Cell Phone", newEdit(edtCellPhone, "edtCellPhone", "CellPhone"));
  addRow("Fax", newEdit(edtFaxPhone, "edtFaxPhone", "FaxPhone"));
  addRow("Email Address", newEdit(edtEmailAddress, "edtEmailAddress", "EmailAddress"));
  addRow("Web Site", newEdit(edtWebSite, "edtWebSite", "WebSite"));
  addRow("Tax Rate", newEdit(edtTaxRate, "edtTaxRate", "TaxRate"));
  fields->setColumnStretch(1, 1);

  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnPassword = new QPushButton("&Password", this);
  btnPassword->setObjectName("btnPassword");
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

void TfrmUser::btnCancelClick() { reject(); }

void TfrmUser::btnCitiesClick() { EditList<TfrmCities>(FContext, this, *tblUser, "CityID", *tblCity, *cboCity); }

void TfrmUser::btnEditStateClick() {
  EditList<TfrmStates>(FContext, this, *tblUser, "StateID", *tblState, *cboState);
}

void TfrmUser::btnZipCodesClick() { EditList<TfrmZips>(FContext, this, *tblUser, "ZipID", *tblZip, *cboZip); }

void TfrmUser::btnPasswordClick() { ChangePassword(FContext.App.Prompts(), *tblUser); }

}  // namespace belvane
