// Lost writes: the shop workload runs in a child process over the
// fault-injecting file system with forced flush on, and says over a pipe
// which change it starts and which post returned. At a chosen write the
// power goes: that write never happens, the unsynced writes of every file
// are thrown away (all of them, or in a second pass a seeded random subset
// cut at 512-byte sectors) and the child ends without closing anything, so
// no engine cache survives. The parent opens the files with the real file
// system: every change whose post returned is there, the one under way is
// there whole or not at all, the table verifies (or verify sees what an
// independent check of the files finds, and repair mends it without losing
// a reported change).
//
// Each test runs over the write points of a short workload: every one of
// them with BELVANE_DURABILITY_FULL=1, else a sample spread over the
// workload (BELVANE_LOSTWRITES_POINTS points, fewer under the sanitizer).
// BELVANE_LOSTWRITES_SEED sets the seed of the random subsets.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/FileSystem.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/RecordImage.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"
#include "tests/durability/ChangeNotes.h"
#include "tests/durability/DiskAtCut.h"
#include "tests/durability/FileCallLog.h"
#include "tests/durability/RunSize.h"
#include "tests/durability/ShopModel.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/storage/TableFileCheck.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;
using testing::TFaultFileSystem;
using testing::TFileCall;

// The exit code of a child whose power went as planned.
constexpr int kPowerCutExit = 42;

// The records the table holds before the workload: codes 1 to 6.
constexpr std::int32_t kFirstCodes = 6;

// The workload: appends, edits and deletes, some of records the workload
// made itself.
std::vector<TChangeNote> Workload() {
  std::vector<TChangeNote> changes;
  const auto append = [&](std::int32_t code) {
    changes.push_back({.Op = TOp::Append, .Code = code, .Generation = 1});
  };
  const auto edit = [&](std::int32_t code) { changes.push_back({.Op = TOp::Edit, .Code = code}); };
  const auto remove = [&](std::int32_t code) { changes.push_back({.Op = TOp::Delete, .Code = code}); };
  for (std::int32_t code = 7; code <= 12; ++code) append(code);
  edit(2);
  edit(7);
  remove(4);
  edit(9);
  remove(8);
  edit(12);
  append(13);
  append(14);
  edit(13);
  edit(1);
  remove(7);
  edit(2);
  remove(3);
  append(15);
  edit(15);
  remove(13);
  append(16);
  edit(6);
  return changes;
}

// The wrapper, losing power at the Cut-th write: that write never reaches
// the disk, the unsynced writes go as the cut says, and the process ends
// there.
class TPowerCutFileSystem : public TFaultFileSystem {
 public:
  // keepSomeSeed: keep a random subset of the unsynced sectors, from that
  // seed; none: lose every unsynced write.
  TPowerCutFileSystem(std::int64_t cut, std::optional<std::uint32_t> keepSomeSeed)
      : FCut(cut), FKeepSomeSeed(keepSomeSeed) {}

  [[noreturn]] void PowerCut() {
    if (FKeepSomeSeed) {
      DropSomeUnsyncedWrites(*FKeepSomeSeed);
    } else {
      DropUnsyncedWrites();
    }
    ::_exit(kPowerCutExit);
  }

  std::int64_t WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) override {
    if (Calls(TFileCall::Write) + 1 == FCut) PowerCut();
    return TFaultFileSystem::WriteAt(handle, offset, buffer, count);
  }

 private:
  std::int64_t FCut;
  std::optional<std::uint32_t> FKeepSomeSeed;
};

// The workload over the files in path, through a writer of its own engine.
// False when a change found no record to edit or delete.
bool RunWorkload(const std::string& path, bool exclusive, int fd) {
  TShop shop(path, true);
  TShopWriter writer(*shop.folder, exclusive);
  for (const TChangeNote& change : Workload()) {
    if (!MakeReportedChange(writer, change, fd)) return false;
  }
  return true;
}

// One power cut: its write point, whether the cut kept some unsynced
// sectors, and what the files held afterwards.
struct TCutResult {
  int Changes = 0;
  std::optional<TChangeNote> InFlight;
  bool Repaired = false;
  std::vector<std::string> Findings;
  bool Unrepairable = false;
  int Lost = 0;
  // The record of the edit under way holds a mix of old and new bytes.
  bool TornEdit = false;
  std::vector<std::string> Faults;

  bool Failed() const { return Unrepairable || Lost > 0 || !Faults.empty(); }
};

class TLostWrites {
 public:
  TLostWrites(const fs::path& root, bool exclusive)
      : FPristine(root / "pristine"), FWork(root / "work"), FExclusive(exclusive) {
    fs::create_directories(FPristine);
    TShop shop(FPristine.string());
    CreateShopTable(*shop.folder);
    {
      TShopWriter writer(*shop.folder);
      for (std::int32_t code = 1; code <= kFirstCodes; ++code) writer.Append(code, 1);
    }
    FStart = ReadShopRows(*shop.folder);
  }

  // The writes the workload makes until its last change returned.
  std::int64_t CountWrites() {
    Restore();
    TFaultFileSystem files;
    files.SetRealSync(false);
    TFileSystemGuard guard(files);
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // The notes go nowhere: nobody reads them, and the pipe holds them all.
    TNoteReader discard(ends[0]);
    {
      TShop shop(FWork.string(), true);
      TShopWriter writer(*shop.folder, FExclusive);
      for (const TChangeNote& change : Workload()) {
        if (!MakeReportedChange(writer, change, ends[1])) throw std::runtime_error("a change found no record");
      }
      const std::int64_t writes = files.Calls(TFileCall::Write);
      ::close(ends[1]);
      return writes;
    }
  }

  // Loses power at write cut (one past the last write: after the last
  // change returned), then checks what the files hold.
  TCutResult Cut(std::int64_t cut, std::optional<std::uint32_t> keepSomeSeed) {
    Restore();
    TCutResult result;
    std::vector<TChangeNote> notes;
    if (!RunChild(cut, keepSomeSeed, notes, result)) return result;
    TShopModel model;
    model.Reset(FStart);
    for (const TChangeNote& note : notes) {
      if (note.Stage == TStage::Begin) {
        result.InFlight = note;
      } else if (note.Stage == TStage::Done) {
        model.Commit(note);
        result.InFlight.reset();
        ++result.Changes;
      }
    }
    // Unlike a kill, a power cut keeps any part of what the flush under
    // way wrote since the last sync of its file, a free chain's head
    // without the units it lists among them: verify must see each such
    // fault, and repair mend it.
    const testing::TTableFileCheck files = testing::CheckTableFiles(FWork.string(), kShopTable);
    std::vector<TShopRow> rows;
    try {
      TShop shop(FWork.string());
      std::vector<std::string> lines;
      if (!VerifyShopTable(*shop.folder, &lines)) {
        result.Repaired = true;
        // The start and end lines say nothing about the table.
        if (lines.size() >= 2) result.Findings.assign(lines.begin() + 1, lines.end() - 1);
        RepairShopTable(*shop.folder);
        std::vector<std::string> again;
        if (!VerifyShopTable(*shop.folder, &again)) {
          result.Unrepairable = true;
          for (const std::string& line : again) result.Faults.push_back("after repair: " + line);
        }
      } else {
        for (const std::string& fault : files.Faults) result.Faults.push_back("verify missed: " + fault);
      }
      if (!result.Unrepairable) rows = ReadShopRows(*shop.folder);
    } catch (const ETarnEngineError& error) {
      result.Unrepairable = true;
      result.Faults.push_back(error.what());
    }
    if (!result.Unrepairable) {
      result.TornEdit = TornInFlightEdit(result, rows);
      result.Lost = model.Compare(rows, result.InFlight, result.Faults, result.TornEdit);
    }
    return result;
  }

 private:
  // Whether verify found the digest of the record an edit under way was
  // rewriting broken. Edits rewrite a record in place: when its slot
  // spans two sectors a power cut may keep one of them new and the other
  // old, and without a journal nothing can bring the old record back; verify
  // must see it, and repair keeps the mix.
  static bool TornInFlightEdit(const TCutResult& result, const std::vector<TShopRow>& rows) {
    if (!result.InFlight || result.InFlight->Op != TOp::Edit) return false;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const TShopRow& r) { return r.Code == result.InFlight->Code; });
    if (row == rows.end()) return false;
    const std::string line = "Checksum for physical record # " + std::to_string(row->RecordNumber) + " ";
    return std::any_of(result.Findings.begin(), result.Findings.end(),
                       [&](const std::string& finding) { return finding.rfind(line, 0) == 0; });
  }

  // The work folder as the workload starts from it.
  void Restore() {
    fs::remove_all(FWork);
    fs::create_directories(FWork);
    for (const auto& entry : fs::directory_iterator(FPristine)) fs::copy(entry.path(), FWork / entry.path().filename());
  }

  bool RunChild(std::int64_t cut, std::optional<std::uint32_t> keepSomeSeed, std::vector<TChangeNote>& notes,
                TCutResult& result) {
    const auto [pid, readEnd] = ForkNoteWriter([&](int writeEnd) {
      TPowerCutFileSystem files(cut, keepSomeSeed);
      // What counts as synced is the wrapper's to keep; the disk's own
      // flush adds nothing to a power cut the wrapper makes.
      files.SetRealSync(false);
      TFileSystemGuard guard(files);
      if (RunWorkload(FWork.string(), FExclusive, writeEnd)) files.PowerCut();
      return 4;
    });
    {
      TNoteReader reader(readEnd);
      reader.Read(std::nullopt, SIZE_MAX, notes);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPowerCutExit) return true;
    result.Faults.push_back("the writer ended with status " + std::to_string(status) + " before the power cut");
    return false;
  }

  fs::path FPristine;
  fs::path FWork;
  bool FExclusive;
  std::vector<TShopRow> FStart;
};

// The write points to cut at, 1 to last: every one of them when the full
// run is asked for, else about count of them spread evenly, last among them.
std::vector<std::int64_t> CutPoints(std::int64_t last, int count) {
  std::vector<std::int64_t> points;
  if (std::getenv("BELVANE_DURABILITY_FULL") != nullptr || count >= last) {
    for (std::int64_t point = 1; point <= last; ++point) points.push_back(point);
    return points;
  }
  for (int i = count - 1; i >= 0; --i) points.push_back(last - (last - 1) * i / std::max(count - 1, 1));
  return points;
}

std::string Describe(const TCutResult& result) {
  std::string text = std::to_string(result.Changes) + " changes reported";
  if (result.InFlight) {
    text += ", in flight: " + std::string(OpName(result.InFlight->Op)) + " of record " +
            std::to_string(result.InFlight->Code);
  }
  text += result.Unrepairable ? ", unrepairable" : result.Repaired ? ", repaired" : ", verified clean";
  for (const std::string& line : result.Findings) text += "\n  verify: " + line;
  for (const std::string& fault : result.Faults) text += "\n  " + fault;
  return text;
}

void SweepWritePoints(bool exclusive) {
  TempDir dir;
  TLostWrites lostWrites(dir.Path(), exclusive);
  const std::int64_t writes = lostWrites.CountWrites();
  const unsigned seed = static_cast<unsigned>(RunSize("BELVANE_LOSTWRITES_SEED", 1, 1));
  const std::vector<std::int64_t> points = CutPoints(writes + 1, RunSize("BELVANE_LOSTWRITES_POINTS", 24, 6));
  const auto started = std::chrono::steady_clock::now();
  int cuts = 0;
  int repaired = 0;
  int lost = 0;
  int unrepairable = 0;
  int torn = 0;
  for (const std::int64_t point : points) {
    for (const bool keepSome : {false, true}) {
      const std::uint32_t cutSeed = seed * 7919u + static_cast<std::uint32_t>(point);
      const TCutResult result = lostWrites.Cut(point, keepSome ? std::optional(cutSeed) : std::nullopt);
      ++cuts;
      repaired += result.Repaired ? 1 : 0;
      lost += result.Lost;
      unrepairable += result.Unrepairable ? 1 : 0;
      torn += result.TornEdit ? 1 : 0;
      if (result.Failed()) {
        ADD_FAILURE() << "power cut at write " << point << " of " << writes
                      << (keepSome ? ", some unsynced sectors kept (seed " + std::to_string(cutSeed) + ")"
                                   : ", every unsynced write lost")
                      << ": " << Describe(result);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("lost writes (%s cursor): %zu of %lld write points, %d power cuts in %.1f s; repaired %d, lost %d, "
              "unrepairable %d, torn edits under way %d\n",
              exclusive ? "exclusive" : "shared", points.size(), static_cast<long long>(writes + 1), cuts, seconds,
              repaired, lost, unrepairable, torn);
  std::fflush(stdout);
}

TEST(LostWrites, EveryChangeWhosePostReturnedSurvivesAPowerCutAtEachWrite) { SweepWritePoints(false); }

// A cursor that holds the table alone keeps no one else's view up to date,
// but with forced flush on its returned posts must be on disk all the same.
TEST(LostWrites, AnExclusiveCursorsReturnedPostsSurviveAPowerCutAtEachWrite) { SweepWritePoints(true); }

// Forced flush makes an exclusive cursor's posts durable, but not those of
// a table whose changes are to be dropped at its close, nor of a temporary
// one: they write nothing until then.
TEST(LostWrites, ATableWhoseChangesAreDroppedAtCloseWritesNoPostWithForcedFlushOn) {
  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "changes dropped at close");
    TempDir dir;
    {
      TShop shop(dir.Path().string());
      CreateShopTable(*shop.folder);
    }
    TFaultFileSystem files;
    files.SetRealSync(false);
    TFileSystemGuard guard(files);
    TShop shop(dir.Path().string(), true);
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName(kShopTable);
    cursor.Open({.Exclusive = true, .IsTemporary = temporary, .DiscardOnClose = !temporary});
    const std::int64_t before = files.Calls(TFileCall::Write);
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    cursor.AppendRecord(image.data());
    EXPECT_EQ(files.Calls(TFileCall::Write), before);
    EXPECT_EQ(files.Calls(TFileCall::Sync), 0);
  }
}

// An append into a deleted slot that spans two disk sectors, torn by a
// power cut right after the state byte: the slot is in use again over the
// deleted record's bytes. That record was deleted for good; a deleted slot
// keeps no digest that would pass it as whole, so repair drops the slot
// instead of bringing the record back.
TEST(LostWrites, AnAppendTornAfterTheStateByteOfADeletedSlotNeverRevivesItsRecord) {
  TempDir dir;
  const std::string path = dir.Path().string();
  std::int32_t deleted = 0;
  std::int64_t slotOffset = 0;
  {
    TShop shop(path);
    CreateShopTable(*shop.folder);
    TShopWriter writer(*shop.folder);
    const std::int64_t size = writer.Cursor().GetRecordSize();
    const std::int64_t first =
        DataHeaderSize + FieldDescriptorSize * static_cast<std::int64_t>(writer.Cursor().GetFieldCount());
    // A slot whose first sector ends inside its system area, before the
    // digest is through.
    for (std::int32_t code = 1; deleted == 0; ++code) {
      ASSERT_LT(code, 200);
      const TShopRow row = writer.Append(code, 1);
      const std::int64_t offset = first + static_cast<std::int64_t>(row.RecordNumber - 1) * size;
      const std::int64_t intoSector = offset % TFaultFileSystem::kSectorSize;
      if (intoSector > TFaultFileSystem::kSectorSize - static_cast<std::int64_t>(RecordFieldsOffset)) {
        deleted = code;
        slotOffset = offset;
      }
    }
    ASSERT_TRUE(writer.Delete(deleted));
  }
  {
    // What the torn append left: its first sector, the slot in use.
    std::fstream data(dir.Path() / "shop.dat", std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(slotOffset);
    data.put('\0');
  }
  TShop shop(path);
  EXPECT_FALSE(VerifyShopTable(*shop.folder));
  RepairShopTable(*shop.folder);
  EXPECT_TRUE(VerifyShopTable(*shop.folder));
  for (const TShopRow& row : ReadShopRows(*shop.folder)) {
    EXPECT_NE(row.Code, deleted) << "the deleted record is back";
    EXPECT_TRUE(row.HoldsItsValues()) << "record " << row.Code;
  }
}

// A delete takes its slot out of use and drops its BLOB references. Where
// the slot spans two disk sectors, a power cut that keeps one sector and
// loses the other must never leave the record live with its values gone:
// no digest covers BLOB references, so verify would see only unused
// blocks, and repair would free them. Cut at every call of the delete,
// keeping a random part of what was not synced, the record is whole or
// gone.
TEST(LostWrites, APowerCutDuringTheDeleteOfASlotAcrossTwoSectorsNeverLeavesItsRecordWithoutItsValues) {
  TempDir dir;
  const fs::path work = dir.Path() / "work";
  fs::create_directories(work);
  const std::string path = work.string();
  std::int32_t victim = 0;
  {
    TShop shop(path);
    CreateShopTable(*shop.folder);
    TShopWriter writer(*shop.folder);
    const TDataCursor& cursor = writer.Cursor();
    std::size_t lastBlob = 0;
    for (std::int32_t field = 1; field <= cursor.GetFieldCount(); ++field) {
      const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
      if (desc.DataType == dt::Blob) lastBlob = desc.Offset;
    }
    ASSERT_NE(lastBlob, 0u);
    const std::int64_t slotSize = cursor.GetRecordSize();
    const std::int64_t first = DataHeaderSize + FieldDescriptorSize * static_cast<std::int64_t>(cursor.GetFieldCount());
    // The first record with a BLOB value whose slot's state byte and last
    // BLOB reference lie in two sectors.
    for (std::int32_t code = 1; victim == 0; ++code) {
      ASSERT_LT(code, 100);
      const TShopRow row = writer.Append(code, 1);
      const std::int64_t offset = first + static_cast<std::int64_t>(row.RecordNumber - 1) * slotSize;
      const std::int64_t lastReference = offset + static_cast<std::int64_t>(lastBlob);
      const bool hasValue = !ShopNotes(code, 1).empty() || !ShopPicture(code, 1).empty();
      if (hasValue && offset / TFaultFileSystem::kSectorSize != lastReference / TFaultFileSystem::kSectorSize) {
        victim = code;
      }
    }
  }
  TFileCallLog log(path);
  {
    TFileSystemGuard guard(log);
    TShop shop(path, true);
    TShopWriter writer(*shop.folder);
    ASSERT_TRUE(writer.Delete(victim));
  }
  TDiskAtCut disk(log);
  const fs::path cut = dir.Path() / "cut";
  bool gone = false;
  for (std::int64_t point = 0; point <= log.Calls(); ++point) {
    disk.AdvanceTo(point);
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      disk.WriteTo(TCutKind::PartialPowerCut, seed * 131u + static_cast<std::uint32_t>(point), cut.string());
      TShop shop(cut.string());
      bool found = false;
      for (const TShopRow& row : ReadShopRows(*shop.folder)) {
        if (row.Code != victim) continue;
        found = true;
        EXPECT_TRUE(row.HoldsItsValues()) << "record " << victim << " lost its values after call " << point << " ("
                                          << log.Describe(point) << "), seed " << seed;
      }
      gone = gone || !found;
    }
  }
  EXPECT_TRUE(gone) << "no cut saw the delete made";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability
