// What an optimise and a table copy share: the definition of a new table
// taken from an open cursor, and the copying of the records it sees into
// the new table with their identities.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <string>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataTable.h"

namespace tarn {

// A new table of the source's structure and properties.
struct TTableCopyDefinition {
  TTableProperties Properties;
  TTableStructure Structure;
  TTextIndexSettings TextSettings;
};

// From the source cursor's table: locale, user versions, encryption and
// password, description, page and block sizes, last auto-increment value
// and the text-index parameters. Fields: every field of the cursor but the
// hidden ones (a query result's, which come last), none computed. With
// copyIndexes the indexes whose key fields all lie among those fields (a
// primary index that does not keeps the table on the RecordID index), and
// the text index; without, the RecordID index and an empty text index.
TTableCopyDefinition DefineTableCopy(TDataCursor& source, bool copyIndexes);

// Appends copies of records of an open source cursor to an open target
// cursor of the structure DefineTableCopy gave: every value as it is
// (BLOB values read whole from the source's BLOB file), the RecordID and
// RecordHash of the source record, auto-increment values as they are, no
// unique-key check. The target must be an internal cursor (no triggers, no
// record-error handling).
class TTableRecordCopier {
 public:
  TTableRecordCopier(TDataCursor& source, TDataCursor& target);
  TTableRecordCopier(const TTableRecordCopier&) = delete;
  TTableRecordCopier& operator=(const TTableRecordCopier&) = delete;

  // record: a record the source read (its record size).
  void Append(std::span<const std::uint8_t> record);
  std::int32_t GetCount() const { return FCount; }
  // Gives the target the source's last auto-increment value and last
  // RecordID, each only when above what the copied records took, so that
  // a stale source header never makes the next record repeat an identity;
  // then writes every change and flushes the target's files to disk.
  void Finish();

 private:
  TDataCursor& FSource;
  TDataCursor& FTarget;
  std::vector<std::uint8_t> FImage;
  std::vector<std::uint8_t> FValue;
  std::vector<std::uint8_t> FBlob;
  std::int32_t FCount = 0;
};

// The new table of a copy: created, then written through an internal
// cursor of its own. Unless Keep is called, its end drops what the cursor
// holds unwritten and removes the table's files: a failed copy leaves
// nothing of itself behind.
class TCopyTarget {
 public:
  TCopyTarget(TDataDirectory& directory, const std::string& name, const std::string& displayName,
              TTableCopyDefinition& definition)
      : FDirectory(directory), FName(name), FCursor(directory) {
    CreateTableFiles(directory, name, definition.Properties, definition.Structure, definition.TextSettings,
                     {.DisplayName = displayName, .Replace = true, .Durable = false});
    FCreated = true;
    FCursor.SetTableName(name);
    FCursor.SetDisplayName(displayName);
    FCursor.Open({.Exclusive = true, .NaturalOrderOnOpen = true, .Internal = true});
    // A copy is the table only once it is whole and swapped in.
    FCursor.GetTable().WriteWithoutJournal();
  }
  ~TCopyTarget() {
    if (!FCreated) return;
    try {
      if (FCursor.IsOpen()) FCursor.GetTable().DiscardBuffers(false, false, false);
    } catch (...) {
    }
    try {
      FCursor.Close(true);
    } catch (...) {
    }
    try {
      FDirectory.DeleteTable(FName);
    } catch (...) {
      // A file that cannot go stays under the copy's name.
    }
  }
  TCopyTarget(const TCopyTarget&) = delete;
  TCopyTarget& operator=(const TCopyTarget&) = delete;

  TDataCursor& Cursor() { return FCursor; }
  // The copy is complete: its cursor is closed (writing what it holds) and
  // its files stay.
  void Keep() {
    FCursor.Close();
    FCreated = false;
  }

 private:
  TDataDirectory& FDirectory;
  std::string FName;
  TDataCursor FCursor;
  bool FCreated = false;
};

}  // namespace tarn
