// An engine dataset bound to a database component by name. The dataset
// finds (or has its session make) the database of its DatabaseName in the
// session of its SessionName the first time it needs one, and lets it go
// when it needs it no more: each need is a use reason, and the database is
// held while any reason is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/TarnDataSet.h"

namespace tarn {

class TTarnDatabase;

// Why a dataset holds its database.
enum class TUseReason : std::uint8_t {
  OpenCursor = 0,   // an open cursor, or a statement executing
  Prepared = 1,     // a prepared statement
  Maintenance = 3,  // existence test, import, export, streams, optimize, repair
  FieldDefs = 4,    // reading the field definitions
  IndexDefs = 5,    // reading the index definitions
};

class TTarnDBDataSet : public TTarnDataSet {
 public:
  explicit TTarnDBDataSet(dataset::TComponent* owner = nullptr);
  ~TTarnDBDataSet() override;

  // A database component's name, or a folder path (a temporary database).
  // '\' is read as '/'. Changed only while closed, and refused with "Cannot
  // perform this operation on an open database" while a database is held.
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  virtual void SetDatabaseName(const std::string& name);
  // Empty: the default session.
  const std::string& GetSessionName() const { return FSessionName; }
  virtual void SetSessionName(const std::string& name);
  // The database held for the current uses; nullptr when none.
  TTarnDatabase* GetDatabase() const { return FDatabase; }

  // Closes the dataset (a query also unprepares); a database that closes
  // calls it on each dataset it holds, and the uses given up here then
  // leave the database to end them itself.
  virtual void Disconnect();
  // Sets or clears a use reason; answers whether it was set before. The
  // first reason takes the database (opened, its use counted, this dataset
  // registered with it); clearing the last releases it.
  virtual bool SetDBFlag(TUseReason reason, bool on);
  bool GetDBFlag(TUseReason reason) const { return FUseReasons.Contains(reason); }

  // ---- Transfers, each run through RunTransfer ----
  void ImportTable(const std::string& fileName, const TTextTransferOptions& options,
                   const std::vector<std::string>* fieldNames = nullptr) final;
  void ExportTable(const std::string& fileName, const TTextTransferOptions& options,
                   const std::vector<std::string>* fieldNames = nullptr) final;
  void LoadFromStream(dataset::TStream& stream) final;
  void SaveToStream(dataset::TStream& stream) final;

 protected:
  // Use reason OpenCursor around the engine dataset's opening and closing.
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;

  // Runs Work, a transfer, on the cursor the dataset gives it; AddsRecords
  // for imports and loads, which add records an open dataset must show.
  virtual void RunTransfer(TProgressOperation operation, bool addsRecords,
                           const std::function<void(TDataCursor& cursor)>& work) = 0;
  // A transfer (import, export, streams) on the open cursor, with its
  // progress events. The transfer moves the cursor and may add records
  // before it fails: the records shown are brought in line either way
  // (refilled when AddsRecords), and the transfer's own failure is the one
  // reported.
  void RunOpenTransfer(TProgressOperation operation, bool addsRecords,
                       const std::function<void(TDataCursor& cursor)>& work);

  // Closes as the database asks: a database that discards (one being
  // freed) has the dataset close without asking its links.
  void CloseForDatabase();

  // ---- A subclass's own Disconnect (the query also unprepares) ----
  // While it lives, the uses this dataset gives up are left to the closing
  // database to end, as they are for the Close that Disconnect runs.
  class TDatabaseClosingScope {
   public:
    explicit TDatabaseClosingScope(TTarnDBDataSet& dataSet)
        : FDataSet(dataSet), FWasClosing(dataSet.FDatabaseClosing) {
      dataSet.FDatabaseClosing = true;
    }
    ~TDatabaseClosingScope() { FDataSet.FDatabaseClosing = FWasClosing; }
    TDatabaseClosingScope(const TDatabaseClosingScope&) = delete;
    TDatabaseClosingScope& operator=(const TDatabaseClosingScope&) = delete;

   private:
    TTarnDBDataSet& FDataSet;
    bool FWasClosing;
  };

 private:
  std::string FDatabaseName;
  std::string FSessionName;
  dataset::TEnumSet<TUseReason> FUseReasons;
  TTarnDatabase* FDatabase = nullptr;

  // ---- Giving the database back ----
  // Unregisters from the database and ends this dataset's use of it.
  void ReleaseDatabase();
  // Set while the database closes this dataset (Disconnect): the database
  // is ending every use itself and must not be closed again from inside.
  bool FDatabaseClosing = false;
};

// ---- Holding a use reason for one operation ----
// Sets a use reason for its own life and clears it again when it goes, also
// on failure; a reason that was already set stays set.
class TDBFlagHold {
 public:
  TDBFlagHold(TTarnDBDataSet& dataSet, TUseReason reason)
      : FDataSet(dataSet), FReason(reason), FWasSet(dataSet.SetDBFlag(reason, true)) {}
  ~TDBFlagHold();
  TDBFlagHold(const TDBFlagHold&) = delete;
  TDBFlagHold& operator=(const TDBFlagHold&) = delete;

 private:
  TTarnDBDataSet& FDataSet;
  TUseReason FReason;
  bool FWasSet;
};

}  // namespace tarn
