// The list windows of the city, state and zip lists: a grid of the entries
// in name order with the commands to add, edit and delete one. One window
// class does the work for all three lists; the three classes the rest of
// the program names (and tests wait for) only say which list.
//
// The controls and datasets take each list's names as object names
// (gridCities, btnNewCity, ...); the members here have the shared names.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "app/records/LookupKind.h"

class QPushButton;
class QToolButton;

namespace dataset {
class TDataSource;
}

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TDBGrid;
class TFormSize;
struct TRecordsContext;

class TfrmLookupList : public QDialog {
  Q_OBJECT

 public:
  // Saves the grid's layout.
  ~TfrmLookupList() override;

  // The list window of Kind: a TfrmCities, TfrmStates or TfrmZips.
  static std::unique_ptr<TfrmLookupList> Make(TRecordsContext& context, TLookupKind kind, QWidget* parent = nullptr);

  TLookupKind Kind() const { return FKind; }

  // Escape (and any other way of dismissing the window) closes it as OK
  // does.
  void reject() override;

  // ---- Datasets (database "BelvaneDB", session "Default") ----
  // qryCities, qryStates or qryZips: the entries in name order.
  std::unique_ptr<tarn::TTarnQuery> qryList;
  std::unique_ptr<dataset::TDataSource> dsList;

  // ---- Controls (objectName: the list's own names) ----
  TDBGrid* gridList = nullptr;      // gridCities, gridStates, gridZips
  QToolButton* btnNew = nullptr;    // btnNewCity, ...
  QToolButton* btnEdit = nullptr;   // btnEditCity, ...
  QToolButton* btnDelete = nullptr; // btnDeleteCity, ...
  // The window's only button: closes it with OK.
  QPushButton* btnOK = nullptr;
  // Placement shared by the three windows: key "City Form" in FORM.INI.
  TFormSize* FormSize1 = nullptr;

 protected:
  // Builds the window for Kind and opens its query.
  TfrmLookupList(TRecordsContext& context, TLookupKind kind, QWidget* parent);

 private:
  void BuildDataset();
  void BuildControls();
  // The selected entry's identifier; empty on an empty list.
  std::string SelectedId() const;
  // Reads the list again; it stands on its first row then.
  void ReopenList();

  // Bound to btnNew (a new entry), btnEdit and the grid's double-click (the
  // selected entry); told apart by Sender.
  void btnNewClick(QObject* sender);
  void btnDeleteClick();
  void btnOKClick();

  TRecordsContext& FContext;
  TLookupKind FKind;
};

class TfrmCities : public TfrmLookupList {
  Q_OBJECT
 public:
  explicit TfrmCities(TRecordsContext& context, QWidget* parent = nullptr);
};

class TfrmStates : public TfrmLookupList {
  Q_OBJECT
 public:
  explicit TfrmStates(TRecordsContext& context, QWidget* parent = nullptr);
};

class TfrmZips : public TfrmLookupList {
  Q_OBJECT
 public:
  explicit TfrmZips(TRecordsContext& context, QWidget* parent = nullptr);
};

}  // namespace belvane
