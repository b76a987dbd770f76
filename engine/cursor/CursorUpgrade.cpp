// TDataCursor: the upgrade of a closed table from an older format version,
// and the conversion of the older constraint texts.
#include <utility>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/LegacyConstraintText.h"
#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TableUpgrade.h"
#include "engine/storage/DataTable.h"

namespace tarn {

void TDataCursor::UpgradeTable(bool progressHandlerPresent, bool logHandlerPresent) {
  CommitPendingTransaction();
  RequireClosed();
  FDirectory.CheckWritable(FTableName);
  {
    TTableUpgrade upgrade(*this, FDirectory);
    if (!upgrade.Run([&](const std::string& copyName) {
          CompleteUpgradedCopy(copyName, progressHandlerPresent, logHandlerPresent);
        })) {
      return;
    }
  }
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

// The upgrade leaves every index of the new files defined and empty, and
// the records, counters and BLOB chains whole: the table repair of those
// files, upgrading and with its index rebuild forced, builds every index,
// sets the record count and the counters, stamps the BLOB blocks with their
// records' versions and mends invalid or repeated RecordIDs, before the
// files are swapped in. Its lines name the table.
void TDataCursor::CompleteUpgradedCopy(const std::string& copyName, bool, bool) {
  TDataCursor copy(FDirectory);
  copy.SetTableName(copyName);
  copy.SetDisplayName(GetDisplayName());
  copy.SetSteppedProgressCallback(FSteppedProgressData, FSteppedProgressCallback);
  copy.SetLogCallback(FLogData, FLogCallback);
  copy.RunTableRepair(false, true, true);
}

}  // namespace tarn
