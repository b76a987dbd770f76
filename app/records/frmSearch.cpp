#include "app/records/frmSearch.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmSearch::TfrmSearch(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmSearch");
}

TfrmSearch::~TfrmSearch() = default;

std::string TfrmSearch::CurrentCustomerId() const { return {}; }

bool TfrmSearch::eventFilter(QObject* watched, QEvent* event) { return QDialog::eventFilter(watched, event); }

void TfrmSearch::btnOKClick() {}

void TfrmSearch::btnCancelClick() {}

void TfrmSearch::TmrSearchTimer() {}

bool TfrmSearch::FormKeyDown(int /*key*/) { return false; }

void TfrmSearch::gridSearchTitleButtonClick(const QString& /*fieldName*/) {}

int TfrmSearch::gridSearchCalcTitleImage(const std::string& /*fieldName*/) { return -1; }

}  // namespace belvane
