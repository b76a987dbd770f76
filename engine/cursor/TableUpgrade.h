// The conversion of a closed table of an older format version (0 to 5)
// into the current format: new data, index and BLOB files are written
// beside the old ones, and only when all three are complete are the old
// files renamed to the upgrade extensions and the new ones moved in. A
// failure before that removes the new files and leaves the old in place.
//
// Records keep their physical numbers, RecordIDs and values; each gains a
// RecordHash. BLOB values are copied chain by chain into blocks of the new
// block size (the old size rounded up to a multiple of 8), so every chain
// is whole at the new size and carries its record's version stamp. Every
// index is defined but left empty for the rebuild that completes the new
// files before they are swapped in, so that no table is ever left with
// empty indexes; a version-5 table keeps its text-index parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FormatSettings.h"
#include "engine/cursor/LegacyTableFormat.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TDataCursor;
class TDataEngine;
class TDataDirectory;
class TDataPassword;
class TEngineFile;

// The current data header an older header stands for, as far as the older
// header tells it: record count 0, the RecordID counter from the old
// auto-increment counter, index page size 4096, no password check value.
TDataHeader MakeHeaderFromLegacy(const TLegacyDataHeader& legacy, const TDataEngine& engine);

class TTableUpgrade {
 public:
  // The cursor (closed) names the table and takes the log lines and the
  // stepped progress.
  TTableUpgrade(TDataCursor& cursor, TDataDirectory& directory);
  ~TTableUpgrade();
  TTableUpgrade(const TTableUpgrade&) = delete;
  TTableUpgrade& operator=(const TTableUpgrade&) = delete;

  // Converts the table; false (with a log line) when it is at the current
  // or a newer version already, and nothing is changed. CompleteCopy is
  // given the name of the new files, written and closed, as a table of the
  // folder: it builds their indexes before they are swapped in.
  bool Run(const std::function<void(const std::string& copyName)>& completeCopy);

  // The current date and time as the upgrade's log lines give them.
  static std::string TimeText();

 private:
  struct TField {
    TLegacyField Old;
    TFieldDescriptor New;
  };
  struct TFiles;

  bool ReadOldHeader();
  void FindPassword();
  void ConvertFieldDefinitions();
  void CheckDeletedChain() const;
  void ConvertRecords();
  void ConvertRecord(const std::vector<std::uint8_t>& old, std::int32_t number, std::vector<std::uint8_t>& record);
  void ConvertBlobField(const TField& field, const std::uint8_t* old, std::int32_t number, std::int32_t blobIndex,
                        std::uint8_t* value);
  std::vector<std::uint8_t> ReadOldBlob(std::int32_t firstBlock);
  std::int32_t WriteNewBlob(const std::vector<std::uint8_t>& value, std::int32_t stamp);
  std::int32_t OldBlockNumber(std::int32_t reference) const;
  void ReadOldBlobHeader();
  void ConvertIndexFile();
  std::int32_t CopyTextParamsPages(std::int32_t firstPage);
  void WriteFinalDataHeader();
  void WriteNewBlobHeader();
  // Flushes the new files to disk and closes every file.
  void CloseFiles();
  void SwapFiles();

  void Encipher(std::uint8_t* bytes, std::size_t count) const;
  void Unscramble(std::uint8_t* bytes, std::size_t count) const;
  [[noreturn]] void RaiseInvalid() const;
  // NAME " upgraded to latest table version " and the current version.
  std::string VersionLine() const;

  TDataCursor& FCursor;
  TDataDirectory& FDirectory;
  TDataEngine& FEngine;
  TErrorArgs FWhere;
  std::string FName;
  std::unique_ptr<TFiles> FFiles;

  TLegacyDataHeader FOld;
  TDataHeader FNew;
  TDataPassword* FPassword = nullptr;
  TFormatSettings FLocaleSettings;
  std::vector<TField> FFields;
  std::int64_t FOldHeaderArea = 0;
  std::int32_t FPhysicalCount = 0;
  // Per physical record: deleted, and the deleted slot's link.
  std::vector<std::uint8_t> FDeleted;
  std::vector<std::uint32_t> FDeletedLinks;

  std::int32_t FOldBlockCount = 0;
  std::int32_t FNewBlockCount = 0;
  std::int32_t FHighestStamp = 0;
  std::int32_t FHighestRecordID = 0;
};

}  // namespace tarn
