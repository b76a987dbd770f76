// The report options dialog: what a report asks before it runs (date range,
// sort order, invoice status, return address, current customer only), the
// page margins and label sheet, the seller's logo and the letter texts, on
// four tabs. Which tabs and controls a report shows is set by
// SetUpOptions (ReportOptionsSetup.h); the dialog itself shows everything.
//
// Changes on the Logo and Letter Body tabs are posted as they are made;
// Cancel does not take them back.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>

#include "app/reports/ReportSettings.h"
#include "app/shell/UserPrompts.h"
#include "engine/base/DateTime.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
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

class TDBDateEdit;
class TDBLookupCombo;
class TDBMemo;
class TDBNumericEdit;
class TDBSpinEdit;
class TLogoView;
struct TRecordsContext;

// The choices of rgStatus, in its order.
enum class TInvoiceStatus { Open, Paid, Both };

class TfrmReportOptions : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog and opens tblUser and tblLetter (FormCreate).
  explicit TfrmReportOptions(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmReportOptions() override;

  // ---- The values chosen ----
  // The pickers' dates; raise EConvertError for a text that is not a date
  // (an empty one included).
  tarn::TDateTime BeginDate() const;
  tarn::TDateTime EndDate() const;
  void SetDates(tarn::TDateTime begin, tarn::TDateTime end);
  QString SortBy() const;
  TInvoiceStatus Status() const;
  // Empty margin boxes read as 0.
  TPageMargins Margins() const;
  void SetMargins(const TPageMargins& margins);
  TLabelSheetSettings LabelSheet() const;
  void SetLabelSheet(const TLabelSheetSettings& sheet);
  // The current letter's LetterID; empty when there is none.
  std::string CurrentLetterId() const;

  // ---- Datasets (database "BelvaneDB") ----
  std::unique_ptr<tarn::TTarnTable> tblUser;
  std::unique_ptr<dataset::TDataSource> dsUser;
  std::unique_ptr<tarn::TTarnTable> tblLetter;
  std::unique_ptr<dataset::TDataSource> dsLetter;
  // The open-picture dialog of btnImage: the formats the logo is read from.
  TFileDialogOptions OpenImageEnDialog1;

  // ---- Controls (objectName = member name) ----
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  // Report tab.
  QLabel* lblBeginDate = nullptr;
  TDBDateEdit* edtBeginDate = nullptr;
  QLabel* lblEndDate = nullptr;
  TDBDateEdit* edtEndDate = nullptr;
  QLabel* lblSortBy = nullptr;
  QComboBox* cboSortBy = nullptr;
  QGroupBox* rgStatus = nullptr;
  QCheckBox* chkIncludeReturn = nullptr;
  QCheckBox* chkCurrentCustomer = nullptr;
  // Printer tab.
  QLabel* lblTopMargin = nullptr;
  TDBNumericEdit* edtTopMargin = nullptr;
  QLabel* lblBottomMargin = nullptr;
  TDBNumericEdit* edtBottomMargin = nullptr;
  QLabel* lblLeftMargin = nullptr;
  TDBNumericEdit* edtLeftMargin = nullptr;
  QLabel* lblRightMargin = nullptr;
  TDBNumericEdit* edtRightMargin = nullptr;
  QLabel* lblColumnSpace = nullptr;
  TDBNumericEdit* edtColumnSpace = nullptr;
  QLabel* lblLabelHeight = nullptr;
  TDBNumericEdit* edtLabelHeight = nullptr;
  QLabel* lblFirstLabel = nullptr;
  TDBSpinEdit* edtFirstLabel = nullptr;
  QCheckBox* chkAlternate = nullptr;
  // Logo tab.
  TLogoView* ImageEnDBView1 = nullptr;
  QToolButton* btnImage = nullptr;
  QToolButton* btnDeleteLogo = nullptr;
  // Letter Body tab.
  QLabel* lblLetter = nullptr;
  TDBLookupCombo* cboLetter = nullptr;
  TDBMemo* DBMemo1 = nullptr;
  QToolButton* btnNewLetter = nullptr;
  QToolButton* btnDelLetter = nullptr;
  QToolButton* btnEditLetter = nullptr;
  QPushButton* XiButton1 = nullptr;
  QPushButton* XiButton2 = nullptr;

 private:
  void BuildDatasets();
  QWidget* BuildReportTab();
  QWidget* BuildPrinterTab();
  QWidget* BuildLogoTab();
  QWidget* BuildLetterTab();
  void ConnectHandlers();

  // ---- Handlers ----
  void FormCreate();
  void tblUserNewRecord(dataset::TDataSet& dataSet);
  // OK: keeps the dialog open, with a message, while a shown date picker
  // holds no date.
  void XiButton1Click();
  void CancelBtnClick();
  void btnImageClick();
  void btnDeleteLogoClick();
  // Bound to btnNewLetter (a new letter) and btnEditLetter (the current
  // one); told apart by Sender.
  void btnNewLetterClick(QObject* sender);
  void btnDelLetterClick();

  // Whether both shown pickers hold dates; tells the user when not.
  bool CheckDates();
  // Puts the seller's row into edit mode (making it when the table is
  // empty), runs Change on it and posts.
  template <class TChange>
  void ChangeUserRow(TChange change);

  TRecordsContext& FContext;
  QButtonGroup* FStatusButtons = nullptr;
};

}  // namespace belvane
