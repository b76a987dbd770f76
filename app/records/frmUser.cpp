#include "app/records/frmUser.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmUser::TfrmUser(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmUser");
}

TfrmUser::~TfrmUser() = default;

void TfrmUser::tblUserNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmUser::btnOKClick() {}

void TfrmUser::btnCancelClick() {}

void TfrmUser::btnCitiesClick() {}

void TfrmUser::btnEditStateClick() {}

void TfrmUser::btnZipCodesClick() {}

void TfrmUser::btnPasswordClick() {}

}  // namespace belvane
