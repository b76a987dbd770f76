// The customer detail dialog: one customer's name, address, phones, e-mail
// and notes, the city, state and zip picked from their lists (each with a
// button opening the list's window to add or change entries). The customer
// window makes it, inserts into tblCustomer or locates and edits the row,
// shows it, and on any ending but OK cancels the row.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QPushButton;
class QTabWidget;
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
class TDBLookupCombo;
class TDBMemo;
struct TRecordsContext;

class TfrmCustomerDetail : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  // Builds the dialog and opens tblCustomer, tblCity, tblState and tblZip.
  explicit TfrmCustomerDetail(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmCustomerDetail() override;

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  std::unique_ptr<tarn::TTarnTable> tblCustomer;
  std::unique_ptr<dataset::TDataSource> dsCustomer;
  // The lookup boxes' lists, in the tables' primary order.
  std::unique_ptr<tarn::TTarnTable> tblCity;
  std::unique_ptr<dataset::TDataSource> dsCity;
  std::unique_ptr<tarn::TTarnTable> tblState;
  std::unique_ptr<dataset::TDataSource> dsState;
  std::unique_ptr<tarn::TTarnTable> tblZip;
  std::unique_ptr<dataset::TDataSource> dsZip;

  // ---- Controls (objectName = member name) ----
  TDBEdit* edtFirstName = nullptr;
  TDBEdit* edtLastName = nullptr;
  QTabWidget* PageControl1 = nullptr;
  TDBEdit* edtAddress = nullptr;
  TDBLookupCombo* cboCity = nullptr;
  TDBLookupCombo* cboState = nullptr;
  TDBLookupCombo* cboZip = nullptr;
  QToolButton* btnEditCity = nullptr;
  QToolButton* btnEditState = nullptr;
  QToolButton* btnEditZip = nullptr;
  TDBEdit* edtHomePh = nullptr;
  TDBEdit* edtWorkPh = nullptr;
  TDBEdit* edtExtension = nullptr;
  TDBEdit* edtCellPh = nullptr;
  TDBEdit* edtFax = nullptr;
  TDBEdit* edtEmail = nullptr;
  TDBMemo* memoNote = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void BuildDatasets();
  void BuildControls();
  QWidget* BuildDetailsTab();
  TDBEdit* NewEdit(QWidget* parent, const char* name, const char* field);
  TDBLookupCombo* NewLookup(QWidget* parent, const char* name, const char* field, tarn::TTarnTable& list,
                            const char* listField);
  // Field's text in the customer row shown; empty while there is none.
  std::string CustomerField(const char* field) const;

  void tblCustomerNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();
  void btnEditCityClick();
  void btnEditStateClick();
  void btnEditZipClick();

  TRecordsContext& FContext;
};

}  // namespace belvane
