#include "app/records/frmLookupLists.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmLookupList::TfrmLookupList(TRecordsContext& context, TLookupKind kind, QWidget* parent)
    : QDialog(parent), FContext(context), FKind(kind) {}

TfrmLookupList::~TfrmLookupList() = default;

void TfrmLookupList::btnNewClick(QObject* /*sender*/) {}

void TfrmLookupList::btnDeleteClick() {}

void TfrmLookupList::btnOKClick() {}

TfrmCities::TfrmCities(TRecordsContext& context, QWidget* parent)
    : TfrmLookupList(context, TLookupKind::City, parent) {
  setObjectName("frmCities");
}

TfrmStates::TfrmStates(TRecordsContext& context, QWidget* parent)
    : TfrmLookupList(context, TLookupKind::State, parent) {
  setObjectName("frmStates");
}

TfrmZips::TfrmZips(TRecordsContext& context, QWidget* parent) : TfrmLookupList(context, TLookupKind::Zip, parent) {
  setObjectName("frmZips");
}

}  // namespace belvane
