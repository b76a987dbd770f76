// The table component: one engine cursor on a named table of its database.
// It selects an index by name or by field list, follows a master dataset
// through a master/detail link expressed as a range on its index, reports
// the table's field and index definitions, and runs optimize, repair,
// import, export and the stream transfers, on a private cursor of its own
// when it is closed.
//
// The members are grouped by the file that defines them:
//   TarnTable.cpp             properties, opening, the index switch
//   TarnTableDefs.cpp         field and index definitions
//   TarnTableMaster.cpp       master link, ranges, new records of a detail
//   TarnTableMaintenance.cpp  existence, optimize, repair, transfers
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/MasterDataLink.h"
#include "engine/components/TarnDBDataSet.h"
#include "engine/components/TarnFieldDefs.h"
#include "engine/components/TarnIndexDefs.h"

namespace dataset {
class TDataSource;
class TField;
}  // namespace dataset

namespace tarn {

class TTarnTable : public TTarnDBDataSet {
 public:
  explicit TTarnTable(dataset::TComponent* owner = nullptr);
  ~TTarnTable() override;

  // ---- Properties (TarnTable.cpp) ----
  const std::string& GetTableName() const { return FTableName; }
  // Changed only while closed. A name that holds a path ("/data/invoice")
  // gives DatabaseName its folder ("/data/") and keeps the file name.
  void SetTableName(const std::string& name);
  // The active index by name (empty: the primary index) or by its
  // ';'-separated fields; only one of the two is set. An open table
  // switches at once and applies the master range again; a field list no
  // index covers raises "No index for fields '%s'" (at open for a closed
  // table) and the index in force stays.
  std::string GetIndexName() const { return FIndexByFields ? std::string() : FIndexText; }
  void SetIndexName(const std::string& name);
  std::string GetIndexFieldNames() const { return FIndexByFields ? FIndexText : std::string(); }
  void SetIndexFieldNames(const std::string& names);
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // An open that could only get read access sets it.
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  std::string GetEngineVersion() const { return kEngineVersionText; }
  void SetEngineVersion(const std::string&) {}
  bool GetCanModify() override;
  // A property change makes the definitions out of date.
  void DataEvent(dataset::TDataEvent event, const dataset::TDataEventInfo& info = {}) override;

  // ---- Definitions (TarnTableDefs.cpp) ----
  // The engine's definitions of the table, which hide the framework's
  // (dataset::TDataSet::GetFieldDefs), filled together with them.
  TTarnFieldDefs& GetFieldDefs() { return FFieldDefs; }
  TTarnIndexDefs& GetIndexDefs() { return FIndexDefs; }
  void SetFieldDefs(const TTarnFieldDefs& defs) { FFieldDefs.Assign(defs); }
  void SetIndexDefs(const TTarnIndexDefs& defs) { FIndexDefs.Assign(defs); }
  // Reads the field definitions from the open cursor, or from a private
  // one opened for the purpose ("Missing table name" without a name).
  void InitFieldDefs() override;
  // Reads the index definitions the same way, when they are out of date.
  void UpdateIndexDefs() override;
  // The names of the table's indexes (the primary index's is empty).
  void ListIndexNames(std::vector<std::string>& list);
  // The master's link fields and the fields of the index the link uses
  // (IndexName's, else the one for IndexFieldNames, else the primary);
  // both empty without a master or master fields.
  void GetDetailLinkFields(std::vector<dataset::TField*>& masterFields, std::vector<dataset::TField*>& detailFields);

  // ---- Master link and ranges (TarnTableMaster.cpp) ----
  dataset::TDataSource* GetMasterSource() const { return FMasterLink.GetDataSource(); }
  // "Circular data links are not allowed" for a source showing this table
  // or one of its masters.
  void SetMasterSource(dataset::TDataSource* source);
  const std::string& GetMasterFields() const { return FMasterLink.GetFieldNames(); }
  void SetMasterFields(const std::string& names) { FMasterLink.SetFieldNames(names); }
  dataset::TDataSource* GetDataSource() const override { return GetMasterSource(); }
  // Begin a key edit of the range's start or end, cleared first.
  void SetRangeStart();
  void SetRangeEnd();
  // Puts the edited range on the table; moves to its first record when it
  // changed the range.
  void ApplyRange();
  void CancelRange();

  // ---- Maintenance and transfers (TarnTableMaintenance.cpp) ----
  // True when open; false without a table name; else whether the database
  // holds the table.
  bool Exists();
  // Each needs the table closed and takes it exclusively for the run.
  // Rewrites the table in the order of the index named (empty: primary).
  void OptimizeTable(const std::string& indexName, bool keepBackups);
  // True when the table held no error.
  bool RepairTable(bool forceIndexRebuild);

 protected:
  // ---- Opening (TarnTable.cpp) ----
  // Opens the table (exclusive and read-only as set) on the database's
  // folder, with the index resolved; the cursor is freed on any failure.
  TCursorPtr CreateCursor() override;
  // Applies the master range to the freshly opened table.
  void AfterOpenCursor() override;

  // ---- Definitions (TarnTableDefs.cpp) ----
  // Both the framework's and the engine's definitions.
  void ClearFieldDefs() override;
  void AddFieldDef(const TEngineFieldDefInfo& info) override;

  // ---- Master link (TarnTableMaster.cpp) ----
  // A new record of a detail takes the master's values into its index
  // fields, then the engine dataset's own new-record work runs.
  void DoOnNewRecord() override;

 private:
  // A cursor of the dataset's own that is not the open one: freed, closed
  // first, when it goes.
  struct TPrivateCursorRelease {
    void operator()(TDataCursor* cursor) const;
  };
  using TPrivateCursor = std::unique_ptr<TDataCursor, TPrivateCursorRelease>;

  // ---- Opening and the index switch (TarnTable.cpp) ----
  // A closed cursor on the table in the database held for a use reason.
  TPrivateCursor NewTableCursor();
  // The index name that Text (an index name, or a field list when
  // byFields) stands for, the definitions read from Cursor.
  std::string ResolveIndexName(TDataCursor& cursor, const std::string& text, bool byFields);
  void SwitchIndex(const std::string& text, bool byFields);

  // ---- Definitions (TarnTableDefs.cpp) ----
  // Runs Work on the open cursor, or on a private cursor opened for it
  // (not exclusive, ReadOnly passed on).
  void WithTableCursor(const std::function<void(TDataCursor& cursor)>& work);
  void FillFieldDefs(const TDataCursor& cursor);
  void FillIndexDefs(TDataCursor& cursor);

  // ---- Master link (TarnTableMaster.cpp) ----
  bool MasterLinkHasFields() const;
  // The equality range on the master's current values; false when it is
  // the range in force already.
  bool ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  // ---- Transfers (TarnTableMaintenance.cpp) ----
  // On the open table's cursor, else on a private cursor opened for it;
  // AddsRecords: an open table refills its records afterwards.
  void RunTransfer(TProgressOperation operation, bool addsRecords,
                   const std::function<void(TDataCursor& cursor)>& work) override;

  std::string FTableName;
  std::string FIndexText;
  bool FIndexByFields = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  TTarnFieldDefs FFieldDefs{*this};
  TTarnIndexDefs FIndexDefs{*this};
  dataset::TMasterDataLink FMasterLink{this};
};

}  // namespace tarn
