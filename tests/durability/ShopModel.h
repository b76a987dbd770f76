// What the shop table must hold after a writer's reported changes: for each
// code, the record as its last change whose post returned left it, or
// nothing. The one change under way when the writer ended may be there
// whole or not at all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/durability/ChangeNotes.h"
#include "tests/durability/ShopWorkload.h"

namespace tarn::durability {

// Makes the change the note names (its Code, and Generation for an append)
// through writer, saying over fd that it begins and, once its post
// returned, the change as stored. False when the record to edit or delete
// is not there.
bool MakeReportedChange(TShopWriter& writer, TChangeNote note, int fd);

class TShopModel {
 public:
  // Takes in a change whose post returned.
  void Commit(const TChangeNote& note);
  // Starts again from the rows a table holds; the highest values given
  // out stay, since none may be given out again.
  void Reset(const std::vector<TShopRow>& rows);
  // Starts again from an empty table.
  void Clear();

  // Compares the rows read back with the model: a row stored twice, a
  // RecordID or Serial shared, values of another record or generation, a
  // committed change missing, a record nothing made. With tornInFlight the
  // record of an edit under way may hold a mix of its old and new values
  // (see LostWritesTest). Returns how many committed changes are missing;
  // every finding goes to faults.
  int Compare(const std::vector<TShopRow>& rows, const std::optional<TChangeNote>& inFlight,
              std::vector<std::string>& faults, bool tornInFlight = false) const;

  // The highest RecordID and Serial a committed append was given.
  std::int32_t HighestRecordID() const { return FHighestRecordID; }
  std::int32_t HighestSerial() const { return FHighestSerial; }

 private:
  std::map<std::int32_t, TShopRow> FRows;
  std::int32_t FHighestRecordID = 0;
  std::int32_t FHighestSerial = 0;
};

}  // namespace tarn::durability
