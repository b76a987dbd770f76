// The entry dialogs of the city, state and zip lists: one box on the
// entry's name. One dialog class does the work for all three lists; the
// three classes the rest of the program names only say which list. The
// list window makes one, inserts into tblEntry or locates and edits the
// row, shows it, and on any ending but OK cancels the row.
#pragma once

#include <QDialog>
#include <memory>

#include "app/records/LookupKind.h"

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

class TfrmLookupDetail : public QDialog {
  Q_OBJECT

 public:
  // Closing by the title bar or Escape: what was typed is saved or
  // dropped as the consultant answers, never dropped unasked.
  void reject() override;

  ~TfrmLookupDetail() override;

  // The dialog of Kind's list: a TfrmCityDetail, TfrmStateDetail or
  // TfrmZipDetail.
  static std::unique_ptr<TfrmLookupDetail> Make(TRecordsContext& context, TLookupKind kind,
                                                QWidget* parent = nullptr);

  TLookupKind Kind() const { return FKind; }

  // ---- Datasets ----
  // tblCity, tblState or tblZip, in name order.
  std::unique_ptr<tarn::TTarnTable> tblEntry;
  std::unique_ptr<dataset::TDataSource> dsEntry;

  // ---- Controls (objectName: the list's own names) ----
  TDBEdit* edtEntry = nullptr;  // edtCity, edtState, edtZip
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  // Builds the dialog for Kind and opens its table.
  TfrmLookupDetail(TRecordsContext& context, TLookupKind kind, QWidget* parent);

 private:
  void BuildDataset();
  void BuildControls();

  void tblEntryNewRecord(dataset::TDataSet& dataSet);
  void btnOKClick();
  void btnCancelClick();

  TRecordsContext& FContext;
  TLookupKind FKind;
};

class TfrmCityDetail : public TfrmLookupDetail {
  Q_OBJECT
 public:
  explicit TfrmCityDetail(TRecordsContext& context, QWidget* parent = nullptr);
};

class TfrmStateDetail : public TfrmLookupDetail {
  Q_OBJECT
 public:
  explicit TfrmStateDetail(TRecordsContext& context, QWidget* parent = nullptr);
};

class TfrmZipDetail : public TfrmLookupDetail {
  Q_OBJECT
 public:
  explicit TfrmZipDetail(TRecordsContext& context, QWidget* parent = nullptr);
};

}  // namespace belvane
