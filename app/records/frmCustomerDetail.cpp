#include "app/records/frmCustomerDetail.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/LookupListEditing.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;



}  // namespace

TfrmCustomerDetail::TfrmCustomerDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmCustomerDetail");
  setWindowTitle("Customer");
  BuildDatasets();
  // The lookup boxes read their lists when they are given them.
  for (tarn::TTarnTable* table : {tblCustomer.get(), tblCity.get(), tblState.get(), tblZip.get()}) table->Open();
  BuildControls();
  edtFirstName->setFocus();
}

// Losing their data source, the lookup boxes show their field once more and
// look it up in their lists: the customer's source goes first, while the
// lists are still there.
TfrmCustomerDetail::~TfrmCustomerDetail() { dsCustomer.reset(); }

void TfrmCustomerDetail::BuildDatasets() {
  tblCustomer = ProgramTable("customer");
  // Each table carries a name, so an error about it says which one.
  tblCustomer->SetName("tblCustomer");
  // TypeID and StartDate have no box here; declared, they are bound by type
  // like the rest and kept as they are.
  DeclareFields(*tblCustomer, {
                                  {"CustomerID", ft::String, 8},
                                  {"TypeID", ft::String, 8},
                                  {"CityID", ft::String, 8},
                                  {"StateID", ft::String, 8},
                                  {"ZipID", ft::String, 8},
                                  {"FirstName", ft::String, 25},
                                  {"LastName", ft::String, 25},
                                  {"Address", ft::String, 50},
                                  {"HomePhone", ft::String, 13},
                                  {"WorkPhone", ft::String, 13},
                                  {"Extension", ft::String, 5},
                                  {"CellPhone", ft::String, 13},
                                  {"FaxPhone", ft::String, 13},
                                  {"Note", ft::Memo},
                                  {"StartDate", ft::Date},
                                  {"Email", ft::String, 50},
                              });
  tblCustomer->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblCustomerNewRecord(dataSet); });
  dsCustomer = NewSource(*tblCustomer);

  // The lists show in the tables' own (primary) order.
  tblCity = ProgramTable("city");
  tblCity->SetName("tblCity");
  DeclareFields(*tblCity, {{"CityID", ft::String, 8}, {"City", ft::String, 30}});
  dsCity = NewSource(*tblCity);
  tblState = ProgramTable("state");
  tblState->SetName("tblState");
  DeclareFields(*tblState, {{"StateID", ft::String, 8}, {"State", ft::String, 2}});
  dsState = NewSource(*tblState);
  tblZip = ProgramTable("zip");
  tblZip->SetName("tblZip");
  DeclareFields(*tblZip, {{"ZipID", ft::String, 8}, {"Zip", ft::String, 10}});
  dsZip = NewSource(*tblZip);
}

TDBEdit* TfrmCustomerDetail::NewEdit(QWidget* parent, const char* name, const char* field) {
  auto* edit = new TDBEdit(parent);
  edit->setObjectName(name);
  edit->SetDataSource(dsCustomer.get());
  edit->SetDataField(field);
  return edit;
}

TDBLookupCombo* TfrmCustomerDetail::NewLookup(QWidget* parent, const char* name, const char* field,
                                              tarn::TTarnTable& list, const char* listField) {
  auto* box = new TDBLookupCombo(parent);
  box->setObjectName(name);
  box->SetDataSource(dsCustomer.get());
  box->SetDataField(field);
  box->SetLookup(&list, field, listField);
  box->SetDropDownCount(10);
  box->SetDropDownWhileTyping(true);
  return box;
}

void TfrmCustomerDetail::BuildControls() {
  edtFirstName = NewEdit(this, "edtFirstName", "FirstName");
  edtLastName = NewEdit(this, "edtLastName", "LastName");
  auto* names = new QGridLayout;
  names->addWidget(new QLabel("First Name", this), 0, 0);
  names->addWidget(edtFirstName, 1, 0);
  names->addWidget(new QLabel("Last Name", this), 0, 1);
  names->addWidget(edtLastName, 1, 1);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildDetailsTab(), "&Details");
  memoNote = new TDBMemo(PageControl1);
  memoNote->setObjectName("memoNote");
  memoNote->SetDataSource(dsCustomer.get());
  memoNote->SetDataField("Note");
  PageControl1->addTab(memoNote, "&Notes");

  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(names);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmCustomerDetail::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmCustomerDetail::btnCancelClick));
  connect(btnEditCity, &QToolButton::clicked, this, Guarded(this, &TfrmCustomerDetail::btnEditCityClick));
  connect(btnEditState, &QToolButton::clicked, this, Guarded(this, &TfrmCustomerDetail::btnEditStateClick));
  connect(btnEditZip, &QToolButton::clicked, this, Guarded(this, &TfrmCustomerDetail::btnEditZipClick));
}

QWidget* TfrmCustomerDetail::BuildDetailsTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tabDetails");
  auto* grid = new QGridLayout(tab);
  auto listButton = [tab](const char* name, const char* hint) {
    auto* button = new QToolButton(tab);
    button->setObjectName(name);
    button->setText("...");
    button->setToolTip(hint);
    return button;
  };
  edtAddress = NewEdit(tab, "edtAddress", "Address");
  cboCity = NewLookup(tab, "cboCity", "CityID", *tblCity, "City");
  cboState = NewLookup(tab, "cboState", "StateID", *tblState, "State");
  cboZip = NewLookup(tab, "cboZip", "ZipID", *tblZip, "Zip");
  btnEditCity = listButton("btnEditCity", "Add or Edit City List");
  btnEditState = listButton("btnEditState", "Add or Edit State States");
  btnEditZip = listButton("btnEditZip", "Add or Edit Zip Code List");
  edtHomePh = NewEdit(tab, "edtHomePh", "HomePhone");
  edtWorkPh = NewEdit(tab, "edtWorkPh", "WorkPhone");
  edtExtension = NewEdit(tab, "edtExtension", "Extension");
  edtCellPh = NewEdit(tab, "edtCellPh", "CellPhone");
  edtFax = NewEdit(tab, "edtFax", "FaxPhone");
  edtEmail = NewEdit(tab, "edtEmail", "Email");

  struct TRow {
    const char* Label;
    QWidget* Control;
    QToolButton* ListButton;
  };
  const TRow rows[] = {
      {"Address", edtAddress, nullptr},  {"City", cboCity, btnEditCity},     {"State", cboState, btnEditState},
      {"Zip", cboZip, btnEditZip},       {"Home Ph", edtHomePh, nullptr},    {"Work Ph", edtWorkPh, nullptr},
      {"Extension", edtExtension, nullptr}, {"Cell Ph", edtCellPh, nullptr}, {"Fax", edtFax, nullptr},
      {"Email", edtEmail, nullptr},
  };
  int line = 0;
  for (const TRow& row : rows) {
    auto* label = new QLabel(row.Label, tab);
    label->setBuddy(row.Control);
    grid->addWidget(label, line, 0);
    grid->addWidget(row.Control, line, 1);
    if (row.ListButton != nullptr) grid->addWidget(row.ListButton, line, 2);
    ++line;
  }
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(line, 1);
  return tab;
}

std::string TfrmCustomerDetail::CustomerField(const char* field) const {
  if (!tblCustomer->GetActive()) return {};
  return tblCustomer->FieldByName(field)->GetAsString();
}

void TfrmCustomerDetail::tblCustomerNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("CustomerID")->SetAsString(FContext.App.NewRecordID());
}

void TfrmCustomerDetail::btnOKClick() {
  if (dataset::IsEditState(tblCustomer->GetState())) tblCustomer->Post();
  accept();
}

// The customer window cancels the row it inserted or put in edit mode.
void TfrmCustomerDetail::btnCancelClick() { reject(); }

void TfrmCustomerDetail::btnEditCityClick() {
  EditLookupList(FContext, TLookupKind::City, *cboCity, *tblCity, CustomerField("CityID"), this);
}

void TfrmCustomerDetail::btnEditStateClick() {
  EditLookupList(FContext, TLookupKind::State, *cboState, *tblState, CustomerField("StateID"), this);
}

void TfrmCustomerDetail::btnEditZipClick() {
  EditLookupList(FContext, TLookupKind::Zip, *cboZip, *tblZip, CustomerField("ZipID"), this);
}

}  // namespace belvane
