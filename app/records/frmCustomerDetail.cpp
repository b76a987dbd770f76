/*
 * Edits one customer row through data-bound boxes. The constructor makes and opens the four tables
 * before the controls, since the lookup boxes are handed their list tables while being built.
 * Values travel between boxes and row through dsCustomer; whoever shows the dialog starts the
 * insert or edit, and an insert runs tblCustomerNewRecord for the key. OK posts the row, Cancel
 * closes without touching it, and Escape goes through reject(), which asks first.
 */
#include "app/records/frmCustomerDetail.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/LookupFamilies.h"
#include "app/records/LookupListEditing.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/ToolButton.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

// CustomizeWindowHint with only the title hint leaves a caption without a system menu or close
// button. Escape still reaches reject().
TfrmCustomerDetail::TfrmCustomerDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmCustomerDetail");
  CentreWhenFirstShown(*this);
  setWindowTitle("Customer");
  KeepCaptionWhole(*this);
  BuildDatasets();
  // The lookup boxes read their lists when they are given them.
  for (tarn::TTarnTable* table : {tblCustomer.get(), tblCity.get(), tblState.get(), tblZip.get()}) table->Open();
  // Needs the sources from BuildDatasets: the boxes are bound to dsCustomer, and the combos take
  // their list tables, as they are made.
  BuildControls();
  edtFirstName->setFocus();
}

// Defaulted here and not in the header, where the table and source types are only declared:
// unique_ptr needs the complete types to delete them.
TfrmCustomerDetail::~TfrmCustomerDetail() = default;

void TfrmCustomerDetail::BuildDatasets() {
  tblCustomer = ProgramTable("customer");
  // Each table carries a name, so an error about it says which one.
  tblCustomer->SetName("tblCustomer");
  // TypeID and StartDate have no box here; declared, they are bound by type
  // like the rest and kept as they are.
  DeclareTableFields(*tblCustomer, "customer");
  // Set before the constructor opens the table, so the very first insert already gets its key.
  tblCustomer->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblCustomerNewRecord(dataSet); });
  dsCustomer = NewSource(*tblCustomer);

  // The lists show in the tables' own (primary) order.
  tblCity = LookupTable(TLookupKind::City);
  tblCity->SetName("tblCity");
  dsCity = NewSource(*tblCity);
  tblState = LookupTable(TLookupKind::State);
  tblState->SetName("tblState");
  dsState = NewSource(*tblState);
  tblZip = LookupTable(TLookupKind::Zip);
  tblZip->SetName("tblZip");
  dsZip = NewSource(*tblZip);
}

TDBEdit* TfrmCustomerDetail::NewEdit(QWidget* parent, const char* name, const char* field) {
  return NewBound<TDBEdit>(parent, name, dsCustomer.get(), field);
}

// The one field name serves twice: as the column bound in the customer row and as the key looked
// up in the list. For cboCity, the customer's CityID is matched with CityID in tblCity, and that
// row's City is the text shown.
TDBLookupCombo* TfrmCustomerDetail::NewLookup(QWidget* parent, const char* name, const char* field,
                                              tarn::TTarnTable& list, const char* listField) {
  auto* box = NewBound<TDBLookupCombo>(parent, name, dsCustomer.get(), field);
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
  memoNote = NewBound<TDBMemo>(PageControl1, "memoNote", dsCustomer.get(), "Note");
  PageControl1->addTab(memoNote, "&Notes");

  // Fills btnOK and btnCancel, which are null until then, so it has to come before the connections
  // below.
  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(names);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);

  // The connections come last because the three list buttons exist only once BuildDetailsTab has
  // run.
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
  edtAddress = NewEdit(tab, "edtAddress", "Address");
  cboCity = NewLookup(tab, "cboCity", "CityID", *tblCity, "City");
  cboState = NewLookup(tab, "cboState", "StateID", *tblState, "State");
  cboZip = NewLookup(tab, "cboZip", "ZipID", *tblZip, "Zip");
  btnEditCity = NewListButton(tab, "btnEditCity", "Add or Edit City List");
  btnEditState = NewListButton(tab, "btnEditState", "Add or Edit State States");
  btnEditZip = NewListButton(tab, "btnEditZip", "Add or Edit Zip Code List");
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
  // The order here is the order on the tab: Address lands in grid row 0, Email in row 9. A null
  // third entry leaves the button column of that row empty.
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
  // After the ten rows, line is 10, a row with nothing in it. Giving it the stretch lets it take
  // the spare height, so the rows above stay together at the top.
  grid->setRowStretch(line, 1);
  return tab;
}

std::string TfrmCustomerDetail::CustomerField(const char* field) const {
  if (!tblCustomer->GetActive()) return {};
  return tblCustomer->FieldByName(field)->GetAsString();
}

// Runs as part of the insert, so the key is in the row before the user types and can be read as
// soon as Insert returns.
void TfrmCustomerDetail::tblCustomerNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("CustomerID")->SetAsString(FContext.App.NewRecordID());
}

// Post is called only for a row in insert or edit state. Should it throw, accept() is not reached
// and the dialog does not end as accepted.
void TfrmCustomerDetail::btnOKClick() {
  if (dataset::IsEditState(tblCustomer->GetState())) tblCustomer->Post();
  accept();
}

// The customer window cancels the row it inserted or put in edit mode.
void TfrmCustomerDetail::btnCancelClick() { QDialog::reject(); }

// Both answers are handed over as callbacks: saving runs the same code as the OK button, dropping
// calls QDialog::reject() by its full name. A plain reject() there would come back into this
// override and ask again.
void TfrmCustomerDetail::reject() {
  RunGuarded([&] {
    CloseAsking(FContext.App.Prompts(), *tblCustomer, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

// The pending text is written to the row first, so the CityID read for the call below is the one
// the user has just picked and not the one before it. The state and zip handlers keep the same
// order.
void TfrmCustomerDetail::btnEditCityClick() {
  WritePendingEntry(*tblCustomer);
  EditLookupList(FContext, TLookupKind::City, *cboCity, *tblCity, CustomerField("CityID"), this);
}

void TfrmCustomerDetail::btnEditStateClick() {
  WritePendingEntry(*tblCustomer);
  EditLookupList(FContext, TLookupKind::State, *cboState, *tblState, CustomerField("StateID"), this);
}

void TfrmCustomerDetail::btnEditZipClick() {
  WritePendingEntry(*tblCustomer);
  EditLookupList(FContext, TLookupKind::Zip, *cboZip, *tblZip, CustomerField("ZipID"), this);
}

}  // namespace belvane
