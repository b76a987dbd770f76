// The search dialog: the customers sorted by last name (or by the first
// name or address after a click on that title), found by typing the
// beginning of the name into the search box. Once a second the focus goes
// back to the search box; the arrow keys move the list from there. The
// customer window opens it on its current customer and moves to the one
// chosen when it ends with OK.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace dataset {
class TDataSource;
}

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TDBGrid;
class TIncrementalSearch;
struct TRecordsContext;

class TfrmSearch : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog and opens qrySearch.
  explicit TfrmSearch(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmSearch() override;

  // The selected customer's CustomerID; empty for an empty list.
  std::string CurrentCustomerId() const;

  // ---- Datasets (database "BelvaneDB") ----
  std::unique_ptr<tarn::TTarnQuery> qrySearch;
  std::unique_ptr<dataset::TDataSource> dsSearch;

  // ---- Controls (objectName = member name) ----
  TIncrementalSearch* edtSearch = nullptr;
  // "Total Records: N", set by the customer window.
  QLabel* lblRecordCount = nullptr;
  // Columns CustomerID (hidden by the customer window), FirstName,
  // LastName, Address.
  TDBGrid* gridSearch = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  // Once a second, on the main thread: the focus back to edtSearch.
  QTimer* TmrSearch = nullptr;

 protected:
  // The arrow keys of the search box and the grid (FormKeyDown).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void btnOKClick();
  void btnCancelClick();
  void TmrSearchTimer();
  // Up and Down move the list one row, the timer held meanwhile; answers
  // whether the key was handled.
  bool FormKeyDown(int key);
  void gridSearchTitleButtonClick(const QString& fieldName);
  int gridSearchCalcTitleImage(const std::string& fieldName);

  TRecordsContext& FContext;
};

}  // namespace belvane
