// The report picker: the report names kept in table report, one to choose.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QPushButton;

namespace dataset {
class TDataSource;
}

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TDBGrid;

class TfrmReports : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog and opens tblReport (FormCreate).
  explicit TfrmReports(QWidget* parent = nullptr);
  ~TfrmReports() override;

  // The chosen row's ReportName; empty when the table has no rows.
  std::string ReportName() const;

  // ---- Datasets (database "BelvaneDB") ----
  std::unique_ptr<tarn::TTarnTable> tblReport;
  std::unique_ptr<dataset::TDataSource> dsReport;

  // ---- Controls (objectName = member name) ----
  TDBGrid* wwDBGrid1 = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void FormCreate();
  // Also the grid's double-click.
  void btnOkClick();
  void btnCancelClick();
};

}  // namespace belvane
