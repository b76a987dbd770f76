// The letter description dialog: the name a letter text is listed under.
// It works on a table of its own; the options dialog inserts or edits the
// row before showing it and posts or cancels it afterwards.
#pragma once

#include <QDialog>
#include <memory>

class QPushButton;

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TDBEdit;
struct TRecordsContext;

class TfrmLtrDesc : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog; tblLetter stays closed until OpenTable.
  explicit TfrmLtrDesc(TRecordsContext& context, QWidget* parent = nullptr);
  // Drops a row neither posted nor cancelled.
  ~TfrmLtrDesc() override;

  void OpenTable();

  // Closing by the title bar or Escape with a description typed asks
  // whether to keep it: Yes ends as OK does (the caller posts), No as
  // Cancel, and Cancel keeps the dialog open.
  void reject() override;

  // ---- Datasets (database "BelvaneDB") ----
  std::unique_ptr<tarn::TTarnTable> tblLetter;
  std::unique_ptr<dataset::TDataSource> dsLetter;

  // ---- Controls (objectName = member name) ----
  TDBEdit* edtDescription = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  // A new letter gets its LetterID.
  void tblLetterNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();

  TRecordsContext& FContext;
};

}  // namespace belvane
