#include "app/records/frmLookupDetails.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmLookupDetail::TfrmLookupDetail(TRecordsContext& context, TLookupKind kind, QWidget* parent)
    : QDialog(parent), FContext(context), FKind(kind) {}

TfrmLookupDetail::~TfrmLookupDetail() = default;

void TfrmLookupDetail::tblEntryNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmLookupDetail::btnOKClick() {}

void TfrmLookupDetail::btnCancelClick() {}

TfrmCityDetail::TfrmCityDetail(TRecordsContext& context, QWidget* parent)
    : TfrmLookupDetail(context, TLookupKind::City, parent) {
  setObjectName("frmCityDetail");
}

TfrmStateDetail::TfrmStateDetail(TRecordsContext& context, QWidget* parent)
    : TfrmLookupDetail(context, TLookupKind::State, parent) {
  setObjectName("frmStateDetail");
}

TfrmZipDetail::TfrmZipDetail(TRecordsContext& context, QWidget* parent)
    : TfrmLookupDetail(context, TLookupKind::Zip, parent) {
  setObjectName("frmZipDetail");
}

}  // namespace belvane
