// The user information dialog: the seller's own details, tax rate and
// start-up password, kept in the one row of table user. Typing into an
// empty table makes the row. OK stores the row and makes its tax rate the
// one new invoices get from then on.
#pragma once

#include <QDialog>
#include <memory>

class QPushButton;
class QToolButton;

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TDBEdit;
class TDBNumericEdit;
class TDBLookupCombo;
class TDBText;
struct TRecordsContext;

class TfrmUser : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  // Builds the dialog and opens tblUser, tblCity, tblState and tblZip.
  explicit TfrmUser(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmUser() override;

  // ---- Datasets (database "BelvaneDB") ----
  std::unique_ptr<tarn::TTarnTable> tblUser;
  std::unique_ptr<dataset::TDataSource> dsUser;
  // The lookup boxes' lists, in name order (indexes City, State, Zip).
  std::unique_ptr<tarn::TTarnTable> tblCity;
  std::unique_ptr<dataset::TDataSource> dsCity;
  std::unique_ptr<tarn::TTarnTable> tblState;
  std::unique_ptr<dataset::TDataSource> dsState;
  std::unique_ptr<tarn::TTarnTable> tblZip;
  std::unique_ptr<dataset::TDataSource> dsZip;

  // ---- Controls (objectName = member name) ----
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnPassword = nullptr;
  // The stored name, shown; or, while none is stored, the box it is typed
  // into. Only one of the two is visible.
  TDBText* txtName = nullptr;
  TDBEdit* edtName = nullptr;
  TDBEdit* edtAddress = nullptr;
  TDBLookupCombo* cboCity = nullptr;
  TDBLookupCombo* cboState = nullptr;
  TDBLookupCombo* cboZip = nullptr;
  QToolButton* btnCities = nullptr;
  QToolButton* btnEditState = nullptr;
  QToolButton* btnZipCodes = nullptr;
  TDBEdit* edtHomePhone = nullptr;
  TDBEdit* edtWorkPhone = nullptr;
  TDBEdit* edtExtension = nullptr;
  TDBEdit* edtCellPhone = nullptr;
  TDBEdit* edtFaxPhone = nullptr;
  TDBEdit* edtEmailAddress = nullptr;
  TDBEdit* edtWebSite = nullptr;
  TDBNumericEdit* edtTaxRate = nullptr;

 private:
  void tblUserNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();
  void btnCitiesClick();
  void btnEditStateClick();
  void btnZipCodesClick();
  void btnPasswordClick();

  TRecordsContext& FContext;
};

}  // namespace belvane
