/*
 * Builds the four-tab options dialog in code and handles its buttons. Dates, sort order, status
 * and margins just sit in their controls until the caller reads them through the getters after OK.
 * The logo and the list of letters live in two tables instead, and their buttons post changes at
 * once rather than waiting for OK. The constructor's order matters: datasets first, then the pages
 * bound to them, then the handlers, and last the opening of the tables.
 */
#include "app/reports/frmReportOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/ToolButton.h"
#include "app/records/RecordsContext.h"
#include "app/reports/LogoImage.h"
#include "app/reports/LogoView.h"
#include "app/reports/frmLtrDesc.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

constexpr int kFirstLabelMax = 30;

// A picker's date; an empty picker holds no date either.
tarn::TDateTime PickedDate(const TDBDateEdit& edit) {
  const std::optional<tarn::TDateTime> date = edit.GetDate();
  // Thrown as a conversion error so that CheckDates handles an empty picker like an unreadable
  // one; the user then sees "'' is not a valid date, try again!".
  if (!date) throw tarn::EConvertError("'' is not a valid date");
  return *date;
}

// Returns the widget under its own type, so creating, naming and storing it in a member fit in one
// expression.
template <class TWidget>
TWidget* Named(TWidget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Shared by the four margins and the two label sizes, so all six have two decimals and a lower
// limit of zero.
TDBNumericEdit* NewInchesEdit(QWidget* parent, const char* name) {
  auto* edit = Named(new TDBNumericEdit(parent), name);
  edit->SetDecimals(2);
  edit->SetMinimum(0.0);
  return edit;
}

}  // namespace

TfrmReportOptions::TfrmReportOptions(TRecordsContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context) {
  setObjectName("frmReportOptions");
  CentreWhenFirstShown(*this);
  setWindowTitle("Report Options");
  KeepCaptionWhole(*this);
  // Comes before the pages because the logo view, the letter combo and the memo are handed these
  // sources and tables while they are built.
  BuildDatasets();

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  // The order here fixes the tab indexes, 0 for Report to 3 for Letter Body, and with them which
  // visible tab SetUpOptions opens first.
  PageControl1->addTab(BuildReportTab(), "&Report");
  PageControl1->addTab(BuildPrinterTab(), "&Printer");
  PageControl1->addTab(BuildLogoTab(), "&Logo");
  PageControl1->addTab(BuildLetterTab(), "Letter &Body");

  XiButton1 = NewPushButton(this, "XiButton1", "&Ok");
  XiButton1->setDefault(true);
  XiButton2 = NewPushButton(this, "XiButton2", "&Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(XiButton1);
  buttons->addWidget(XiButton2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);
  resize(460, 360);

  // Needs every button to exist already, since the connections use the member pointers.
  ConnectHandlers();
  FormCreate();
}

TfrmReportOptions::~TfrmReportOptions() {
  // The bound controls read their datasets as they are unlinked, so they go
  // while the tables are still there.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// ---- Building ----

void TfrmReportOptions::BuildDatasets() {
  tblUser = ProgramTable("user");
  // Only the key and the logo are declared, the two columns of this table the dialog works with.
  DeclareFields(*tblUser, {{"UserID", ft::String, 8}, {"Logo", ft::Blob}});
  tblUser->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblUserNewRecord(dataSet); });
  dsUser = NewSource(*tblUser);
  tblLetter = ProgramTable("letter");
  DeclareTableFields(*tblLetter, "letter");
  dsLetter = NewSource(*tblLetter);

  OpenImageEnDialog1.Title = "Open";
  OpenImageEnDialog1.Filter = LogoFileFilter();
  OpenImageEnDialog1.FileMustExist = true;
  OpenImageEnDialog1.PathMustExist = true;
}

QWidget* TfrmReportOptions::BuildReportTab() {
  TabSheet1 = Named(new QWidget, "TabSheet1");
  auto* form = new QGridLayout(TabSheet1);
  // The label is passed as a reference to the pointer, so the call also fills the member that
  // SetUpOptions later shows or hides. The buddy link lets the letter marked with & in the caption
  // move the focus to the control.
  const auto addLabelled = [&](QLabel*& label, const char* labelName, const char* text, QWidget* control, int row) {
    label = Named(new QLabel(text, TabSheet1), labelName);
    label->setBuddy(control);
    form->addWidget(label, row, 0);
    form->addWidget(control, row, 1);
  };
  edtBeginDate = Named(new TDBDateEdit(TabSheet1), "edtBeginDate");
  addLabelled(lblBeginDate, "lblBeginDate", "&Begin Date", edtBeginDate, 0);
  edtEndDate = Named(new TDBDateEdit(TabSheet1), "edtEndDate");
  addLabelled(lblEndDate, "lblEndDate", "&End Date", edtEndDate, 1);
  cboSortBy = Named(new QComboBox(TabSheet1), "cboSortBy");
  addLabelled(lblSortBy, "lblSortBy", "&Sort Records By", cboSortBy, 2);

  rgStatus = Named(new QGroupBox(TabSheet1), "rgStatus");
  FStatusButtons = new QButtonGroup(rgStatus);
  auto* statusLayout = new QHBoxLayout(rgStatus);
  int id = 0;
  // The order of the texts gives the ids, Open 0, Paid 1 and Both 2, and Status() casts the id
  // straight to TInvoiceStatus. Reordering the texts without the enum would change what each
  // button means.
  for (const char* text : {"Open", "Paid", "Both"}) {
    auto* button = new QRadioButton(text, rgStatus);
    button->setObjectName(QStringLiteral("rb") + text);
    FStatusButtons->addButton(button, id++);
    statusLayout->addWidget(button);
  }
  // One button is ticked from the start because checkedId gives -1 when none is, which Status()
  // would cast like any other id.
  FStatusButtons->button(0)->setChecked(true);
  form->addWidget(rgStatus, 3, 0, 1, 2);

  chkIncludeReturn = Named(new QCheckBox("Include Return Address", TabSheet1), "chkIncludeReturn");
  // Hidden until SetUpOptions shows it for a report whose layout asks for it.
  chkIncludeReturn->setVisible(false);
  form->addWidget(chkIncludeReturn, 4, 0, 1, 2);
  chkCurrentCustomer = Named(new QCheckBox("Current Customer Only", TabSheet1), "chkCurrentCustomer");
  chkCurrentCustomer->setVisible(false);
  form->addWidget(chkCurrentCustomer, 5, 0, 1, 2);
  // The empty row 6 takes the spare height, which keeps the controls together at the top.
  form->setRowStretch(6, 1);
  form->setColumnStretch(1, 1);
  return TabSheet1;
}

QWidget* TfrmReportOptions::BuildPrinterTab() {
  TabSheet2 = Named(new QWidget, "TabSheet2");
  auto* form = new QGridLayout(TabSheet2);
  int row = 0;
  // Captures row by reference and moves it on after each pair, so the order of the calls below is
  // the order on the page.
  const auto addLabelled = [&](QLabel*& label, const char* labelName, const char* text, QWidget* control) {
    label = Named(new QLabel(text, TabSheet2), labelName);
    label->setBuddy(control);
    form->addWidget(label, row, 0);
    form->addWidget(control, row, 1);
    ++row;
  };
  // The assignment inside the argument sets the member and passes the same edit on as the label's
  // buddy.
  addLabelled(lblTopMargin, "lblTopMargin", "Top Margin", edtTopMargin = NewInchesEdit(TabSheet2, "edtTopMargin"));
  addLabelled(lblBottomMargin, "lblBottomMargin", "Bottom Margin",
              edtBottomMargin = NewInchesEdit(TabSheet2, "edtBottomMargin"));
  addLabelled(lblLeftMargin, "lblLeftMargin", "Left Margin", edtLeftMargin = NewInchesEdit(TabSheet2, "edtLeftMargin"));
  addLabelled(lblRightMargin, "lblRightMargin", "Right Margin",
              edtRightMargin = NewInchesEdit(TabSheet2, "edtRightMargin"));
  addLabelled(lblColumnSpace, "lblColumnSpace", "Column Space",
              edtColumnSpace = NewInchesEdit(TabSheet2, "edtColumnSpace"));
  addLabelled(lblLabelHeight, "lblLabelHeight", "Label Height",
              edtLabelHeight = NewInchesEdit(TabSheet2, "edtLabelHeight"));
  edtFirstLabel = Named(new TDBSpinEdit(TabSheet2), "edtFirstLabel");
  edtFirstLabel->setRange(1, kFirstLabelMax);
  edtFirstLabel->setValue(1);
  addLabelled(lblFirstLabel, "lblFirstLabel", "First Label", edtFirstLabel);
  chkAlternate = Named(new QCheckBox("Alternate Row Shade", TabSheet2), "chkAlternate");
  // Seven labelled rows fill 0 to 6, so the check box lands in row 7 and the stretch goes to row
  // 8.
  form->addWidget(chkAlternate, row++, 0, 1, 2);
  form->setRowStretch(row, 1);
  form->setColumnStretch(1, 1);
  // The margins stay visible for every report that has this tab; these extras wait for
  // SetUpOptions.
  for (QWidget* hidden : std::initializer_list<QWidget*>{lblColumnSpace, edtColumnSpace, lblLabelHeight,
                                                         edtLabelHeight, lblFirstLabel, edtFirstLabel, chkAlternate})
    hidden->setVisible(false);
  // Empty braces take the struct's initialisers, 0.5 for each margin. Reports without a settings
  // section are left with these values.
  SetMargins({});
  // Gives a column space of 0.4, a label height of 1.0 and a first label of 1.
  SetLabelSheet({});
  return TabSheet2;
}

QWidget* TfrmReportOptions::BuildLogoTab() {
  TabSheet3 = Named(new QWidget, "TabSheet3");
  ImageEnDBView1 = NewBound<TLogoView>(TabSheet3, "ImageEnDBView1", dsUser.get(), "Logo");
  ImageEnDBView1->setFrameShape(QFrame::StyledPanel);
  btnImage = NewToolButton(TabSheet3, "btnImage", "Locate Image File for Logo");
  btnDeleteLogo = NewToolButton(TabSheet3, "btnDeleteLogo", "Delete Logo");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnImage);
  buttons->addWidget(btnDeleteLogo);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(TabSheet3);
  layout->addWidget(ImageEnDBView1, 1);
  layout->addLayout(buttons);
  return TabSheet3;
}

QWidget* TfrmReportOptions::BuildLetterTab() {
  TabSheet4 = Named(new QWidget, "TabSheet4");
  cboLetter = Named(new TDBLookupCombo(TabSheet4), "cboLetter");
  // Letters can only be picked here; their descriptions are changed through the Edit Letter
  // button.
  cboLetter->setEditable(false);
  cboLetter->setToolTip("Templates");
  // The combo looks up in the same tblLetter that feeds DBMemo1 and CurrentLetterId, so all three
  // depend on that table's state and its current row.
  cboLetter->SetLookup(tblLetter.get(), "LetterID", "LetterDescription");
  lblLetter = Named(new QLabel("&Description", TabSheet4), "lblLetter");
  lblLetter->setBuddy(cboLetter);
  btnNewLetter = NewToolButton(TabSheet4, "btnNewLetter", "New Letter");
  btnDelLetter = NewToolButton(TabSheet4, "btnDelLetter", "Delete Letter");
  btnEditLetter = NewToolButton(TabSheet4, "btnEditLetter", "Edit Letter");
  DBMemo1 = NewBound<TDBMemo>(TabSheet4, "DBMemo1", dsLetter.get(), "LetterMemo");

  auto* top = new QHBoxLayout;
  top->addWidget(lblLetter);
  top->addWidget(cboLetter, 1);
  top->addWidget(btnNewLetter);
  top->addWidget(btnDelLetter);
  top->addWidget(btnEditLetter);
  auto* layout = new QVBoxLayout(TabSheet4);
  layout->addLayout(top);
  layout->addWidget(DBMemo1, 1);
  return TabSheet4;
}

void TfrmReportOptions::ConnectHandlers() {
  connect(XiButton1, &QPushButton::clicked, this, Guarded(this, &TfrmReportOptions::XiButton1Click));
  connect(XiButton2, &QPushButton::clicked, this, Guarded(this, &TfrmReportOptions::CancelBtnClick));
  connect(btnImage, &QToolButton::clicked, this, Guarded(this, &TfrmReportOptions::btnImageClick));
  connect(btnDeleteLogo, &QToolButton::clicked, this, Guarded(this, &TfrmReportOptions::btnDeleteLogoClick));
  // New and Edit share one handler that tells them apart by the button passed in, which is why
  // these two use a lambda.
  connect(btnNewLetter, &QToolButton::clicked, this, [this] { RunGuarded([&] { btnNewLetterClick(btnNewLetter); }); });
  connect(btnEditLetter, &QToolButton::clicked, this,
          [this] { RunGuarded([&] { btnNewLetterClick(btnEditLetter); }); });
  connect(btnDelLetter, &QToolButton::clicked, this, Guarded(this, &TfrmReportOptions::btnDelLetterClick));
}

// ---- Values ----

tarn::TDateTime TfrmReportOptions::BeginDate() const { return PickedDate(*edtBeginDate); }

tarn::TDateTime TfrmReportOptions::EndDate() const { return PickedDate(*edtEndDate); }

void TfrmReportOptions::SetDates(tarn::TDateTime begin, tarn::TDateTime end) {
  edtBeginDate->SetDate(begin);
  edtEndDate->SetDate(end);
}

// Empty for a report without sort choices.
QString TfrmReportOptions::SortBy() const { return cboSortBy->currentText(); }

TInvoiceStatus TfrmReportOptions::Status() const { return static_cast<TInvoiceStatus>(FStatusButtons->checkedId()); }

TPageMargins TfrmReportOptions::Margins() const {
  // An emptied box counts as 0. The values fill TPageMargins by position: Top, Bottom, Left,
  // Right.
  return {edtTopMargin->GetValue().value_or(0), edtBottomMargin->GetValue().value_or(0),
          edtLeftMargin->GetValue().value_or(0), edtRightMargin->GetValue().value_or(0)};
}

void TfrmReportOptions::SetMargins(const TPageMargins& margins) {
  edtTopMargin->SetValue(margins.Top);
  edtBottomMargin->SetValue(margins.Bottom);
  edtLeftMargin->SetValue(margins.Left);
  edtRightMargin->SetValue(margins.Right);
}

TLabelSheetSettings TfrmReportOptions::LabelSheet() const {
  // The two sizes can be empty and then count as 0; the first label comes from a spin box with a
  // plain integer value.
  return {edtColumnSpace->GetValue().value_or(0), edtLabelHeight->GetValue().value_or(0), edtFirstLabel->value()};
}

void TfrmReportOptions::SetLabelSheet(const TLabelSheetSettings& sheet) {
  edtColumnSpace->SetValue(sheet.ColumnSpace);
  edtLabelHeight->SetValue(sheet.LabelHeight);
  edtFirstLabel->setValue(sheet.FirstLabel);
}

std::string TfrmReportOptions::CurrentLetterId() const {
  // Tested before the field is read: a closed table or one without letters has no current row, and
  // the caller gets an empty string.
  if (!tblLetter->GetActive() || tblLetter->IsEmpty()) return {};
  return tblLetter->FieldByName("LetterID")->GetAsString();
}

// ---- Handlers ----

void TfrmReportOptions::FormCreate() {
  if (!tblUser->GetActive()) tblUser->Open();
  if (!tblLetter->GetActive()) tblLetter->Open();
  // Must follow the opening of tblLetter, which the list is filled from.
  cboLetter->RefreshLookup();
}

// The seller's row may not exist yet: the logo then makes it, and a row
// made here needs its identifier like one made in the user dialog.
void TfrmReportOptions::tblUserNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("UserID")->SetAsString(FContext.App.NewRecordID());
}

// When a date does not read, the dialog stays open with the entries as typed, so they can be
// corrected.
void TfrmReportOptions::XiButton1Click() {
  if (CheckDates()) accept();
}

void TfrmReportOptions::CancelBtnClick() { reject(); }

bool TfrmReportOptions::CheckDates() {
  // isHidden is true only if the picker itself was hidden, as SetUpOptions does for reports
  // without dates. isVisible would also be false while another tab is in front, and bad dates
  // would then slip past OK.
  if (edtBeginDate->isHidden()) return true;
  try {
    // Called only for the exception they may throw; the values are dropped. The begin date goes
    // first, so its message is the one shown when both are bad.
    BeginDate();
    EndDate();
    return true;
  } catch (const tarn::EConvertError& e) {
    FContext.App.Prompts().Box(QString::fromStdString(e.what()) + ", try again!", TBoxIcon::None, TBoxButtons::Ok);
    return false;
  }
}

// Runs one change to the logo as a complete edit: start it, apply the change, post it. If the
// change or the post fails, the row is cancelled and the error goes on to the caller, so the table
// is not left in edit with half a change.
template <class TChange>
void TfrmReportOptions::ChangeUserRow(TChange change) {
  // An edit already under way is joined rather than started again. Where there is no seller's row
  // yet, the new one starts here and gets its UserID from tblUserNewRecord.
  if (!IsEditing(*tblUser)) tblUser->Edit();
  try {
    change(*tblUser->FieldByName("Logo"));
    // Inside the try block on purpose, so a failed post is cancelled as well.
    tblUser->CheckBrowseMode();
  } catch (...) {
    tblUser->Cancel();
    throw;
  }
}

void TfrmReportOptions::btnImageClick() {
  // The logo buttons take no focus: the seller's row takes what is pending
  // in its boxes before the row is read or posted.
  WritePendingEntry(*tblUser);
  const std::optional<QString> file = FContext.App.Prompts().OpenFile(OpenImageEnDialog1);
  if (!file) return;
  // Read before the row is touched: a file that is no picture changes
  // nothing.
  const std::string bitmap = ReadLogoFile(*file);
  // Capturing by reference is fine because ChangeUserRow calls the function before it returns.
  ChangeUserRow([&](dataset::TField& logo) { logo.SetAsString(bitmap); });
}

void TfrmReportOptions::btnDeleteLogoClick() {
  WritePendingEntry(*tblUser);
  // Empties the field and posts at once, without the question that deleting a letter asks.
  ChangeUserRow([](dataset::TField& logo) { logo.Clear(); });
}

// Adds a letter or renames the current one, depending on the sender. The work is done on the
// description dialog's own table; tblLetter is then reopened and put back on the same letter by
// its id.
void TfrmReportOptions::btnNewLetterClick(QObject* sender) {
  // Posts memo text still being edited first. The same row is about to be opened through a second
  // table, and tblLetter is reopened further down.
  tblLetter->CheckBrowseMode();
  TfrmLtrDesc description(FContext, this);
  description.OpenTable();
  std::string letterId;
  if (sender == btnNewLetter) {
    description.tblLetter->Insert();
    // Insert has already run tblLetterNewRecord, so the id is there before anything is posted; it
    // is kept to find the new letter after the reopening.
    letterId = description.tblLetter->FieldByName("LetterID")->GetAsString();
  } else {
    // With no letters there is nothing to rename, and leaving here closes the description dialog
    // unseen.
    if (tblLetter->IsEmpty()) return;
    letterId = CurrentLetterId();
    // Deleted meanwhile by another window: there is nothing to edit.
    if (!LocateId(*description.tblLetter, "LetterID", letterId)) return;
    description.tblLetter->Edit();
  }
  if (FContext.App.Prompts().ShowModal(description) != QDialog::Accepted) {
    // Gives up the inserted or edited row. tblLetter has not moved, so the memo stays on the
    // letter it showed.
    description.tblLetter->Cancel();
    return;
  }
  // Posts the description. If that fails, the exception skips the steps below and the dialog's
  // destructor cancels the row.
  description.tblLetter->CheckBrowseMode();
  // The row was posted through another table, so tblLetter is reopened to take it in; that loses
  // the position, which the next line restores.
  Reopen(*tblLetter);
  if (!letterId.empty()) LocateId(*tblLetter, "LetterID", letterId);
  // Last, so the list is rebuilt from the reopened table with the new or changed description.
  cboLetter->RefreshLookup();
}

void TfrmReportOptions::btnDelLetterClick() {
  // Tested before the question, so nobody is asked about deleting a letter that does not exist.
  if (tblLetter->IsEmpty()) return;
  if (FContext.App.Prompts().Box("Delete Letter?", TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes) return;
  tblLetter->Delete();
  // Without this the combo would go on offering the deleted letter.
  cboLetter->RefreshLookup();
}

}  // namespace belvane
