/*
 * Shows the entries of a lookup list in a grid and carries out the commands on them. The grid
 * reads from the query qryList, while changes go through separate tables: the detail dialog's
 * tblEntry for adding and editing, and a private table for deleting. The two are matched by the
 * entry's identifier, and after a stored change the query is run again so that the grid shows it.
 * Names, captions, SQL and messages come from the TLookupFamily of FKind, so the code has no
 * branches per list outside Make.
 */
#include "app/records/frmLookupLists.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "app/records/DialogParts.h"
#include "app/records/LookupFamilies.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordGrid.h"
#include "app/records/RecordsContext.h"
#include "app/records/ToolButton.h"
#include "app/records/frmLookupDetails.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/FormSize.h"
#include "app/shell/SqlLiteral.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

// A column as wide as Characters digits of the grid's font, and never
// narrower than its title, with the cell's margins.
int ColumnWidth(const QWidget& grid, int characters, const QString& title) {
  const QFontMetrics metrics = grid.fontMetrics();
  // With digits 7 pixels wide, 20 characters and a title of 60 pixels, this gives max(140, 60) + 8
  // = 148. With 5 characters the title decides: max(35, 60) + 8 = 68.
  return std::max(metrics.horizontalAdvance(QChar('0')) * characters, metrics.horizontalAdvance(title)) + 8;
}

}  // namespace

TfrmLookupList::TfrmLookupList(TRecordsContext& context, TLookupKind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FContext(context), FKind(kind) {
  const TLookupFamily& family = LookupFamily(kind);
  setObjectName(family.ListName);
  setWindowTitle(family.ListCaption);
  KeepCaptionWhole(*this);
  BuildDataset();
  BuildControls();
  // The three list windows are one place on the screen to the consultant:
  // whichever was moved last, the next opens there.
  FormSize1 = new TFormSize(this, context.App.AppDir());
  FormSize1->SetSaveKey("City Form");
  FormSize1->Loaded();
  // Opened last, when the grid, its column and the window's placement are already set up.
  qryList->Open();
}

// The body runs before the members and the child widgets are destroyed, so the grid is still whole
// when its layout is written. The guard matters here because an exception leaving a destructor
// would end the program.
TfrmLookupList::~TfrmLookupList() { RunGuarded([&] { gridList->SaveLayout(); }); }

std::unique_ptr<TfrmLookupList> TfrmLookupList::Make(TRecordsContext& context, TLookupKind kind, QWidget* parent) {
  switch (kind) {
    case TLookupKind::City:
      return std::make_unique<TfrmCities>(context, parent);
    case TLookupKind::State:
      return std::make_unique<TfrmStates>(context, parent);
    case TLookupKind::Zip:
      return std::make_unique<TfrmZips>(context, parent);
  }
  throw std::logic_error("unknown lookup list");
}

void TfrmLookupList::BuildDataset() {
  const TLookupFamily& family = LookupFamily(FKind);
  qryList = ProgramQuery(family.SqlLines);
  // The name an error about the query names.
  qryList->SetName(family.QueryName);
  // Follows the query's creation and precedes Open in the constructor, so the fields are declared
  // while the query is still closed.
  DeclareTableFields(*qryList, family.TableName);
  dsList = NewSource(*qryList);
}

void TfrmLookupList::BuildControls() {
  const TLookupFamily& family = LookupFamily(FKind);
  btnNew = NewToolButton(this, family.NewName, family.NewHint);
  btnEdit = NewToolButton(this, family.EditName, family.EditHint);
  btnDelete = NewToolButton(this, family.DeleteName, family.DeleteHint);

  gridList = NewRecordGrid(this, family.GridName, dsList.get(), {});
  // The column has to exist before LoadLayout below, which applies a saved layout to the grid. The
  // width worked out here is thus the starting value.
  gridList->Columns().Add(family.NameField, family.NameField,
                          ColumnWidth(*gridList, family.NameSize, family.NameField));
  // The layout name does not vary with FKind, and TfrmProduct gives its category grid the same
  // name and the same GridsIni, so a change to it affects more than this window.
  gridList->SetLayoutFile(FContext.GridsIni, "gridCategory");
  gridList->LoadLayout();

  btnOK = NewPushButton(this, "btnOK", "&OK");
  btnOK->setDefault(true);

  QHBoxLayout* commands = NewButtonRow({btnNew, btnEdit, btnDelete});
  auto* closing = new QHBoxLayout;
  closing->addStretch();
  closing->addWidget(btnOK);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(commands);
  layout->addWidget(gridList, 1);
  layout->addLayout(closing);

  // The sender is captured by value, since the loop variable is gone by the time a button is
  // clicked. It is what btnNewClick tells adding from editing by.
  for (QToolButton* sender : {btnNew, btnEdit})
    connect(sender, &QToolButton::clicked, this, [this, sender] { RunGuarded([&] { btnNewClick(sender); }); });
  // A double-click passes the grid as sender, which is not btnNew, so it takes the editing path.
  connect(gridList, &TDBGrid::doubleClicked, this, [this] { RunGuarded([&] { btnNewClick(gridList); }); });
  connect(btnDelete, &QToolButton::clicked, this, Guarded(this, &TfrmLookupList::btnDeleteClick));
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmLookupList::btnOKClick));
}

// OK is the window's only way out, so Escape means OK too: whoever opened
// the list always reads it again.
void TfrmLookupList::reject() { RunGuarded([&] { btnOKClick(); }); }

std::string TfrmLookupList::SelectedId() const {
  // A closed or empty query has no row to read an identifier from. Callers take the empty string
  // to mean that nothing is selected and do nothing.
  if (!qryList->GetActive() || qryList->IsEmpty()) return {};
  return qryList->FieldByName(LookupFamily(FKind).IdField)->GetAsString();
}

void TfrmLookupList::ReopenList() { Reopen(*qryList); }

// Adds or edits an entry through a detail dialog that lives only for this call. The row is put
// into insert or edit state before the dialog is shown, and is posted or cancelled here
// afterwards.
void TfrmLookupList::btnNewClick(QObject* sender) {
  const TLookupFamily& family = LookupFamily(FKind);
  const std::unique_ptr<TfrmLookupDetail> detail = TfrmLookupDetail::Make(FContext, FKind, this);
  tarn::TTarnTable& entry = *detail->tblEntry;
  std::string id;
  if (sender == btnNew) {
    entry.Insert();
    // The insert has already run the dialog's tblEntryNewRecord, so the identifier is there to
    // read. It is kept in order to find the row in the list after posting.
    id = entry.FieldByName(family.IdField)->GetAsString();
  } else {
    // An entry deleted since the list was read is not there to edit, and
    // the row the table stands on then is another one.
    id = SelectedId();
    if (id.empty() || !LocateId(entry, family.IdField, id)) return;
    entry.Edit();
  }
  if (FContext.App.Prompts().ShowModal(*detail) == QDialog::Accepted) {
    // Post is called only while the row is still in an edit state; the list is read again either
    // way.
    if (dataset::IsEditState(entry.GetState())) entry.Post();
    ReopenList();
    // Reopening leaves the list on its first row, so the selection is moved to the entry just
    // stored.
    LocateId(*qryList, family.IdField, id);
  } else {
    entry.Cancel();
  }
  gridList->update();
}

// Deletes the selected entry unless a USER or CUSTOMER row refers to it. The order is selection,
// references, existence, question, deletion, so the user is asked only about an entry that can go.
void TfrmLookupList::btnDeleteClick() {
  const TLookupFamily& family = LookupFamily(FKind);
  const std::string id = SelectedId();
  if (id.empty()) return;
  TUserPrompts& prompts = FContext.App.Prompts();
  // The one condition serves both checks below, which relies on USER and CUSTOMER naming the
  // reference column like the list's own identifier field.
  const std::string filter = SqlEquals(family.IdField, id);
  // The seller's own row is named first: it is the one reference the
  // consultant cannot find in the customer list.
  if (!PrivateQuery({"SELECT * FROM USER"}, filter)->IsEmpty()) {
    prompts.Box(family.UsedByUserText, TBoxIcon::Error, TBoxButtons::Ok);
    return;
  }
  if (!PrivateQuery({"SELECT * FROM CUSTOMER"}, filter)->IsEmpty()) {
    prompts.Box(family.UsedByCustomerText, TBoxIcon::Error, TBoxButtons::Ok);
    return;
  }
  const std::unique_ptr<tarn::TTarnTable> entries = PrivateTable(family.TableName);
  // Delete acts on the table's current row, so the table must stand on the chosen entry first. An
  // entry that is already gone ends the command without a question.
  if (!LocateId(*entries, family.IdField, id)) return;
  if (prompts.Box(family.DeleteQuestion, TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes) return;
  entries->Delete();
  ReopenList();
}

void TfrmLookupList::btnOKClick() { accept(); }

TfrmCities::TfrmCities(TRecordsContext& context, QWidget* parent)
    : TfrmLookupList(context, TLookupKind::City, parent) {}

TfrmStates::TfrmStates(TRecordsContext& context, QWidget* parent)
    : TfrmLookupList(context, TLookupKind::State, parent) {}

TfrmZips::TfrmZips(TRecordsContext& context, QWidget* parent) : TfrmLookupList(context, TLookupKind::Zip, parent) {}

}  // namespace belvane
