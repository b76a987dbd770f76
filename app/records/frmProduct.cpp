#include "app/records/frmProduct.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmProduct::TfrmProduct(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmProduct");
}

TfrmProduct::~TfrmProduct() = default;

void TfrmProduct::FormCreate() {}

void TfrmProduct::FormClose() {}

void TfrmProduct::btnOKClick() {}

void TfrmProduct::btnNewProductClick(QObject* /*sender*/) {}

void TfrmProduct::btnDeleteProductClick() {}

void TfrmProduct::btnCopyClick() {}

void TfrmProduct::btnNewCategoryClick(QObject* /*sender*/) {}

void TfrmProduct::btnDeleteCategoryClick() {}

void TfrmProduct::gridProductTitleButtonClick(const QString& /*fieldName*/) {}

int TfrmProduct::gridProductCalcTitleImage(const std::string& /*fieldName*/) { return -1; }

void TfrmProduct::gridCategoryTitleButtonClick(const QString& /*fieldName*/) {}

int TfrmProduct::gridCategoryCalcTitleImage(const std::string& /*fieldName*/) { return -1; }

void TfrmProduct::dsCategoryDataChange(dataset::TField* /*field*/) {}

}  // namespace belvane
