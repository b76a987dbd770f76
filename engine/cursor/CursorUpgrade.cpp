// TDataCursor: the upgrade of a closed table from an older format version,
// and the conversion of the older constraint texts.
#include <algorithm>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/LegacyConstraintText.h"
#include "engine/cursor/RecordPin.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TableUpgrade.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

void TDataCursor::UpgradeTable(bool progressHandlerPresent, bool logHandlerPresent) {
  if (!FOptions.IsTemporary || FOptions.NaturalOrderOnOpen) FDirectory.CommitActiveTransaction();
  if (IsOpen()) Raise(err::TableInUse);
  FDirectory.CheckWritable(FTableName);
  {
    TTableUpgrade upgrade(*this, FDirectory);
    if (!upgrade.Run()) return;
  }
  CompleteUpgrade(progressHandlerPresent, logHandlerPresent);
  ReportLog("Upgrade of table " + GetDisplayName() + " to version " +
            TEngineHooks::GetTableVersionText(TableFormatVersion) + " completed at " + TTableUpgrade::TimeText());
  SetSteppedProgressCallback(nullptr, nullptr);
  SetLogCallback(nullptr, nullptr);
}

std::string TDataCursor::ConvertLegacyConstraintText(const std::string& text, TEngineDataType type,
                                                     const TFormatSettings& settings) {
  return ::tarn::ConvertLegacyConstraintText(text, type, settings);
}

void TDataCursor::SetTableProperties(const TTableProperties& properties) {
  GetTable().SetTableProperties(properties.LocaleID, properties.UserMajorVersion, properties.LastAutoIncValue,
                                properties.BlobBlockSize, properties.IndexPageSize, properties.Description,
                                properties.Encrypted, properties.Password, properties.UserMinorVersion);
}

namespace {

// Passes the header check's lines on to the cursor's log.
class TCursorRepairLog final : public TRepairLog {
 public:
  explicit TCursorRepairLog(TDataCursor& cursor) : FCursor(cursor) {}
  void Log(const std::string& line) override { FCursor.ReportLog(line); }

 private:
  TDataCursor& FCursor;
};

}  // namespace

// The upgrade leaves every index defined and empty, and the records,
// counters and BLOB chains whole. What the table repair (with its index
// rebuild forced) will do here is done with what exists: the header
// repair mends what the older definitions held that the current format
// refuses (a constraint text that is not valid for its type), then every
// index is filled from the records; a key a unique index holds twice
// raises 9729.
void TDataCursor::CompleteUpgrade(bool, bool) {
  {
    TDataTable& table = FDirectory.OpenTable(FTableName, FDisplayName, false, false, false, false, false, true);
    try {
      TCursorRepairLog log(*this);
      // The header repair leaves the deleted slots to be relinked by the
      // record walk; the upgrade checked their chain already and it still
      // stands on disk.
      const std::uint32_t freeHead = table.GetDataHeader().FreeRecordHead;
      if (!table.RepairFileHeaders(log, false).Usable) Raise(err::HeaderCorrupt);
      if (freeHead != 0 && freeHead <= table.GetPhysicalRecordCount()) {
        table.SetFreeRecordNumber(static_cast<std::int32_t>(freeHead));
      }
      table.FlushBuffers(false, true, true, true, false);
    } catch (...) {
      try {
        FDirectory.CloseTable(table, true, false, false, false);
      } catch (...) {
        // The first failure is the one to report.
      }
      throw;
    }
    FDirectory.CloseTable(table, false, false, false, false);
  }
  // Closing clears the report slots; the upgrade still reports after this.
  const auto stepped = std::make_pair(FSteppedProgressData, FSteppedProgressCallback);
  const auto log = std::make_pair(FLogData, FLogCallback);
  const auto restore = [&] {
    SetSteppedProgressCallback(stepped.first, stepped.second);
    SetLogCallback(log.first, log.second);
  };
  Open({.Exclusive = true, .NaturalOrderOnOpen = true, .Internal = true});
  try {
    TRecordIndexes indexes(Table(), this, FLocale, ErrorArgs());
    std::vector<std::uint8_t> record(FRecordSize, 0);
    const std::uint32_t count = Table().GetPhysicalRecordCount();
    for (std::uint32_t number = 1; number <= count; ++number) {
      {
        TRecordPin pin(Table());
        while (!Table().GetRecordBuffer(this, number, true, 1, pin.Record)) {
        }
        if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
        const std::size_t size = std::min<std::size_t>(pin.Record->Size, record.size());
        std::copy(pin.Record->Bytes(), pin.Record->Bytes() + size, record.begin());
      }
      if (record[RecordStateOffset] == RecordStateDeleted) continue;
      indexes.InsertKeys(record, static_cast<std::int32_t>(number), true);
      IndexRecordWords(record, static_cast<std::int32_t>(number));
    }
    FlushBuffers({.Force = true, .DataHeaderChanged = true, .IndexHeaderChanged = true});
  } catch (...) {
    Close(true);
    restore();
    throw;
  }
  Close();
  restore();
}

}  // namespace tarn
