/*
 * Reports a writer's changes over a descriptor and keeps, from such reports, the rows the table
 * must hold, so that what is read back later can be judged. MakeReportedChange sends a note before
 * a change and another after it; Commit takes finished changes into a map by code, and Compare
 * sets that map against the rows found, allowing for one change that began but did not finish.
 * Commits must come in the order the changes were made, since a later one replaces what an earlier
 * one left.
 */
#include "tests/durability/ShopModel.h"

#include <algorithm>
#include <set>

namespace tarn::durability {

bool MakeReportedChange(TShopWriter& writer, TChangeNote note, int fd) {
  // Sent before the table is touched, so a writer that ends midway leaves a Begin without a Done.
  // An edit or delete that finds no record, or a call that throws, leaves the same trace.
  note.Stage = TStage::Begin;
  SendNote(fd, note);
  TShopRow stored;
  switch (note.Op) {
    case TOp::Append:
      stored = writer.Append(note.Code, note.Generation);
      break;
    case TOp::Edit:
      if (!writer.Edit(note.Code, stored)) return false;
      break;
    case TOp::Delete:
      if (!writer.Delete(note.Code)) return false;
      break;
  }
  note.Stage = TStage::Done;
  // A delete fills in nothing, so its Done note carries the values of a fresh TShopRow; Commit
  // uses only the code of such a note.
  note.Generation = stored.Generation;
  note.RecordID = stored.RecordID;
  note.Serial = stored.Serial;
  SendNote(fd, note);
  return true;
}

void TShopModel::Commit(const TChangeNote& note) {
  if (note.Op == TOp::Delete) {
    FRows.erase(note.Code);
    return;
  }
  FHighestRecordID = std::max(FHighestRecordID, note.RecordID);
  FHighestSerial = std::max(FHighestSerial, note.Serial);
  TShopRow& row = FRows[note.Code];
  row.Code = note.Code;
  row.Generation = note.Generation;
  row.RecordID = note.RecordID;
  row.Serial = note.Serial;
}

void TShopModel::Reset(const std::vector<TShopRow>& rows) {
  FRows.clear();
  for (const TShopRow& row : rows) {
    FRows[row.Code] = row;
    FHighestRecordID = std::max(FHighestRecordID, row.RecordID);
    FHighestSerial = std::max(FHighestSerial, row.Serial);
  }
}

void TShopModel::Clear() {
  FRows.clear();
  // Unlike Reset, this forgets the highest values too.
  FHighestRecordID = 0;
  FHighestSerial = 0;
}

int TShopModel::Compare(const std::vector<TShopRow>& rows, const std::optional<TChangeNote>& inFlight,
                        std::vector<std::string>& faults, bool tornInFlight) const {
  const auto inFlightOn = [&](std::int32_t code) { return inFlight && inFlight->Code == code; };
  const auto tornOn = [&](std::int32_t code) { return tornInFlight && inFlightOn(code) && inFlight->Op == TOp::Edit; };
  std::map<std::int32_t, const TShopRow*> found;
  std::set<std::int32_t> recordIDs;
  std::set<std::int32_t> serials;
  for (const TShopRow& row : rows) {
    const std::string what = "record " + std::to_string(row.Code) + " (slot " + std::to_string(row.RecordNumber) +
                             ", generation " + std::to_string(row.Generation) + ")";
    // emplace keeps the first row of a code, and only that one is compared with FRows below. The
    // map points into rows, which must stay unchanged meanwhile.
    if (!found.emplace(row.Code, &row).second) faults.push_back(what + " is stored twice");
    if (!recordIDs.insert(row.RecordID).second) faults.push_back(what + " shares its RecordID");
    if (!serials.insert(row.Serial).second) faults.push_back(what + " shares its Serial");
    // Values are checked against the row's own generation, so an edit under way passes here both
    // when it landed whole and when it left no trace.
    if (!row.HoldsItsValues() && !tornOn(row.Code)) {
      faults.push_back(what + " holds values of another record or generation");
    }
  }
  int lost = 0;
  for (const auto& [code, expected] : FRows) {
    const auto it = found.find(code);
    const TShopRow* row = it == found.end() ? nullptr : it->second;
    // A torn edit's generation may be the old one or the new one.
    const bool same = row != nullptr &&
                      (row->Generation == expected.Generation ||
                       (tornOn(code) && row->Generation == expected.Generation + 1)) &&
                      row->RecordID == expected.RecordID && row->Serial == expected.Serial;
    if (same) continue;
    if (inFlightOn(code)) {
      if (inFlight->Op == TOp::Delete && row == nullptr) continue;
      // With generation 3 committed and an edit under way, a row at 3 passed above and one at 4
      // passes here; 5, or another RecordID or Serial, counts as lost.
      if (inFlight->Op == TOp::Edit && row != nullptr && row->Generation == expected.Generation + 1 &&
          row->RecordID == expected.RecordID && row->Serial == expected.Serial) {
        continue;
      }
    }
    ++lost;
    faults.push_back("record " + std::to_string(code) + " generation " + std::to_string(expected.Generation) +
                     " (RecordID " + std::to_string(expected.RecordID) + ", Serial " +
                     std::to_string(expected.Serial) + ") was committed, " +
                     (row == nullptr ? std::string("the files hold none")
                                     : "the files hold generation " + std::to_string(row->Generation) + " (RecordID " +
                                           std::to_string(row->RecordID) + ", Serial " +
                                           std::to_string(row->Serial) + ")"));
  }
  for (const auto& [code, row] : found) {
    if (FRows.contains(code)) continue;
    // An append under way is accepted only at generation 1. A committed delete whose record is
    // still there is reported below, since Commit took its code out of FRows; it does not count in
    // lost.
    if (inFlightOn(code) && inFlight->Op == TOp::Append && row->Generation == 1) continue;
    faults.push_back("record " + std::to_string(code) + " generation " + std::to_string(row->Generation) +
                     " is in the files, but no change of it was committed or under way");
  }
  return lost;
}

}  // namespace tarn::durability
